/*
 * Checks encode_wav and sample_to_i16. The output is a 44-byte RIFF header for 16-bit mono PCM
 * followed by one little-endian int16 per input sample, in input order.
 */
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio_test_support.h"

using audio_test::u16_at;
using audio_test::u32_at;
using vernel::audio::encode_wav;
using vernel::audio::sample_to_i16;

namespace {

struct HeaderCase {
  std::size_t samples;
  std::uint32_t rate;
};

class WavHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeader, FieldsFollowTheSampleCountAndRate) {
  const auto [n, rate] = GetParam();
  auto wav = encode_wav(std::vector<float>(n, 0.0f), rate);
  ASSERT_TRUE(wav.ok()) << wav.error();
  const auto& b = *wav;
  // Two bytes per sample: n = 3 gives 50 bytes, the RIFF size at offset 4 is that total minus 8
  // (36 + 6 = 42), and the data size at 40 is 6.
  ASSERT_EQ(b.size(), 44 + 2 * n);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(u32_at(b, 4), 36 + 2 * n);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(u32_at(b, 16), 16u);
  // Format code 1 (PCM) and one channel; the byte rate at 28 is then rate times 2 and the block
  // align 2.
  EXPECT_EQ(u16_at(b, 20), 1);
  EXPECT_EQ(u16_at(b, 22), 1);
  EXPECT_EQ(u32_at(b, 24), rate);
  EXPECT_EQ(u32_at(b, 28), 2 * rate);
  EXPECT_EQ(u16_at(b, 32), 2);
  EXPECT_EQ(u16_at(b, 34), 16);
  EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  EXPECT_EQ(u32_at(b, 40), 2 * n);
}

INSTANTIATE_TEST_SUITE_P(Cases, WavHeader,
                         ::testing::Values(HeaderCase{0, 48000}, HeaderCase{1, 48000}, HeaderCase{3, 44100},
                                           HeaderCase{5, 8000}));

struct SampleCase {
  float in;
  std::int16_t out;
};

class WavSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(WavSample, ClampsScalesInFloatAndTruncates) {
  const auto [in, out] = GetParam();
  // The cases show the rule: clamp to [-1, 1], multiply by 32767, truncate toward zero. So 0.5
  // gives 16383.5 and then 16383, -1.5 gives -32767 (never -32768), NaN gives 0 and infinities
  // clamp.
  EXPECT_EQ(sample_to_i16(in), out);
  auto wav = encode_wav(std::vector<float>{in}, 48000);
  ASSERT_TRUE(wav.ok());
  // The same value must also be what encode_wav writes as the first sample after the header.
  EXPECT_EQ(static_cast<std::int16_t>(u16_at(*wav, 44)), out);
}

// Builds a float from an exact bit pattern, for a case that a decimal literal could not pin down.
float from_bits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavSample,
    ::testing::Values(SampleCase{1.0f, 32767}, SampleCase{1.5f, 32767}, SampleCase{-1.0f, -32767},
                      SampleCase{-1.5f, -32767}, SampleCase{-1.000030517578125f, -32767}, SampleCase{0.5f, 16383},
                      SampleCase{-0.5f, -16383}, SampleCase{0.25f, 8191}, SampleCase{0.00002f, 0},
                      SampleCase{-0.00002f, 0}, SampleCase{0.0f, 0},
                      SampleCase{std::numeric_limits<float>::quiet_NaN(), 0},
                      SampleCase{-std::numeric_limits<float>::quiet_NaN(), 0},
                      SampleCase{std::numeric_limits<float>::infinity(), 32767},
                      SampleCase{-std::numeric_limits<float>::infinity(), -32767},
                      // The product rounds up to 23962 in float; in double it stays below.
                      SampleCase{from_bits(0x3f3b3576), 23962}));

TEST(Wav, SamplesFollowTheHeaderInOrderLittleEndian) {
  auto wav = encode_wav(std::vector<float>{0.5f, -0.5f, 1.0f}, 16000);
  ASSERT_TRUE(wav.ok());
  const std::vector<std::uint8_t> data(wav->begin() + 44, wav->end());
  // 16383 is 0x3FFF, stored FF 3F; -16383 is 0xC001, stored 01 C0; 32767 is 0x7FFF, stored FF 7F.
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0xFF, 0x3F, 0x01, 0xC0, 0xFF, 0x7F}));
}

}  // namespace
