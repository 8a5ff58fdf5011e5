// One diagnostic line on standard error, written with a single call so lines
// of different threads do not interleave.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace app_lib {

inline void log_line(std::string_view line) {
  std::string s;
  s.reserve(line.size() + 1);
  s.append(line).push_back('\n');
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

}  // namespace app_lib
