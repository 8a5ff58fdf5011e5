// Where a preview chunk ends: at the middle of the last quiet stretch near the
// end of the new audio, or at the end when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vernel::audio {

inline constexpr std::uint32_t MIN_CHUNK_SECONDS = 6;
inline constexpr std::uint32_t DEFAULT_MAX_WINDOW_SEC = 8;
inline constexpr std::uint32_t QUIET_WINDOW_MS = 150;
inline constexpr std::uint32_t QUIET_STEP_MS = 10;
inline constexpr float QUIET_RMS_THRESHOLD = 0.01f;

inline constexpr float CHUNK_SCORE_QUIET = 1.0f;
inline constexpr float CHUNK_SCORE_END = 0.5f;
inline constexpr float CHUNK_SCORE_NONE = 0.0f;

struct ChunkPlan {
  std::size_t begin;   // the chunk is samples [begin, end)
  std::size_t end;
  std::uint64_t next;  // where the following chunk starts
  float score;
};

// Root mean square below the threshold, summed in sample order in float.
bool is_quiet(std::span<const float> stretch);

ChunkPlan plan_chunk(std::span<const float> samples, std::uint64_t since_samples, std::uint32_t rate,
                     std::uint32_t max_window_sec);

}  // namespace vernel::audio
