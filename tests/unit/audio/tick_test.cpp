/*
 * Tests the tick threads that start_recording launches and the interval setter that paces them. A
 * streaming recording is expected to emit "stream-pull-tick" events about every 100 ms. A
 * non-streaming one emits "snapshot-tick" at the preview interval read when the recording starts.
 * Each test drives real recordings, waits with real sleeps and drains what the app emitted with
 * take_events, so the counts allow for scheduling slack.
 */
#include "audio/tick.h"

#include <gtest/gtest.h>

#include "audio/recording_commands.h"
#include "audio_test_support.h"

using namespace std::chrono_literals;
using audio_test::lasting_app;
using audio_test::TempDir;
using vernel::platform::FakeAudioHost;

namespace {

// Each test gets a fresh fake audio host, state and app; a pushed host behaviour can make a start
// fail.
class Ticks : public ::testing::Test {
 protected:
  // The fake host goes into the recorder before any test starts recording, so every capture in
  // these tests runs on it.
  void SetUp() override { state->recorder.lock()->host = host; }

  // Ignores events of other names; each matching one must be a broadcast, with an empty target and
  // a null payload, or the test fails there.
  std::size_t count(const std::vector<testing_support::EmittedEvent>& events, const std::string& name) {
    std::size_t n = 0;
    for (const auto& e : events) {
      if (e.event == name) {
        EXPECT_EQ(e.target, "") << "ticks go to all windows";
        EXPECT_TRUE(e.payload.is_null());
        ++n;
      }
    }
    return n;
  }

  TempDir dir;
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::shared_ptr<app_lib::AppState> state = std::make_shared<app_lib::AppState>();
  // Members initialise in declaration order, so app must stay declared after dir and state, which
  // it is built from.
  testing_support::FakeApp& app = lasting_app(state, dir.path());
};

TEST(PreviewTickSec, ClampsStoresAndSaysSo) {
  struct Row {
    std::uint64_t in, stored;
  };
  // The rows show the stored interval is kept within 1 to 10 s: 0 becomes 1, 25 and UINT64_MAX
  // become 10. The stderr line reports the stored value, not the requested one.
  for (const Row& r : {Row{0, 1}, Row{1, 1}, Row{7, 7}, Row{10, 10}, Row{25, 10}, Row{UINT64_MAX, 10}}) {
    app_lib::AppState state;
    testing::internal::CaptureStderr();
    vernel::audio::set_preview_tick_sec(state, r.in);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[preview] tick interval set to " + std::to_string(r.stored) + " s\n");
    EXPECT_EQ(*state.preview_tick_sec.lock(), r.stored);
  }
}

TEST_F(Ticks, StreamingTicksEveryHundredMillisecondsUntilTheStop) {
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, true).ok());
  // At one tick per 100 ms, 550 ms holds about five; the 3 to 6 bounds leave room for a late
  // thread start or a slow wake.
  std::this_thread::sleep_for(550ms);
  const auto during = app.take_events();
  EXPECT_GE(count(during, "stream-pull-tick"), 3u);
  EXPECT_LE(count(during, "stream-pull-tick"), 6u);
  EXPECT_EQ(count(during, "snapshot-tick"), 0u);
  ASSERT_TRUE(vernel::audio::stop_recording(*state).ok());
  // A tick already under way at the stop may still land, so it is drained before checking 300 ms
  // of silence.
  std::this_thread::sleep_for(150ms);
  app.take_events();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(app.take_events().empty());
}

TEST_F(Ticks, SnapshotTicksAtTheIntervalReadAtTheStart) {
  vernel::audio::set_preview_tick_sec(*state, 1);
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  vernel::audio::set_preview_tick_sec(*state, 5);  // paces the next recording only
  // At the 1 s interval read at the start, 2500 ms holds ticks at 1 s and 2 s; had the later 5 s
  // setting applied, there would be none.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(count(app.take_events(), "snapshot-tick"), 2u);
  ASSERT_TRUE(vernel::audio::stop_recording(*state).ok());
  // 1200 ms is longer than one interval, so a thread still running after the stop would have
  // ticked.
  std::this_thread::sleep_for(1200ms);
  EXPECT_TRUE(app.take_events().empty());
}

TEST_F(Ticks, AStopBeforeTheFirstIntervalGivesNoTick) {
  vernel::audio::set_preview_tick_sec(*state, 1);
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  // The stop comes at 400 ms, well before the first 1 s tick is due.
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(vernel::audio::stop_recording(*state).ok());
  std::this_thread::sleep_for(1000ms);
  EXPECT_TRUE(app.take_events().empty());
}

TEST_F(Ticks, AFailedStartStartsNoTickThread) {
  vernel::audio::set_preview_tick_sec(*state, 1);
  vernel::platform::FakeAudioBehaviour none;
  none.has_device = false;
  host->push_behaviour(none);
  // With no device the command fails and must not leave a tick thread behind.
  ASSERT_FALSE(vernel::audio::start_recording(*state, app, false).ok());
  // A recording started without the command: only a stray tick thread could tick for it.
  ASSERT_TRUE(vernel::audio::recorder_start(*state->recorder.lock(), std::nullopt).ok());
  // 1300 ms passes the 1 s interval, so any thread left from the failed start would have emitted a
  // tick.
  std::this_thread::sleep_for(1300ms);
  EXPECT_TRUE(app.take_events().empty());
  ASSERT_TRUE(vernel::audio::stop_recording(*state).ok());
}

TEST_F(Ticks, AQuickRestartIsTickedByBothThreads) {
  vernel::audio::set_preview_tick_sec(*state, 1);
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(vernel::audio::stop_recording(*state).ok());
  std::this_thread::sleep_for(200ms);
  // The second start comes about 500 ms after the first, while the first thread is still waiting
  // on its 1 s tick.
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  // Ticks near 1.0 s (the first thread) and 1.5 s (the second).
  std::this_thread::sleep_for(1250ms);
  // The next ticks would fall near 2.0 s and 2.5 s, after the 1.75 s mark where the events are
  // taken.
  EXPECT_EQ(count(app.take_events(), "snapshot-tick"), 2u);
  ASSERT_TRUE(vernel::audio::stop_recording(*state).ok());
}

}  // namespace
