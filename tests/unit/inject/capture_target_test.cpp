/*
 * Tests the capture-target commands over AppState::capture_targets. capture_target answers with
 * the request id, a null pid and an empty title, and stores nothing. cancel_target erases one id.
 * direct_insert_to_target always reports failure, choosing its reason from what is stored for the
 * id and erasing that entry.
 */
#include "inject/capture_target.h"

#include <gtest/gtest.h>

#include "lib/app_state.h"

namespace {

using vernel::inject::StoredCaptureTarget;

TEST(CaptureTarget, NamesNoWindowAndRecordsNothing) {
  app_lib::AppState state;
  // Run twice, so a repeated capture for the same id also leaves the map empty.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(vernel::inject::capture_target(state, "abc").dump(),
              R"({"request_id":"abc","pid":null,"window_title":""})");
  }
  EXPECT_TRUE(state.capture_targets.lock()->empty());
}

TEST(CancelTarget, RemovesOnlyTheEntryOfTheIdAndNeverFails) {
  app_lib::AppState state;
  state.capture_targets.lock()->emplace("keep", StoredCaptureTarget{});
  state.capture_targets.lock()->emplace("gone", StoredCaptureTarget{});
  vernel::inject::cancel_target(state, "gone");
  // Cancelling an id twice, or an id never stored, changes nothing and does not fail.
  vernel::inject::cancel_target(state, "gone");
  vernel::inject::cancel_target(state, "never-used");
  auto targets = state.capture_targets.lock();
  ASSERT_EQ(targets->size(), 1u);
  EXPECT_TRUE(targets->count("keep"));
}

struct InsertCase {
  const char* name;
  std::optional<StoredCaptureTarget> stored;
  const char* reason;
};

class DirectInsertTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(DirectInsertTest, AlwaysFailsWithTheReasonOfWhatWasStoredAndTakesItOut) {
  app_lib::AppState state;
  const auto& c = GetParam();
  if (c.stored) state.capture_targets.lock()->emplace("req", *c.stored);
  // A second entry shows that only the requested id is erased.
  state.capture_targets.lock()->emplace("other", StoredCaptureTarget{});

  const auto reply = vernel::inject::direct_insert_to_target(state, "req", "some text");
  // ordered_json keeps "success" before "reason", matching the order in the reply's dump.
  EXPECT_EQ(reply.dump(), nlohmann::ordered_json({{"success", false}, {"reason", c.reason}}).dump());
  auto targets = state.capture_targets.lock();
  EXPECT_FALSE(targets->count("req"));
  EXPECT_TRUE(targets->count("other"));
}

// Each reason follows what was stored: no entry, an entry with no text, or an entry with text. The
// lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Stored, DirectInsertTest,
    ::testing::Values(InsertCase{"nothing", std::nullopt, "target not found (recording may have been cancelled)"},
                      InsertCase{"without_text", StoredCaptureTarget{std::nullopt, 42},
                                 "direct insert not supported on this platform"},
                      InsertCase{"with_text", StoredCaptureTarget{"field", 42},
                                 "UIAutomation direct insert not yet implemented on Windows"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DirectInsert, RightAfterCaptureWithEmptyTextTheTargetIsNotFound) {
  app_lib::AppState state;
  (void)vernel::inject::capture_target(state, "abc");
  // capture_target stores nothing, so even right after it the insert finds no entry for the id.
  const auto reply = vernel::inject::direct_insert_to_target(state, "abc", "");
  EXPECT_EQ(reply.dump(), R"j({"success":false,"reason":"target not found (recording may have been cancelled)"})j");
}

}  // namespace
