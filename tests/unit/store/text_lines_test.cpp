/*
 * Tests the line helpers used by the store. split_lines returns views into the text, one per line,
 * and join_lines ends every line with "\n". is_blank accepts only Unicode white space in valid
 * UTF-8, and first_code_points cuts a UTF-8 string to a number of code points.
 */
#include "store/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.h"

namespace vernel::store {
namespace {

using store_test::repeat;

TEST(SplitLines, Table) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  // A final line break does not start another line, so "a\n" is one line and "" is none. A "\r" is
  // dropped only when it comes right before "\n", so in "a\r\r\n" the first "\r" stays.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r", {"a\r"}},          // a "\r" counts only before a "\n"
      {"a\r\r\n", {"a\r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(JoinLines, EndsWithALineBreakEvenWhenEmpty) {
  // An empty list still gives one "\n", so joining does not undo splitting for empty text: ""
  // splits into no lines.
  EXPECT_EQ(join_lines(std::vector<std::string>{}), "\n");
  EXPECT_EQ(join_lines(std::vector<std::string>{"a", "", "b"}), "a\n\nb\n");
}

TEST(IsBlank, UnicodeWhiteSpaceOnly) {
  for (const char* s : {"", " \t\x0B\x0C\r", "\u00A0", "\u3000\u2028\u2029", "\u0085\u1680\u2000\u200A\u202F\u205F"})
    EXPECT_TRUE(is_blank(s)) << testing::PrintToString(std::string(s));
  // Invalid UTF-8 is not blank, even where the bytes resemble white space. The cases are a lone
  // lead byte, a byte that can never start a character, a stray continuation byte after a space,
  // and an overlong two-byte form.
  for (const char* s : {"x", " x ", "\u200B", "\xC2", "\xFF", " \xA0", "\xC0\xA0"})  // zero-width space is no white space
    EXPECT_FALSE(is_blank(s)) << testing::PrintToString(std::string(s));
}

TEST(FirstCodePoints, CutsAtOneHundredTwentyCodePoints) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // In family_emoji the cut keeps 118 letters, the first person and one zero-width joiner, which
  // is exactly 120 code points.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"ascii_200", repeat("a", 200), repeat("a", 120)},
      {"ascii_exactly_120", repeat("b", 120), repeat("b", 120)},
      {"cyrillic_130", repeat("ж", 130), repeat("ж", 120)},
      {"cyrillic_119", repeat("ж", 119), repeat("ж", 119)},
      {"emoji_130", repeat("🎤", 130), repeat("🎤", 120)},
      // A joined emoji is several code points; the cut may fall inside it.
      {"family_emoji", repeat("a", 118) + "👨‍👩‍👧", repeat("a", 118) + "👨‍"},
      {"mixed", repeat("я🎤a", 50), repeat("я🎤a", 40)},
  };
  for (const auto& c : cases) {
    const auto cut = first_code_points(c.text, 120);
    EXPECT_EQ(cut, c.expected) << c.name;
  }
  // The byte sizes confirm the cut: 120 two-byte letters make 240 bytes and 120 four-byte emoji
  // make 480.
  EXPECT_EQ(first_code_points(repeat("ж", 130), 120).size(), 240u);
  EXPECT_EQ(first_code_points(repeat("🎤", 130), 120).size(), 480u);
}

}  // namespace
}  // namespace vernel::store
