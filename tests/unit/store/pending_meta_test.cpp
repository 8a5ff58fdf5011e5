/*
 * Checks the reader and writer of a pending item's metadata document. pending_meta_from_json
 * returns an expected-like result whose error text is compared word for word, so the refusal table
 * pins exact messages. pending_meta_to_json builds an ordered JSON object, and
 * pending_meta_document renders it with two-space indentation. The writer tests fix the member
 * order and when the optional members appear. The last test feeds the rendered document back
 * through the reader to show that the two agree.
 */
#include "store/pending_meta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vernel::store {
namespace {

// These are the four members the reader requires. Every test wraps them in braces or appends
// extras after a comma, so this text must carry neither braces nor a trailing comma.
const std::string REQUIRED = R"("id":"1-000000001","style":"clean","created_at":5,"retry_count":2)";

TEST(PendingMetaReader, RequiredMembersAloneGiveDefaults) {
  // With only the required members present, the numeric wav_bytes falls back to zero and every
  // optional member stays disengaged.
  auto m = pending_meta_from_json("{" + REQUIRED + "}");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->id, "1-000000001");
  EXPECT_EQ(m->style, "clean");
  EXPECT_EQ(m->created_at, 5);
  EXPECT_EQ(m->retry_count, 2u);
  EXPECT_EQ(m->wav_bytes, 0u);
  // This is one combined check: any optional member that is engaged makes the whole expression
  // true and fails the test.
  EXPECT_FALSE(m->last_tried_at || m->last_error || m->status || m->duration_seconds || m->target_window ||
               m->raw_transcript || m->normalized_text || m->failed_stage);
}

TEST(PendingMetaReader, ReadsEveryMemberAndTakesNullAsAbsent) {
  // The space and newline after the closing brace show that trailing white space is accepted,
  // unlike the other trailing text in text_after below. The unknown "note" member with an array
  // value is skipped rather than refused. An empty target_window string still counts as present.
  auto m = pending_meta_from_json("{" + REQUIRED +
                                  R"(,"last_tried_at":-7,"last_error":"e","wav_bytes":100,"status":"cached",)"
                                  R"("duration_seconds":1.5,"target_window":"","raw_transcript":"r",)"
                                  R"("normalized_text":"n","failed_stage":"s","note":[1]} )"
                                  "\n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->last_tried_at, -7);
  EXPECT_EQ(m->last_error, "e");
  EXPECT_EQ(m->wav_bytes, 100u);
  EXPECT_EQ(m->status, "cached");
  EXPECT_EQ(m->duration_seconds, 1.5);
  EXPECT_EQ(m->target_window, "");
  EXPECT_EQ(m->raw_transcript, "r");
  EXPECT_EQ(m->normalized_text, "n");
  EXPECT_EQ(m->failed_stage, "s");

  // An explicit null on an optional member reads as absent, not as an error. Compare
  // wav_bytes_null and required_null in the refusal table, where null is refused.
  auto nulls = pending_meta_from_json("{" + REQUIRED +
                                      R"(,"last_tried_at":null,"last_error":null,"status":null,)"
                                      R"("duration_seconds":null,"target_window":null,"failed_stage":null})");
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_FALSE(nulls->last_tried_at || nulls->status || nulls->failed_stage);
}

// Every case must be refused. Where a message is given it must match exactly, including the field
// name in backquotes.
TEST(PendingMetaReader, RefusalTable) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: any refusal
  };
  // first_missing_in_order shows that id is reported first when several required members are
  // missing. retry_count is an unsigned 32-bit value, so 4294967296 is one past its limit.
  // created_at must be an integer: 5.5 is a type error, not something to round.
  const std::vector<Case> cases = {
      {"not_json", "{", ""},
      {"not_an_object", "[1]", "invalid type: sequence, expected a pending item's metadata (a map)"},
      {"text_after", "{" + REQUIRED + "} x", ""},
      {"second_document", "{" + REQUIRED + "}{}", ""},
      {"key_twice", "{" + REQUIRED + R"(,"style":"brief"})", "duplicate field `style`"},
      {"unknown_key_twice", "{" + REQUIRED + R"(,"note":1,"note":2})", "duplicate field `note`"},
      {"missing_style", R"({"id":"1-000000001","created_at":5,"retry_count":0})", "missing field `style`"},
      {"first_missing_in_order", R"({"retry_count":0})", "missing field `id`"},
      {"missing_retry_count", R"({"id":"1-000000001","style":"s","created_at":5})", "missing field `retry_count`"},
      {"required_null", R"({"id":"1-000000001","style":null,"created_at":5,"retry_count":0})",
       "invalid type: null, expected a string for field `style`"},
      {"wav_bytes_null", "{" + REQUIRED + R"(,"wav_bytes":null})",
       "invalid type: null, expected an unsigned 64-bit integer for field `wav_bytes`"},
      {"retry_count_negative", R"({"id":"1-000000001","style":"s","created_at":5,"retry_count":-1})",
       "invalid value: integer `-1`, expected an unsigned 32-bit integer for field `retry_count`"},
      {"retry_count_too_big", R"({"id":"1-000000001","style":"s","created_at":5,"retry_count":4294967296})",
       "invalid value: integer `4294967296`, expected an unsigned 32-bit integer for field `retry_count`"},
      {"created_at_fraction", R"({"id":"1-000000001","style":"s","created_at":5.5,"retry_count":0})",
       "invalid type: floating point `5.5`, expected a signed 64-bit integer for field `created_at`"},
      {"status_number", "{" + REQUIRED + R"(,"status":5})", "invalid type: integer `5`, expected a string for field `status`"},
      {"duration_text", "{" + REQUIRED + R"(,"duration_seconds":"1"})",
       "invalid type: string \"1\", expected a number for field `duration_seconds`"},
  };
  for (const auto& c : cases) {
    auto m = pending_meta_from_json(c.text);
    // ASSERT stops the test at the first case that is wrongly accepted, before m.error() is read
    // for it.
    ASSERT_FALSE(m) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(m.error(), c.error) << c.name;
    }
  }
}

TEST(PendingMetaWriter, DocumentOfAFreshItem) {
  // A default PendingMeta has retry_count zero and its optional members unset, and the document
  // writes those as null.
  PendingMeta m;
  m.id = "1704067200123-123456789";
  m.style = "clean";
  m.created_at = 1704067200124;
  m.wav_bytes = 100;
  m.status = "pending";
  // The first ten members are always written, nulls included. raw_transcript, normalized_text and
  // failed_stage are left out here because they are unset. No newline follows the closing brace.
  EXPECT_EQ(pending_meta_document(m),
            "{\n"
            "  \"id\": \"1704067200123-123456789\",\n"
            "  \"style\": \"clean\",\n"
            "  \"created_at\": 1704067200124,\n"
            "  \"retry_count\": 0,\n"
            "  \"last_tried_at\": null,\n"
            "  \"last_error\": null,\n"
            "  \"wav_bytes\": 100,\n"
            "  \"status\": \"pending\",\n"
            "  \"duration_seconds\": null,\n"
            "  \"target_window\": null\n"
            "}");
}

TEST(PendingMetaWriter, LastThreeMembersOnlyWhenPresentAndNumbersInShortestForm) {
  PendingMeta m;
  m.id = "1-000000000";
  m.style = "s";
  m.duration_seconds = 12.0;
  m.target_window = "";
  m.failed_stage = "normalize";
  // dump() without indentation gives the compact form. 12.0 keeps its ".0", so a whole-valued
  // duration stays a floating-point number, and the empty target_window is written as "" rather
  // than null.
  EXPECT_EQ(pending_meta_to_json(m).dump(),
            R"({"id":"1-000000000","style":"s","created_at":0,"retry_count":0,"last_tried_at":null,)"
            R"("last_error":null,"wav_bytes":0,"status":null,"duration_seconds":12.0,"target_window":"",)"
            R"("failed_stage":"normalize"})");

  m.duration_seconds = 0.1;
  // 0.1 is written as "0.1", the shortest text that reads back to the same double, not its longer
  // exact expansion.
  EXPECT_EQ(pending_meta_to_json(m)["duration_seconds"].dump(), "0.1");
  m.duration_seconds = std::numeric_limits<double>::quiet_NaN();
  // NaN and infinity have no JSON form, so the object holds null for them.
  EXPECT_TRUE(pending_meta_to_json(m)["duration_seconds"].is_null());
  m.duration_seconds = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(pending_meta_to_json(m)["duration_seconds"].is_null());
}

TEST(PendingMetaWriter, DocumentReadsBack) {
  PendingMeta m;
  m.id = "1-000000000";
  m.style = "email";
  m.created_at = -5;
  // 4294967295 is the largest unsigned 32-bit value, the edge that retry_count_too_big steps past
  // by one.
  m.retry_count = 4294967295u;
  m.last_tried_at = 9;
  // Quotes, a newline and multi-byte UTF-8 must survive escaping on write and decoding on read.
  m.last_error = "Ошибка \"сети\" 🎤\n";
  m.raw_transcript = "r";
  auto back = pending_meta_from_json(pending_meta_document(m));
  ASSERT_TRUE(back) << back.error();
  // Both sides go through pending_meta_to_json, so every member, the optional ones included, must
  // match after the round trip.
  EXPECT_EQ(pending_meta_to_json(*back), pending_meta_to_json(m));
}

}  // namespace
}  // namespace vernel::store
