// A temporary directory per test and small file helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace host_test {

// Creates a uniquely named directory under the system temp path when constructed and deletes it
// with everything inside when destroyed. Copying is deleted, so each directory is removed by
// exactly one object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vernel-host-XXXXXX").string();
    // mkdtemp fills in the XXXXXX suffix in place, so the template has to be a mutable string and
    // path_ is read from it afterwards. A failure is recorded without stopping the test.
    if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  // Parent directories are created first, so a test can write a nested path in one call.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  // Returns 0 when stat fails.
  if (::stat(p.c_str(), &st) != 0) return 0;
  // Keeps the permission bits plus setuid, setgid and sticky and drops the file type, so results
  // compare directly with values like 0700.
  return st.st_mode & 07777;
}

}  // namespace host_test
