// Line handling shared by the stores' line files, and the code-point cut of
// stored error texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vernel::store {

// Splits at each "\n", dropping a "\r" right before it; the text after the
// last "\n" is a line only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

// The lines joined with "\n", with a final "\n" (so no lines give "\n").
template <typename Lines>
std::string join_lines(const Lines& lines) {
  std::string out;
  bool first = true;
  for (const auto& line : lines) {
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  out += '\n';
  return out;
}

// True when the line holds nothing but Unicode white space. Bytes that are
// not UTF-8 count as text.
bool is_blank(std::string_view line);

// The first `max` code points of a UTF-8 text; a shorter text stays whole.
std::string first_code_points(std::string_view text, std::size_t max);

}  // namespace vernel::store
