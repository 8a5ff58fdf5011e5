/*
 * Tests plan_chunk, which picks where to cut a chunk of mono samples starting at since. The
 * returned begin and end bound the chunk, and next is where the following chunk should start.
 * score is 1.0 for a cut at a quiet stretch, 0.5 for a cut that takes everything without one, and
 * 0.0 when too little new audio exists. Each case builds its samples from runs of constant level
 * and compares all four fields exactly.
 */
#include "audio/quiet_point.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using vernel::audio::plan_chunk;

namespace {

// One run of count samples, all at value.
struct Segment {
  std::size_t count;
  float value;
};

struct ChunkCase {
  const char* name;
  std::uint32_t rate;
  std::vector<Segment> segments;
  std::uint64_t since;
  std::uint32_t max_window_sec;
  std::size_t begin, end;
  std::uint64_t next;
  float score;
};

std::vector<float> build(const std::vector<Segment>& segs) {
  std::vector<float> s;
  for (const auto& g : segs) s.insert(s.end(), g.count, g.value);
  return s;
}

// Reinterprets a 32-bit pattern as a float so that a level can be pinned bit for bit.
float from_bits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

class QuietPoint : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(QuietPoint, CutsWhereTheRulesSay) {
  const auto& c = GetParam();
  const auto samples = build(c.segments);
  const auto plan = plan_chunk(samples, c.since, c.rate, c.max_window_sec);
  EXPECT_EQ(plan.begin, c.begin);
  EXPECT_EQ(plan.end, c.end);
  EXPECT_EQ(plan.next, c.next);
  EXPECT_EQ(plan.score, c.score);
}

// A level whose window RMS lies just under 0.01 when summed in double, just
// over when summed in float as the rules require.
const float kBorder = from_bits(0x3c23d63a);

// Six seconds of new audio is the minimum: 288000 samples at 48 kHz pass and 287999 do not, and at
// 44.1 kHz 264599 falls short of 264600. A since past the end is clamped to the length. A quiet
// cut sets next one second before end (288240 − 48000 = 240240). A cut with no quiet stretch takes
// everything and sets next half a second back (480000 − 24000 = 456000). In
// pause_inside_the_window the cut at 307200 falls inside the pause from 300000 to 314400.
INSTANTIATE_TEST_SUITE_P(
    Rates, QuietPoint,
    ::testing::Values(
        // 48 kHz, the default 8 s window.
        ChunkCase{"too_little_new_audio", 48000, {{287999, 0.0f}}, 0, 8, 0, 0, 0, 0.0f},
        ChunkCase{"exactly_six_seconds", 48000, {{288000, 0.0f}}, 0, 8, 0, 144240, 96240, 1.0f},
        ChunkCase{"since_leaves_too_little", 48000, {{480000, 0.0f}}, 200000, 8, 200000, 200000, 200000, 0.0f},
        ChunkCase{"since_beyond_the_end", 48000, {{480000, 0.0f}}, 1000000000, 8, 480000, 480000, 480000, 0.0f},
        ChunkCase{"loud_throughout", 48000, {{480000, 0.5f}}, 0, 8, 0, 480000, 456000, 0.5f},
        ChunkCase{"silent_throughout", 48000, {{480000, 0.0f}}, 0, 8, 0, 288240, 240240, 1.0f},
        ChunkCase{"last_half_second_silent", 48000, {{456000, 0.5f}, {24000, 0.0f}}, 0, 8, 0, 468000, 420000, 1.0f},
        ChunkCase{"pause_inside_the_window", 48000, {{300000, 0.5f}, {14400, 0.0f}, {165600, 0.5f}}, 0, 8, 0, 307200,
                  259200, 1.0f},
        ChunkCase{"pause_only_before_the_floor", 48000, {{100000, 0.0f}, {380000, 0.5f}}, 0, 8, 0, 480000, 456000,
                  0.5f},
        ChunkCase{"floor_is_since", 48000, {{600000, 0.0f}}, 250000, 8, 250000, 425040, 377040, 1.0f},
        ChunkCase{"no_window_loud", 48000, {{480000, 0.5f}}, 0, 0, 0, 480000, 456000, 0.5f},
        ChunkCase{"no_window_silent", 48000, {{480000, 0.0f}}, 0, 0, 0, 480000, 456000, 0.5f},
        ChunkCase{"float_sums_of_squares", 48000, {{480000, kBorder}}, 0, 8, 0, 480000, 456000, 0.5f},
        // 44.1 kHz: windows of 6615, blocks of 441, hops of 1653.
        ChunkCase{"silent_44k", 44100, {{441000, 0.0f}}, 0, 8, 0, 264820, 220720, 1.0f},
        ChunkCase{"last_fifth_silent_44k", 44100, {{432180, 0.5f}, {8820, 0.0f}}, 0, 8, 0, 436590, 392490, 1.0f},
        ChunkCase{"too_little_44k", 44100, {{264599, 0.0f}}, 0, 8, 0, 0, 0, 0.0f},
        // 16 kHz: windows of 2400, blocks of 160, hops of 600.
        ChunkCase{"silent_16k", 16000, {{160000, 0.0f}}, 0, 8, 0, 96080, 80080, 1.0f},
        ChunkCase{"pause_16k", 16000, {{100000, 0.5f}, {3000, 0.0f}, {57000, 0.5f}}, 0, 8, 0, 101560, 85560, 1.0f},
        ChunkCase{"loud_16k", 16000, {{160000, 0.5f}}, 0, 8, 0, 160000, 152000, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuietStretch, StrictlyBelowTheThreshold) {
  EXPECT_TRUE(vernel::audio::is_quiet(std::vector<float>(480, 0.0f)));
  EXPECT_TRUE(vernel::audio::is_quiet(std::vector<float>(480, 0.009f)));
  EXPECT_FALSE(vernel::audio::is_quiet(std::vector<float>(480, 0.011f)));
  // One loud sample among silence is enough to spoil a block.
  std::vector<float> block(480, 0.0f);
  block[100] = 0.5f;
  EXPECT_FALSE(vernel::audio::is_quiet(block));
}

TEST(QuietStretch, NanIsNeverQuiet) {
  std::vector<float> samples(480000, 0.0f);
  for (auto& s : samples) s = std::numeric_limits<float>::quiet_NaN();
  // With every sample NaN no stretch qualifies, so the plan falls back to all 480000 samples with
  // score 0.5.
  const auto plan = plan_chunk(samples, 0, 48000, 8);
  EXPECT_EQ(plan.score, 0.5f);
  EXPECT_EQ(plan.end, 480000u);
}

}  // namespace
