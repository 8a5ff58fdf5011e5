// Where this build put the front end that its asset table was packed from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testing_support {

// VERNEL_WEB_DIST when set, else "web-dist" in the build folder above the test program.
std::filesystem::path web_dist_dir();

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

}  // namespace testing_support
