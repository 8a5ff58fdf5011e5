/*
 * Thin POSIX wrappers for the stores: whole-file reads that treat a missing file as an error, an
 * append that writes every byte and then fsyncs, stat-based size and existence checks, and an
 * unlink whose result is dropped. Each failure carries the system's text for its errno value.
 */
#include "store/store_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "lib/private_files.h"

namespace vernel::store::files {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::generic_category().message(e); }

// A write that the system interrupts or cuts short is carried on.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

vernel::Result<std::string> read_all(const fs::path& path) {
  auto read = app_lib::read_file_if_exists(path);
  if (!read) return std::move(read).take_error();
  // A missing file comes back as an empty optional and becomes the text for ENOENT.
  if (!*read) return vernel::err(errno_text(ENOENT));
  return std::move(**read);
}

std::optional<AppendError> append_synced(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, app_lib::PRIVATE_FILE_MODE);
  if (fd < 0) return AppendError{AppendStep::Open, errno_text(errno)};
  std::optional<AppendError> failed;
  if (const int e = write_all(fd, bytes); e != 0)
    failed = AppendError{AppendStep::Write, errno_text(e)};
  else if (::fsync(fd) != 0)
    failed = AppendError{AppendStep::Sync, errno_text(errno)};
  // A failed close is reported under the Sync step, and only when no earlier step failed.
  if (::close(fd) != 0 && !failed) failed = AppendError{AppendStep::Sync, errno_text(errno)};
  return failed;
}

vernel::Result<std::uint64_t> file_size(const fs::path& path) {
  struct stat st {};
  // stat follows symbolic links, unlike the lstat in exists below.
  if (::stat(path.c_str(), &st) != 0) return vernel::err(errno_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

bool exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

}  // namespace vernel::store::files
