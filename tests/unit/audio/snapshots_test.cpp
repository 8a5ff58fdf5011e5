/*
 * Tests the readers over a Recorder's samples. recorder_snapshot_wav encodes all of them,
 * recorder_recent_wav the last seconds, and recorder_chunk_wav the span planned from since.
 * recorder_pull_pcm16 returns the samples after pull_pos, thinned by a rate-dependent step, and
 * moves pull_pos to the end. Each WAV carries the recorder's sample_rate, and fill sets the
 * samples and rate directly, with no capture.
 */
#include "audio/snapshots.h"

#include <gtest/gtest.h>

#include "audio_test_support.h"

using audio_test::i16_of;
using audio_test::parse_wav;
using vernel::audio::Recorder;
using vernel::audio::recorder_chunk_wav;
using vernel::audio::recorder_pull_pcm16;
using vernel::audio::recorder_recent_wav;
using vernel::audio::recorder_snapshot_wav;

namespace {

// Samples whose 16-bit value is their index, to see which ones come out.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> s(n);
  // Values wrap at 30000, so they stay inside the 16-bit range.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(i % 30000) / 32767.0f;
  return s;
}

class Snapshots : public ::testing::Test {
 protected:
  void fill(std::vector<float> s, std::uint32_t rate = 48000) {
    *rec.samples->lock() = std::move(s);
    rec.sample_rate = rate;
  }
  Recorder rec;
};

TEST_F(Snapshots, WholeRecordingAndBeforeAnyRecording) {
  auto empty = recorder_snapshot_wav(rec);
  ASSERT_TRUE(empty.ok());
  // Before any recording the WAV is a bare 44-byte header at the default 48000.
  EXPECT_EQ(empty->size(), 44u);
  EXPECT_EQ(parse_wav(*empty).rate, 48000u);
  fill(ramp(5), 16000);
  auto all = recorder_snapshot_wav(rec);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(parse_wav(*all).samples, (std::vector<std::int16_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(parse_wav(*all).rate, 16000u);
}

TEST_F(Snapshots, RecentTakesTheLastSecondsOrEverything) {
  struct Row {
    std::size_t n;
    std::uint32_t seconds;
    std::size_t want;
  };
  // At 48 kHz, three seconds is 144000 samples. A shorter recording comes back whole, zero seconds
  // give nothing, and the largest seconds value returns everything.
  for (const Row& r : {Row{100000, 3, 100000}, Row{200000, 3, 144000}, Row{200000, 0, 0}, Row{0, 3, 0},
                       Row{200000, 4294967295u, 200000}}) {
    fill(ramp(r.n));
    auto wav = recorder_recent_wav(rec, r.seconds);
    ASSERT_TRUE(wav.ok());
    const auto got = parse_wav(*wav).samples;
    ASSERT_EQ(got.size(), r.want) << r.n << " samples, " << r.seconds << " s";
    if (!got.empty()) {
      // The last value must be the recording's final sample, so the window ends at the end.
      EXPECT_EQ(got.back(), static_cast<std::int16_t>((r.n - 1) % 30000));
    }
  }
}

TEST_F(Snapshots, PullKeepsEveryThirdSampleAt48kAndMovesThePosition) {
  fill(ramp(10));
  // Of ten samples at 48 kHz only indices 0, 3, 6 and 9 are kept, yet pull_pos moves to 10, past
  // the last one kept.
  EXPECT_EQ(i16_of(recorder_pull_pcm16(rec)), (std::vector<std::int16_t>{0, 3, 6, 9}));
  EXPECT_EQ(rec.pull_pos, 10u);
  EXPECT_TRUE(recorder_pull_pcm16(rec).empty());
  EXPECT_EQ(rec.pull_pos, 10u);
  rec.samples->lock()->push_back(1.0f);
  // The next pull starts at index 10, and 1.0 encodes to 32767.
  EXPECT_EQ(i16_of(recorder_pull_pcm16(rec)), (std::vector<std::int16_t>{32767}));
}

TEST_F(Snapshots, PullStepFollowsTheRate) {
  struct Row {
    std::uint32_t rate;
    std::vector<std::int16_t> want;
  };
  // The steps seen here are 2 at 44100 and 32000, 1 at 16000 and 8000, and 6 at 96000.
  for (const Row& r : {Row{44100, {0, 2, 4, 6}}, Row{32000, {0, 2, 4, 6}}, Row{16000, {0, 1, 2, 3, 4, 5, 6}},
                       Row{8000, {0, 1, 2, 3, 4, 5, 6}}, Row{96000, {0, 6}}}) {
    fill(ramp(7), r.rate);
    rec.pull_pos = 0;
    EXPECT_EQ(i16_of(recorder_pull_pcm16(rec)), r.want) << r.rate;
  }
}

TEST_F(Snapshots, APositionBeyondTheListGivesNothing) {
  fill(ramp(4));
  rec.pull_pos = 9;  // left from a longer recording
  EXPECT_TRUE(recorder_pull_pcm16(rec).empty());
  // pull_pos is left at 9, not lowered to the shorter list.
  EXPECT_EQ(rec.pull_pos, 9u);
}

TEST_F(Snapshots, ChunkCarriesItsSamplesNextAndScore) {
  std::vector<float> s(456000, 0.5f);
  s.insert(s.end(), 24000, 0.0f);
  fill(s);
  auto chunk = recorder_chunk_wav(rec, 0, 8);
  ASSERT_TRUE(chunk.ok());
  // The cut lies in the final half second of silence, so the WAV holds 468000 samples and next is
  // one second earlier.
  EXPECT_EQ(chunk->wav.size(), 44u + 2 * 468000);
  EXPECT_EQ(chunk->next, 420000u);
  EXPECT_EQ(chunk->score, 1.0f);

  auto later = recorder_chunk_wav(rec, 420000, 8);
  ASSERT_TRUE(later.ok());
  // Only 60000 samples follow 420000, under six seconds at 48 kHz, so the chunk is empty with
  // score 0.
  EXPECT_EQ(later->wav.size(), 44u);
  EXPECT_EQ(later->next, 420000u);
  EXPECT_EQ(later->score, 0.0f);
}

TEST_F(Snapshots, ChunkStartsAtSince) {
  fill(ramp(400000));
  auto chunk = recorder_chunk_wav(rec, 100000, 0);
  ASSERT_TRUE(chunk.ok());
  const auto got = parse_wav(chunk->wav).samples;
  ASSERT_EQ(got.size(), 300000u);
  EXPECT_EQ(got.front(), static_cast<std::int16_t>(100000 % 30000));
  // With window 0 the chunk runs from since to the end, 300000 samples, and next is 24000 samples
  // (half a second) before 400000.
  EXPECT_EQ(chunk->next, 376000u);
  EXPECT_EQ(chunk->score, 0.5f);
}

}  // namespace
