/*
 * Tests the Recorder lifecycle against a FakeAudioHost. recorder_start has a capture thread open
 * an input stream and waits up to three seconds for it to report. Each delivered buffer is
 * converted into mono floats in the shared samples buffer, and a live-file flusher is set up when
 * a path is given. recorder_stop closes the stream, waits up to two seconds for the close, and
 * encodes the samples as a WAV. stop and live are set only while recording, while samples and
 * sample_rate outlive a stop. A failed start must leave the recorder idle with its old samples
 * emptied and every built stream closed.
 */
#include "audio/recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "audio/wav.h"
#include "audio_test_support.h"

using namespace std::chrono_literals;
using audio_test::parse_wav;
using audio_test::TempDir;
using vernel::audio::Recorder;
using vernel::audio::recorder_start;
using vernel::audio::recorder_stop;
using vernel::platform::FakeAudioBehaviour;
using vernel::platform::FakeAudioHost;
using vernel::platform::FakeBuffer;
using vernel::platform::SampleFormat;

namespace {

using Clock = std::chrono::steady_clock;

class RecorderTest : public ::testing::Test {
 protected:
  // All tests share one fake host and change its behaviour before starting.
  void SetUp() override { rec.host = host; }

  // Copies the samples under the lock, so assertions do not hold it while a stream delivers.
  std::vector<float> samples() { return *rec.samples->lock(); }

  // What an earlier recording left behind.
  void leave_previous_recording() {
    rec.samples->lock()->assign({0.1f, 0.2f, 0.3f});
    // A pull position of 2 and a rate of 44100, which differs from the default 48000, let the
    // checks below see what a failed start resets.
    rec.pull_pos = 2;
    rec.sample_rate = 44100;
  }

  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  Recorder rec;
  TempDir dir;
};

FakeAudioBehaviour with_format(SampleFormat f) {
  FakeAudioBehaviour b;
  b.config.format = f;
  return b;
}

struct StartErrorCase {
  const char* name;
  FakeAudioBehaviour behaviour;
  std::string error;
};

class RecorderStartError : public RecorderTest, public ::testing::WithParamInterface<StartErrorCase> {};

TEST_P(RecorderStartError, ReportsTheTextAndLeavesTheRecorderIdleAndEmptied) {
  const auto& c = GetParam();
  host->set_behaviour(c.behaviour);
  leave_previous_recording();
  const auto live = dir.path() / "recording.live";

  auto started = recorder_start(rec, live);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), c.error);
  EXPECT_FALSE(rec.stop.has_value());
  EXPECT_FALSE(rec.capture_ack.has_value());
  EXPECT_FALSE(rec.live.has_value());
  EXPECT_TRUE(samples().empty());
  EXPECT_EQ(rec.pull_pos, 0u);
  // A failed start keeps the old rate while it empties the samples and resets pull_pos.
  EXPECT_EQ(rec.sample_rate, 44100u);
  EXPECT_FALSE(std::filesystem::exists(live));
  // Any stream that was built is closed again.
  for (std::size_t i = 0; i < host->streams().size(); ++i) EXPECT_NE(host->wait_closed(i, 1s), nullptr);

  // After a failed start there is nothing left for stop to end.
  auto stopped = recorder_stop(rec);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "not recording");
}

template <typename Change>
FakeAudioBehaviour changed(Change change) {
  FakeAudioBehaviour b;
  change(b);
  return b;
}

// The formats listed here are refused by name, while F32, I16 and U16 devices start in the tests
// below. In the last case the fake throws while reading the configuration. The capture thread then
// ends without reporting, and start returns the closed channel's text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderStartError,
    ::testing::Values(StartErrorCase{"no_device", changed([](auto& b) { b.has_device = false; }), "no input device"},
                      StartErrorCase{"config", changed([](auto& b) { b.config_error = "the device configuration cannot be read"; }), "the device configuration cannot be read"},
                      StartErrorCase{"i8", with_format(SampleFormat::I8), "unsupported sample format: I8"},
                      StartErrorCase{"i32", with_format(SampleFormat::I32), "unsupported sample format: I32"},
                      StartErrorCase{"i64", with_format(SampleFormat::I64), "unsupported sample format: I64"},
                      StartErrorCase{"u8", with_format(SampleFormat::U8), "unsupported sample format: U8"},
                      StartErrorCase{"u32", with_format(SampleFormat::U32), "unsupported sample format: U32"},
                      StartErrorCase{"u64", with_format(SampleFormat::U64), "unsupported sample format: U64"},
                      StartErrorCase{"f64", with_format(SampleFormat::F64), "unsupported sample format: F64"},
                      StartErrorCase{"zero_channels", changed([](auto& b) { b.config.channels = 0; }), "unsupported channel count: 0"},
                      StartErrorCase{"build", changed([](auto& b) { b.build_error = "stream cannot be built"; }), "stream cannot be built"},
                      StartErrorCase{"start", changed([](auto& b) { b.start_error = "stream cannot be started"; }), "stream cannot be started"},
                      StartErrorCase{"thread_ends_without_report", changed([](auto& b) { b.throw_in_config = true; }),
                                     "channel is empty and sending half is closed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderTest, NoHostMeansNoInputDevice) {
  // With no host there is nothing to look up, and start answers just as for a missing device.
  rec.host = nullptr;
  auto started = recorder_start(rec, std::nullopt);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "no input device");
}

TEST_F(RecorderTest, ADeviceSlowerThanThreeSecondsTimesOutAndItsStreamIsClosedLater) {
  FakeAudioBehaviour slow;
  // The device lookup takes longer than start's three-second wait.
  slow.device_delay = 3500ms;
  host->set_behaviour(slow);
  leave_previous_recording();
  const auto t0 = Clock::now();
  auto started = recorder_start(rec, dir.path() / "recording.live");
  const auto waited = Clock::now() - t0;
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "timed out waiting on channel");
  // The wait is bounded by the three-second timeout, well short of the device's 3.5 s delay.
  EXPECT_GE(waited, 3s);
  EXPECT_LT(waited, 3400ms);
  EXPECT_FALSE(rec.stop.has_value());
  EXPECT_TRUE(samples().empty());
  EXPECT_EQ(rec.sample_rate, 44100u);
  // The late capture thread opens its stream, finds nobody waiting and closes it.
  EXPECT_NE(host->wait_closed(0, 3s), nullptr);
  // A timed-out start leaves no live file, even after the late stream has come and gone.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "recording.live"));
}

TEST_F(RecorderTest, ADeviceReadyWithinThreeSecondsStarts) {
  FakeAudioBehaviour slow;
  // Starting the stream takes 1.5 s, which is still inside the three-second wait.
  slow.start_delay = 1500ms;
  host->set_behaviour(slow);
  const auto t0 = Clock::now();
  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());
  EXPECT_GE(Clock::now() - t0, 1500ms);
  EXPECT_TRUE(rec.stop.has_value());
  ASSERT_TRUE(host->deliver(std::vector<float>{0.25f}));
  auto wav = recorder_stop(rec);
  ASSERT_TRUE(wav.ok());
  // 0.25 × 32767 = 8191.75, cut to 8191.
  EXPECT_EQ(parse_wav(*wav).samples, std::vector<std::int16_t>{8191});
}

TEST_F(RecorderTest, AStreamThatOutlivesATimedOutStartAddsNothingToTheNextRecording) {
  FakeAudioBehaviour stale;
  stale.start_delay = 3500ms;
  // The stale stream delivers 1000 samples only when it finally starts, after its own start has
  // already failed.
  stale.on_start = std::vector<float>(1000, 0.5f);
  // Queued for the first stream; the second start below gets a quick device.
  host->push_behaviour(stale);
  ASSERT_FALSE(recorder_start(rec, std::nullopt).ok());

  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());  // the next device is quick
  ASSERT_NE(host->wait_closed(0, 3s), nullptr) << "the stale stream ran and delivered its buffer";
  EXPECT_TRUE(host->streams()[0]->started());
  auto wav = recorder_stop(rec);
  ASSERT_TRUE(wav.ok());
  // 44 bytes is a header with no samples, so the stale buffer stayed out of the new recording.
  EXPECT_EQ(wav->size(), 44u);
}

TEST_F(RecorderTest, ASlowCloseHoldsTheStopForTwoSecondsAndItsLateBuffersStayOut) {
  FakeAudioBehaviour slow_close;
  // Closing takes three seconds, longer than stop's two-second wait.
  slow_close.close_delay = 3000ms;
  host->push_behaviour(slow_close);
  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());
  ASSERT_TRUE(host->deliver(std::vector<float>(10, 0.5f)));

  const auto t0 = Clock::now();
  auto first = recorder_stop(rec);
  const auto waited = Clock::now() - t0;
  ASSERT_TRUE(first.ok());
  // Stop stops waiting on the close after two seconds and still returns the ten samples already
  // collected.
  EXPECT_GE(waited, 2s);
  EXPECT_LT(waited, 2500ms);
  EXPECT_EQ(parse_wav(*first).samples.size(), 10u);
  EXPECT_FALSE(rec.stop.has_value());

  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());
  auto old_stream = host->streams()[0];
  ASSERT_FALSE(old_stream->closed());
  // The old stream is not closed yet, and its 1000 samples must still stay out of the second
  // recording.
  EXPECT_TRUE(old_stream->deliver(std::vector<float>(1000, 0.5f))) << "still closing, still delivering";
  ASSERT_TRUE(host->streams()[1]->deliver(std::vector<float>(5, 0.25f)));
  auto second = recorder_stop(rec);
  ASSERT_TRUE(second.ok());
  // Only the new stream's five samples appear.
  EXPECT_EQ(parse_wav(*second).samples, std::vector<std::int16_t>(5, 8191));
}

TEST_F(RecorderTest, StopRightAfterStartGivesAHeaderOnlyWavAndClosesTheStream) {
  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());
  const auto t0 = Clock::now();
  auto wav = recorder_stop(rec);
  // With nothing pending the stop returns well within a second, and the WAV is just its 44-byte
  // header.
  EXPECT_LT(Clock::now() - t0, 1s);
  ASSERT_TRUE(wav.ok());
  EXPECT_EQ(wav->size(), 44u);
  EXPECT_TRUE(host->streams()[0]->closed());
}

TEST_F(RecorderTest, StoppingTwiceOrNeverStartedAnswersNotRecording) {
  auto never = recorder_stop(rec);
  ASSERT_FALSE(never.ok());
  EXPECT_EQ(never.error(), "not recording");
  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());
  ASSERT_TRUE(recorder_stop(rec).ok());
  auto again = recorder_stop(rec);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "not recording");
}

TEST_F(RecorderTest, StartWhileRecordingLeavesTheRunningRecordingAlone) {
  const auto live = dir.path() / "recording.live";
  ASSERT_TRUE(recorder_start(rec, live).ok());
  ASSERT_TRUE(host->deliver(std::vector<float>{0.1f, 0.2f, 0.3f}));
  auto again = recorder_start(rec, dir.path() / "other.live");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "already recording");
  EXPECT_EQ(samples().size(), 3u);
  EXPECT_TRUE(rec.stop.has_value());
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.live"));
  // The second start returns before any device lookup, so the host saw exactly one.
  EXPECT_EQ(host->devices_looked_up(), 1);
  ASSERT_TRUE(recorder_stop(rec).ok());
}

TEST_F(RecorderTest, TwoChannelsAt44100GiveOneMeanPerFrameAtThatRate) {
  FakeAudioBehaviour b;
  b.config = {2, 44100, SampleFormat::F32};
  host->set_behaviour(b);
  // A fresh Recorder holds 48000 until a device reports its own rate.
  EXPECT_EQ(rec.sample_rate, 48000u);
  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());
  EXPECT_EQ(rec.sample_rate, 44100u);
  ASSERT_TRUE(host->deliver(std::vector<float>{0.25f, 0.75f, 1.0f, 0.0f}));
  // Each stereo frame becomes its mean: (0.25 + 0.75) / 2 = 0.5 and (1.0 + 0.0) / 2 = 0.5.
  EXPECT_EQ(samples(), (std::vector<float>{0.5f, 0.5f}));
  auto wav = recorder_stop(rec);
  ASSERT_TRUE(wav.ok());
  EXPECT_EQ(parse_wav(*wav).rate, 44100u);
  EXPECT_EQ(rec.sample_rate, 44100u) << "the rate stays with the finished recording";
  EXPECT_EQ(samples().size(), 2u) << "stopping keeps the samples";
}

TEST_F(RecorderTest, IntegerDevicesAreConvertedOnTheWayIn) {
  host->push_behaviour(with_format(SampleFormat::I16));
  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());
  // Signed values are divided by 32767, so -32768 comes out slightly below -1.
  ASSERT_TRUE(host->deliver(std::vector<std::int16_t>{-32768, 32767}));
  // deliver returns false when the buffer type does not match the stream's format, and the samples
  // stay untouched.
  EXPECT_FALSE(host->deliver(std::vector<float>{0.5f})) << "a buffer of another type does not fit";
  EXPECT_EQ(samples(), (std::vector<float>{-1.000030517578125f, 1.0f}));
  ASSERT_TRUE(recorder_stop(rec).ok());

  FakeAudioBehaviour u16 = with_format(SampleFormat::U16);
  u16.config.channels = 3;
  host->push_behaviour(u16);
  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());
  ASSERT_TRUE(host->deliver(std::vector<std::uint16_t>{32768, 32768, 32768, 0}));
  // The second frame holds one value but is still divided by three channels: 0 converts to -1, and
  // -1 / 3 gives the second sample.
  EXPECT_EQ(samples(), (std::vector<float>{0.0f, -1.0f / 3.0f}));
  ASSERT_TRUE(recorder_stop(rec).ok());
}

TEST_F(RecorderTest, AStreamErrorIsOnlyReportedAndTheRecordingGoesOn) {
  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());
  ASSERT_TRUE(host->deliver(std::vector<float>{0.5f}));
  testing::internal::CaptureStderr();
  // The error goes only to stderr. stop stays set, and later buffers are still collected.
  host->streams()[0]->raise_error("device unplugged");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[audio] input stream error: device unplugged\n");
  EXPECT_TRUE(rec.stop.has_value());
  ASSERT_TRUE(host->deliver(std::vector<float>{0.25f}));
  auto wav = recorder_stop(rec);
  ASSERT_TRUE(wav.ok());
  EXPECT_EQ(parse_wav(*wav).samples, (std::vector<std::int16_t>{16383, 8191}));
}

TEST_F(RecorderTest, TheLiveFileExistsWhileRecordingAndIsGoneAfterTheStop) {
  const auto live = dir.path() / "recording.live";
  FakeAudioBehaviour b;
  b.config.sample_rate = 32000;
  host->set_behaviour(b);
  ASSERT_TRUE(recorder_start(rec, live).ok());
  ASSERT_TRUE(rec.live.has_value());
  ASSERT_TRUE(std::filesystem::exists(live));
  // Right after start only the 12-byte header is in the file.
  EXPECT_EQ(std::filesystem::file_size(live), 12u);
  auto wav = vernel::audio::read_live_file(live);
  ASSERT_TRUE(wav.ok());
  EXPECT_EQ(parse_wav(*wav).rate, 32000u) << "the header carries the device's rate";
  ASSERT_TRUE(recorder_stop(rec).ok());
  EXPECT_FALSE(rec.live.has_value());
  EXPECT_FALSE(std::filesystem::exists(live));
}

TEST_F(RecorderTest, ALiveFileThatCannotBeCreatedDoesNotStopTheRecording) {
  std::ofstream(dir.path() / "pending") << "x";
  testing::internal::CaptureStderr();
  auto started = recorder_start(rec, dir.path() / "pending" / "recording.live");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(err.rfind("[audio] live flush setup failed: live flush open: ", 0), 0u) << err;
  EXPECT_FALSE(rec.live.has_value());
  ASSERT_TRUE(host->deliver(std::vector<float>{0.5f}));
  auto wav = recorder_stop(rec);
  ASSERT_TRUE(wav.ok());
  // 46 bytes is the 44-byte header plus one 16-bit sample, so recording went on without the file.
  EXPECT_EQ(wav->size(), 46u);
}

TEST_F(RecorderTest, NanAndInfiniteSamplesFromAFloatDeviceEncodeSafely) {
  ASSERT_TRUE(recorder_start(rec, std::nullopt).ok());
  ASSERT_TRUE(host->deliver(std::vector<float>{std::numeric_limits<float>::quiet_NaN(),
                                               std::numeric_limits<float>::infinity(), -1e30f}));
  auto wav = recorder_stop(rec);
  ASSERT_TRUE(wav.ok());
  // NaN encodes as 0, and out-of-range values clamp to 32767 above and -32767 below.
  EXPECT_EQ(parse_wav(*wav).samples, (std::vector<std::int16_t>{0, 32767, -32767}));
}

}  // namespace
