/*
 * Checks is_valid_utf8 and utf8_lossy on the same cases. The lossy form keeps valid bytes and puts
 * one r for each maximal invalid subpart. A truncated sequence therefore gives a single r, while
 * bytes that cannot continue their lead each get their own.
 */
#include "lib/utf8_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, ValidatesAndReplacesMaximalSubparts) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xD0\xBF\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xD0\xBF\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a" + r + "b"},
      {"\xC0\xAF", false, r + r},                 // overlong lead bytes are never valid
      {"\xE2\x82", false, r},                     // truncated: one replacement
      {"\xE2\x82x", false, r + "x"},
      {"\xED\xA0\x80", false, r + r + r},         // a surrogate
      {"\xF0\x9F\x98", false, r},
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"\x80", false, r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_lib::is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(app_lib::utf8_lossy(c.in), c.lossy) << c.in;
  }
}

}  // namespace
