/*
 * Tests the commands over the Recorder held in AppState. start_recording puts the live file under
 * "pending" in the app's data directory, and stop_recording returns the WAV and removes the file.
 * is_recording reads the recorder under its lock, and the snapshot, pull and chunk commands read
 * the shared samples. Each test builds a FakeApp whose data directory is a TempDir, and puts a
 * FakeAudioHost into the recorder before any start.
 */
#include "audio/recording_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "audio_test_support.h"

using namespace std::chrono_literals;
using audio_test::lasting_app;
using audio_test::parse_wav;
using audio_test::TempDir;
using vernel::platform::FakeAudioBehaviour;
using vernel::platform::FakeAudioHost;

namespace {

class Commands : public ::testing::Test {
 protected:
  // The host must be in place before the first start, which looks up its device through it.
  void SetUp() override { state->recorder.lock()->host = host; }
  // Where start_recording puts the live file for this fixture's data directory.
  std::filesystem::path live() const { return dir.path() / "pending" / "recording.live"; }

  TempDir dir;
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::shared_ptr<app_lib::AppState> state = std::make_shared<app_lib::AppState>();
  testing_support::FakeApp& app = lasting_app(state, dir.path());
};

TEST_F(Commands, StartWritesTheLiveFileUnderPendingAndStopRemovesIt) {
  EXPECT_FALSE(vernel::audio::is_recording(*state));
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  EXPECT_TRUE(vernel::audio::is_recording(*state));
  EXPECT_TRUE(std::filesystem::exists(live()));
  ASSERT_TRUE(host->deliver(std::vector<float>{0.5f, 0.25f}));
  auto wav = vernel::audio::stop_recording(*state);
  ASSERT_TRUE(wav.ok());
  EXPECT_EQ(parse_wav(*wav).samples, (std::vector<std::int16_t>{16383, 8191}));
  EXPECT_FALSE(vernel::audio::is_recording(*state));
  EXPECT_FALSE(std::filesystem::exists(live()));
  // Stop removes the file but keeps the pending directory.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "pending"));
}

TEST_F(Commands, WithoutADataDirectoryTheRecordingRunsWithoutALiveFileAndQuietly) {
  auto bare_state = std::make_shared<app_lib::AppState>();
  bare_state->recorder.lock()->host = host;
  // An empty data directory path leaves no place for a live file.
  auto& bare = lasting_app(bare_state, {});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(vernel::audio::start_recording(*bare_state, bare, false).ok());
  // Nothing reaches stderr, so a missing data directory is not treated as a setup failure.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(bare_state->recorder.lock()->live.has_value());
  ASSERT_TRUE(vernel::audio::stop_recording(*bare_state).ok());
}

TEST_F(Commands, APendingPathThatIsAFileStillRecords) {
  // pending is a file, so the live file cannot be created inside it; start only reports that.
  std::ofstream(dir.path() / "pending") << "x";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[audio] live flush setup failed: live flush open: ", 0), 0u) << err;
  EXPECT_TRUE(vernel::audio::is_recording(*state));
  ASSERT_TRUE(vernel::audio::stop_recording(*state).ok());
}

TEST_F(Commands, StartErrorsPassThroughUnchanged) {
  FakeAudioBehaviour b;
  b.start_error = "device busy";
  host->push_behaviour(b);
  auto started = vernel::audio::start_recording(*state, app, false);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "device busy");
  EXPECT_FALSE(vernel::audio::is_recording(*state));
  // A failed start leaves no live file under pending.
  EXPECT_FALSE(std::filesystem::exists(live()));
  auto stopped = vernel::audio::stop_recording(*state);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "not recording");
}

TEST_F(Commands, IsRecordingWaitsForASlowStopAndThenSaysNo) {
  FakeAudioBehaviour slow_close;
  slow_close.close_delay = 3000ms;
  host->push_behaviour(slow_close);
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  auto stop = std::async(std::launch::async, [&] { return vernel::audio::stop_recording(*state); });
  // Gives the stop time to take the recorder lock before is_recording asks.
  std::this_thread::sleep_for(200ms);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(vernel::audio::is_recording(*state));
  // is_recording blocked on the lock while stop waited on the three-second close, a wait that stop
  // ends after two seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 1500ms);
  // The stop has let go of the lock by now; its thread only has to return.
  EXPECT_EQ(stop.wait_for(1s), std::future_status::ready);
  EXPECT_TRUE(stop.get().ok());
}

TEST_F(Commands, SnapshotsAfterTheStopSeeTheFinishedRecording) {
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  // Two seconds at 48 kHz is 96000 samples.
  ASSERT_TRUE(host->deliver(std::vector<float>(48000 * 2, 0.5f)));
  ASSERT_TRUE(vernel::audio::stop_recording(*state).ok());
  auto all = vernel::audio::snapshot_recording(*state);
  ASSERT_TRUE(all.ok());
  // 44 + 2 × 96000 bytes, with every sample stored as 16 bits.
  EXPECT_EQ(all->size(), 44u + 2 * 96000);
  auto recent = vernel::audio::snapshot_recent(*state, 1);
  ASSERT_TRUE(recent.ok());
  // Only the last second: 48000 samples.
  EXPECT_EQ(recent->size(), 44u + 2 * 48000);
  // Every third sample is kept at 48 kHz, so 96000 samples give 32000, at two bytes each.
  EXPECT_EQ(vernel::audio::pull_pcm16_chunk(*state).size(), 2u * 32000);
}

TEST_F(Commands, ChunkWithoutAWindowUsesEightSeconds) {
  *state->recorder.lock()->samples->lock() = std::vector<float>(480000, 0.0f);
  auto dflt = vernel::audio::snapshot_chunk_wav(*state, 0, std::nullopt);
  auto eight = vernel::audio::snapshot_chunk_wav(*state, 0, 8u);
  auto none = vernel::audio::snapshot_chunk_wav(*state, 0, 0u);
  ASSERT_TRUE(dflt.ok() && eight.ok() && none.ok());
  // With the eight-second default, the silent 480000 samples cut at 288240, so the WAV is 44 + 2 ×
  // 288240 = 576524 bytes and next lies one second earlier.
  EXPECT_EQ(dflt->next, 240240u);
  EXPECT_EQ(dflt->wav.size(), 576524u);
  EXPECT_EQ(dflt->score, 1.0f);
  EXPECT_EQ(eight->next, dflt->next);
  // With a window of 0 there is no quiet cut, so next is half a second before the end and score is
  // 0.5.
  EXPECT_EQ(none->next, 456000u);
  EXPECT_EQ(none->score, 0.5f);
}

TEST_F(Commands, QuitDiscardsARunningRecordingAndItsLiveFile) {
  ASSERT_TRUE(vernel::audio::start_recording(*state, app, false).ok());
  ASSERT_TRUE(std::filesystem::exists(live()));
  // Discarding ends the recording without a WAV, closes the stream and deletes the live file.
  vernel::audio::discard_recording_for_quit(*state);
  EXPECT_FALSE(vernel::audio::is_recording(*state));
  EXPECT_FALSE(std::filesystem::exists(live()));
  EXPECT_TRUE(host->streams()[0]->closed());
}

TEST_F(Commands, QuitWhileIdleTouchesNothing) {
  vernel::audio::discard_recording_for_quit(*state);
  // Quitting while idle never looks up a device.
  EXPECT_EQ(host->devices_looked_up(), 0);
  EXPECT_FALSE(vernel::audio::is_recording(*state));
}

}  // namespace
