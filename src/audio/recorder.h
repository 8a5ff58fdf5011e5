// The recorder slot of the managed state.
#pragma once

#include <cstdint>

namespace vernel::audio {

inline constexpr std::uint32_t DEFAULT_SAMPLE_RATE = 48000;

struct Recorder {
  std::uint64_t pull_position = 0;
  std::uint32_t sample_rate = DEFAULT_SAMPLE_RATE;
};

}  // namespace vernel::audio
