/*
 * Finds the front-end build that the asset table was packed from and reads files from it whole, so
 * tests can compare embedded bytes against the originals.
 */
#include "web_dist_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

std::filesystem::path web_dist_dir() {
  // An empty variable counts as unset.
  if (const char* env = std::getenv("VERNEL_WEB_DIST"); env && *env) return env;
  // The test programs live in BUILD/tests.
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "web-dist";
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Throws, so a missing file fails the test instead of comparing as empty.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support
