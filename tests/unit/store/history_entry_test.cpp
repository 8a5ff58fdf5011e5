/*
 * Checks the reader and writer for a single history entry. history_entry_from_json parses text,
 * and history_entry_from_value an already parsed value, into a HistoryEntry of nine fields. The
 * fields come either from an object by key or from an array by position, and device_label is
 * optional in both. Any failure comes back as one error text in a fixed wording.
 * history_entry_to_json writes the nine keys back in field order, and the round-trip test ties
 * reader and writer together.
 */
#include "store/history_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace vernel::store {
namespace {

// A complete entry with all nine fields, shared by the field-by-field test and the round-trip
// test.
const std::string FULL =
    R"({"id":"1704067200123-123456789","created_at":1704067200123,"duration_sec":2.5,"style":"clean",)"
    R"("text_raw":"raw","text_clean":"Clean.","status":"delivered","source":"live","device_label":"mic"})";

TEST(HistoryEntryReader, ReadsEveryFieldOfAnObject) {
  auto e = history_entry_from_json(FULL);
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->id, "1704067200123-123456789");
  EXPECT_EQ(e->created_at, 1704067200123);
  EXPECT_DOUBLE_EQ(e->duration_sec, 2.5);
  EXPECT_EQ(e->style, "clean");
  EXPECT_EQ(e->text_raw, "raw");
  EXPECT_EQ(e->text_clean, "Clean.");
  EXPECT_EQ(e->status, "delivered");
  EXPECT_EQ(e->source, "live");
  EXPECT_EQ(e->device_label, "mic");
}

struct Accepted {
  const char* name;
  std::string text;
};

class HistoryEntryAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(HistoryEntryAccepts, Reads) {
  auto e = history_entry_from_json(GetParam().text);
  EXPECT_TRUE(e) << e.error();
}

// Every required key except created_at, so each case appends its own created_at and varies only
// that field. device_label is left out on purpose.
const std::string BASE_KEYS =
    R"("id":"a","duration_sec":1,"style":"s","text_raw":"r","text_clean":"c","status":"delivered","source":"live")";

// The accepted forms are: no device_label, an unknown key, trailing JSON white space, both ends of
// the signed 64-bit range, and arrays of eight or nine values. The name lambda turns each case
// name into the test name, which gtest requires to hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, HistoryEntryAccepts,
    ::testing::Values(
        Accepted{"without_device_label", "{" + BASE_KEYS + R"(,"created_at":1})"},
        Accepted{"unknown_key_ignored", "{" + BASE_KEYS + R"(,"created_at":1,"note":{"x":[1,2]}})"},
        Accepted{"json_white_space_after", "{" + BASE_KEYS + ",\"created_at\":1}" + " \t\r\n"},
        Accepted{"negative_created_at", "{" + BASE_KEYS + R"(,"created_at":-5})"},
        Accepted{"largest_created_at", "{" + BASE_KEYS + R"(,"created_at":9223372036854775807})"},
        Accepted{"smallest_created_at", "{" + BASE_KEYS + R"(,"created_at":-9223372036854775808})"},
        Accepted{"array_of_eight", R"(["a",1,2.0,"s","r","c","delivered","live"])"},
        Accepted{"array_of_nine", R"(["a",1,2.0,"s","r","c","delivered","live","mic"])"}),
    [](const auto& info) { return std::string(info.param.name); });

// One refusal case. exact defaults to true, and the substring match is used only for syntax-level
// errors whose full wording is not pinned.
struct Refused {
  const char* name;
  std::string text;
  std::string error;  // the whole refusal, or a part of it when `exact` is false
  bool exact = true;
};

class HistoryEntryRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(HistoryEntryRefuses, WithAClearText) {
  auto e = history_entry_from_json(GetParam().text);
  ASSERT_FALSE(e);
  if (GetParam().exact)
    EXPECT_EQ(e.error(), GetParam().error);
  else
    EXPECT_NE(e.error().find(GetParam().error), std::string::npos) << e.error();
}

// The messages show the reader's rules. created_at refuses any float, even a whole one like 3.0,
// and the float is shown with a .0 fraction, so 1.7e12 prints as 1700000000000.0. An integer past
// the signed 64-bit range is an invalid value, not an invalid type. null is refused for every
// field, including the optional device_label. An array must hold 8 or 9 elements, and its second
// element is created_at.
INSTANTIATE_TEST_SUITE_P(
    Forms, HistoryEntryRefuses,
    ::testing::Values(
        Refused{"missing_style",
                R"({"id":"a","created_at":1,"duration_sec":1,"text_raw":"r","text_clean":"c","status":"d","source":"l"})",
                "missing field `style`"},
        Refused{"style_twice", "{" + BASE_KEYS + R"(,"created_at":1,"style":"t"})", "duplicate field `style`"},
        Refused{"null_text", R"({"id":null})", "invalid type: null, expected a string for field `id`"},
        Refused{"created_at_fraction", "{" + BASE_KEYS + R"(,"created_at":1.7e12})",
                "invalid type: floating point `1700000000000.0`, expected a signed 64-bit integer for field `created_at`"},
        Refused{"created_at_three_point_zero", "{" + BASE_KEYS + R"(,"created_at":3.0})",
                "invalid type: floating point `3.0`, expected a signed 64-bit integer for field `created_at`"},
        Refused{"created_at_digits_in_text", "{" + BASE_KEYS + R"(,"created_at":"17"})",
                "invalid type: string \"17\", expected a signed 64-bit integer for field `created_at`"},
        Refused{"created_at_above_i64", "{" + BASE_KEYS + R"(,"created_at":9223372036854775808})",
                "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer for field `created_at`"},
        Refused{"created_at_null", "{" + BASE_KEYS + R"(,"created_at":null})",
                "invalid type: null, expected a signed 64-bit integer for field `created_at`"},
        Refused{"duration_null",
                R"({"id":"a","created_at":1,"duration_sec":null,"style":"s","text_raw":"r","text_clean":"c","status":"d","source":"l"})",
                "invalid type: null, expected a number for field `duration_sec`"},
        Refused{"device_label_null", "{" + BASE_KEYS + R"(,"created_at":1,"device_label":null})",
                "invalid type: null, expected a string for field `device_label`"},
        Refused{"trailing_text", "{" + BASE_KEYS + R"(,"created_at":1} x)", "expected end of input", false},
        Refused{"two_values", "{" + BASE_KEYS + R"(,"created_at":1}{})", "expected end of input", false},
        Refused{"not_json", "hello", "syntax error", false},
        Refused{"empty", "", "syntax error", false},
        Refused{"byte_order_mark", "\xEF\xBB\xBF{" + BASE_KEYS + R"(,"created_at":1})", "byte order mark", false},
        Refused{"array_of_seven", R"(["a",1,2.0,"s","r","c","delivered"])",
                "invalid length 7, expected an array of 8 or 9 elements"},
        Refused{"array_of_ten", R"(["a",1,2.0,"s","r","c","delivered","live","mic","x"])",
                "invalid length 10, expected an array of 8 or 9 elements"},
        Refused{"array_wrong_type", R"(["a","1",2.0,"s","r","c","delivered","live"])",
                "invalid type: string \"1\", expected a signed 64-bit integer for field `created_at`"},
        Refused{"a_number", "5", "invalid type: integer `5`, expected a history entry (an object or an array)"},
        Refused{"a_string", R"("x")", "invalid type: string \"x\", expected a history entry (an object or an array)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Several keys are absent, and the error names only the first in field order, which is id.
TEST(HistoryEntryReader, FirstMissingFieldInTableOrderIsNamed) {
  auto e = history_entry_from_json(R"({"text_raw":"r"})");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "missing field `id`");
}

// Eight positional values read, and the absent ninth element leaves device_label empty.
TEST(HistoryEntryReader, ValueFormTakesArrays) {
  auto e = history_entry_from_value(nlohmann::json::parse(R"(["a",1,0,"s","r","c","cancelled","retry"])"));
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->source, "retry");
  EXPECT_EQ(e->device_label, "");
}

// A zero duration must be written as 0.0 and a negative created_at kept as is. The quote and the
// line break are escaped, and other text is written unchanged.
TEST(HistoryEntryWriter, WritesNineKeysInFieldOrderWithAFractionForWholeSeconds) {
  HistoryEntry e{"a\"b", -3, 0, "clean", "line\nbreak", "Привет 🎤", "delivered", "live", ""};
  EXPECT_EQ(history_entry_to_json(e).dump(),
            R"({"id":"a\"b","created_at":-3,"duration_sec":0.0,"style":"clean","text_raw":"line\nbreak",)"
            R"("text_clean":"Привет 🎤","status":"delivered","source":"live","device_label":""})");
}

// Comparing the written forms of both reads checks that writing and then reading loses no field.
TEST(HistoryEntryWriter, RoundTrips) {
  auto e = history_entry_from_json(FULL);
  ASSERT_TRUE(e);
  auto again = history_entry_from_json(history_entry_to_json(*e).dump());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(history_entry_to_json(*again), history_entry_to_json(*e));
}

}  // namespace
}  // namespace vernel::store
