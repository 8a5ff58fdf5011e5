/*
 * Tests the conversion of device samples to mono floats. i16_to_f32 and u16_to_f32 each map one
 * 16-bit value to a float. append_mono converts every value of an interleaved buffer and appends
 * one mean per frame of channels to an output vector, keeping what that vector already holds.
 */
#include "audio/sample_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vernel::audio::append_mono;
using vernel::audio::i16_to_f32;
using vernel::audio::u16_to_f32;

namespace {

// Signed values are divided by 32767, so -32768 maps just below -1.
TEST(SampleConvert, SixteenBitSignedDividesBy32767) {
  struct Row {
    std::int16_t in;
    float out;
  };
  for (const Row& r : {Row{32767, 1.0f}, Row{-32768, -1.000030517578125f}, Row{0, 0.0f}, Row{-32767, -1.0f},
                       Row{16384, 16384.0f / 32767.0f}}) {
    EXPECT_EQ(i16_to_f32(r.in), r.out) << r.in;
  }
}

// The values are consistent with (u − 32768) / 32768: 0 gives -1, 49152 gives 16384 / 32768 = 0.5,
// and 65535 gives 32767 / 32768.
TEST(SampleConvert, SixteenBitUnsignedIsCentredOn32768) {
  struct Row {
    std::uint16_t in;
    float out;
  };
  for (const Row& r : {Row{0, -1.0f}, Row{32768, 0.0f}, Row{65535, 0.999969482421875f}, Row{49152, 0.5f}}) {
    EXPECT_EQ(u16_to_f32(r.in), r.out) << r.in;
  }
}

struct MixCase {
  const char* name;
  std::vector<float> in;
  std::uint16_t channels;
  std::vector<float> out;
};

class Mixing : public ::testing::TestWithParam<MixCase> {};

TEST_P(Mixing, OneMeanPerFrame) {
  const auto& c = GetParam();
  // The 9.0 already in out must stay first.
  std::vector<float> out{9.0f};  // appends after what is there
  append_mono(std::span<const float>(c.in), c.channels, out);
  std::vector<float> want{9.0f};
  want.insert(want.end(), c.out.begin(), c.out.end());
  EXPECT_EQ(out, want);
}

const float tiny = std::ldexp(1.0f, -24);

// A partial last frame is still divided by the full channel count, so {0.6} over two channels
// gives 0.3. Zero channels append nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Mixing,
    ::testing::Values(MixCase{"mono", {0.1f, -0.2f}, 1, {0.1f, -0.2f}},
                      MixCase{"stereo", {1.0f, 0.0f, 0.5f, 0.5f}, 2, {0.5f, 0.5f}},
                      MixCase{"short_last_frame_uses_full_count", {1.0f, 1.0f, 0.6f}, 2, {1.0f, 0.3f}},
                      MixCase{"six_channels", {0.6f, 0.6f, 0.6f, 0.0f, 0.0f, 0.0f}, 6, {(0.6f + 0.6f + 0.6f) / 6.0f}},
                      // Summed in float the two tiny values vanish; in double they would not.
                      MixCase{"float_sum", {1.0f, tiny, tiny}, 3, {1.0f / 3.0f}},
                      MixCase{"empty_buffer", {}, 2, {}},
                      MixCase{"zero_channels_appends_nothing", {0.5f, 0.5f}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mixing, IntegerFormatsConvertBeforeAveraging) {
  std::vector<float> out;
  const std::vector<std::int16_t> s{-32768, -32768, 32767, -32767};
  append_mono(std::span<const std::int16_t>(s), 2, out);
  const std::vector<std::uint16_t> u{32768, 32768, 0, 65535};
  append_mono(std::span<const std::uint16_t>(u), 2, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], -1.000030517578125f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  // The last frame mixes -1.0 and 32767 / 32768, each converted before the mean is taken.
  EXPECT_EQ(out[3], (-1.0f + 0.999969482421875f) / 2.0f);
}

TEST(Mixing, NanFromAFloatDeviceStaysInItsFrameOnly) {
  std::vector<float> out;
  const std::vector<float> in{std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.25f, 0.25f};
  append_mono(std::span<const float>(in), 2, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(std::isnan(out[0]));
  // The NaN spoils only its own frame; the next frame still averages to 0.25.
  EXPECT_EQ(out[1], 0.25f);
}

}  // namespace
