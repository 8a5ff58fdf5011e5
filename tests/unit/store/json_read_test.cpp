/*
 * Checks the json_read helpers. parse turns text into one JSON value or a plain error text,
 * refusing duplicate keys only in strict mode. The as_ functions turn a value into a range-checked
 * number, and describe names a value's kind for error messages.
 */
#include "store/json_read.h"

#include <gtest/gtest.h>

namespace vernel::store::json_read {
namespace {

using nlohmann::json;

TEST(JsonReadParse, DuplicateKeysAreRefusedAtAnyDepthOnlyWhenAsked) {
  const std::string nested = R"({"a":{"k":1,"k":2}})";
  auto strict = parse(nested, true);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(), "duplicate field `k`");

  auto lenient = parse(nested, false);
  ASSERT_TRUE(lenient) << lenient.error();
  EXPECT_EQ((*lenient)["a"]["k"], 2);  // the last one wins

  // The same key in two sibling objects is no duplicate.
  EXPECT_TRUE(parse(R"([{"k":1},{"k":2}])", true));
}

TEST(JsonReadParse, RefusesWhatIsNotExactlyOneValue) {
  // Each text fails for its own reason: nothing at all, white space only, two values, trailing
  // text, a byte-order mark, a number beyond double range, a string holding an encoded surrogate,
  // or a trailing comma.
  for (const char* text : {"", " ", "{} {}", "{}x", "\xEF\xBB\xBF{}", "1e400", "\"\xED\xA0\x80\"", "[1,]"}) {
    auto r = parse(text, false);
    EXPECT_FALSE(r) << "accepted: " << text;
    if (!r) {
      EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();
    }
  }
  EXPECT_TRUE(parse(" \t\r\n{} \t\r\n", false));
}

TEST(JsonReadFields, IntegerRanges) {
  EXPECT_EQ(*as_u32(json::parse("4294967295"), "f"), 4294967295u);
  // -0 counts as integer zero. Past the range an integer is an invalid value, while a float is an
  // invalid type.
  EXPECT_EQ(*as_u32(json::parse("-0"), "f"), 0u);
  EXPECT_EQ(as_u32(json::parse("4294967296"), "f").error(),
            "invalid value: integer `4294967296`, expected an unsigned 32-bit integer for field `f`");
  EXPECT_EQ(as_u32(json::parse("-1"), "f").error(),
            "invalid value: integer `-1`, expected an unsigned 32-bit integer for field `f`");
  EXPECT_EQ(as_u32(json::parse("1e3"), "f").error(),
            "invalid type: floating point `1000.0`, expected an unsigned 32-bit integer for field `f`");
  EXPECT_EQ(*as_u64(json::parse("18446744073709551615"), "f"), 18446744073709551615u);
  EXPECT_FALSE(as_u64(json::parse("18446744073709551616"), "f"));  // read as a float
  EXPECT_EQ(*as_i64(json::parse("-9223372036854775808"), "f"), INT64_MIN);
  EXPECT_FALSE(as_i64(json::parse("-9223372036854775809"), "f"));
  EXPECT_DOUBLE_EQ(*as_f64(json::parse("7"), "f"), 7.0);
}

TEST(JsonReadFields, DescribesWhatWasFound) {
  EXPECT_EQ(describe(json::parse("true")), "boolean `true`");
  EXPECT_EQ(describe(json::parse("\"a\\\"b\"")), "string \"a\\\"b\"");
  EXPECT_EQ(describe(json::parse("[1]")), "sequence");
  EXPECT_EQ(describe(json::parse("{}")), "map");
}

}  // namespace
}  // namespace vernel::store::json_read
