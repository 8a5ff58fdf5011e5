// 16-bit mono PCM WAV files, the one form in which recordings leave the recorder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/result.h"

namespace vernel::audio {

inline constexpr std::size_t WAV_HEADER_BYTES = 44;
// The length fields are 32 bits wide: 36 + 2n must fit.
inline constexpr std::uint64_t WAV_MAX_SAMPLES = (0xFFFFFFFFull - 36) / 2;

// Clamp to [-1, 1], scale by 32767 in float, truncate toward zero; NaN gives 0.
inline std::int16_t sample_to_i16(float s) {
  if (!(s == s)) return 0;
  const float c = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
  const float scaled = c * 32767.0f;
  return static_cast<std::int16_t>(scaled);
}

inline void put_i16_le(std::uint8_t* out, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  out[0] = static_cast<std::uint8_t>(u & 0xFF);
  out[1] = static_cast<std::uint8_t>(u >> 8);
}

// Writes samples as 16-bit little-endian integers at `out` (2 bytes each).
void put_samples_i16_le(std::uint8_t* out, std::span<const float> samples);

vernel::Result<std::vector<std::uint8_t>> encode_wav(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace vernel::audio
