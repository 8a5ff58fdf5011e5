/*
 * Implements the private-file helpers with raw POSIX calls, so that modes, errno and durability
 * are under direct control. The Fd guard closes descriptors on every early return, and write_all
 * pushes a buffer through partial and interrupted writes. errno_text turns an errno value into the
 * error text that every function returns.
 */
#include "lib/private_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

namespace app_lib {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::generic_category().message(e); }

// Closes on scope exit; the fd is reset after an explicit close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

vernel::Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return vernel::err(errno_text(errno));
    }
    // A short write returns fewer bytes than asked; dropping only those bytes keeps the loop going
    // until all of them are written.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

vernel::Result<void> ensure_private_dir(const fs::path& dir) {
  if (dir.empty()) return vernel::err("empty directory path");
  std::error_code ec;
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return vernel::err(ec.message());
  }
  if (::mkdir(dir.c_str(), PRIVATE_DIR_MODE) == 0) {
    // mkdir honours the umask; the mode must not depend on it.
    if (::chmod(dir.c_str(), PRIVATE_DIR_MODE) != 0) return vernel::err(errno_text(errno));
    return {};
  }
  if (errno != EEXIST) return vernel::err(errno_text(errno));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return vernel::err(errno_text(errno));
  if (!S_ISDIR(st.st_mode)) return vernel::err(errno_text(ENOTDIR));
  // Only a directory owned by the effective user is narrowed. The 07777 mask also counts the
  // setuid, setgid and sticky bits, so a 2700 directory is changed to 0700 as well.
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != PRIVATE_DIR_MODE) {
    if (::chmod(dir.c_str(), PRIVATE_DIR_MODE) != 0) return vernel::err(errno_text(errno));
  }
  return {};
}

vernel::Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The temporary file lives in the target's own directory so the rename stays on one file system.
  // For "/d/settings.json" the template is "/d/.settings.json.XXXXXX".
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');

  Fd file;
  file.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (file.fd < 0) return vernel::err(errno_text(errno));
  const std::string tmp_path(name.data());
  auto fail = [&](int e) {
    ::unlink(tmp_path.c_str());
    return vernel::err(errno_text(e));
  };

  if (::fchmod(file.fd, mode) != 0) return fail(errno);
  if (auto w = write_all(file.fd, bytes); !w) {
    ::unlink(tmp_path.c_str());
    return w;
  }
  if (::fsync(file.fd) != 0) return fail(errno);
  // The guard is cleared before the explicit close so the descriptor is not closed twice. A
  // failing close is reported because delayed write errors can surface there.
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp_path.c_str(), path.c_str()) != 0) return fail(errno);

  // The rename is durable only once the directory entry is on disk; some file
  // systems refuse fsync on directories, which changes nothing for the caller.
  Fd d;
  d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd >= 0) (void)::fsync(d.fd);
  return {};
}

vernel::Result<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
  Fd file;
  do {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0) {
    // ENOTDIR means a path component is a plain file, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
    return vernel::err(errno_text(errno));
  }
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return vernel::err(errno_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(out));
}

}  // namespace app_lib
