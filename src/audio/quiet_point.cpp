#include "audio/quiet_point.h"

#include <algorithm>
#include <cmath>

namespace vernel::audio {

namespace {

std::uint64_t sub_sat(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

bool quiet_sum(float sum_of_squares, std::size_t count) {
  return std::sqrt(sum_of_squares / static_cast<float>(count)) < QUIET_RMS_THRESHOLD;
}

// Stretches are summed several at a time: each sum still runs in sample order
// on its own, but eight independent sums in registers keep the adder busy
// instead of waiting on one chain. Unused lanes repeat the first stretch.
constexpr std::size_t BATCH = 8;

void sums_of_squares(const float* data, const std::size_t* starts, std::size_t count, std::size_t len, float* out) {
  const float* p[BATCH];
  for (std::size_t l = 0; l < BATCH; ++l) p[l] = data + starts[l < count ? l : 0];
  float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, a4 = 0.0f, a5 = 0.0f, a6 = 0.0f, a7 = 0.0f;
  for (std::size_t j = 0; j < len; ++j) {
    const float v0 = p[0][j], v1 = p[1][j], v2 = p[2][j], v3 = p[3][j];
    const float v4 = p[4][j], v5 = p[5][j], v6 = p[6][j], v7 = p[7][j];
    a0 += v0 * v0;
    a1 += v1 * v1;
    a2 += v2 * v2;
    a3 += v3 * v3;
    a4 += v4 * v4;
    a5 += v5 * v5;
    a6 += v6 * v6;
    a7 += v7 * v7;
  }
  const float all[BATCH] = {a0, a1, a2, a3, a4, a5, a6, a7};
  for (std::size_t l = 0; l < count; ++l) out[l] = all[l];
}

// The first quiet stretch among `count`, in order, or `count`.
std::size_t first_quiet(const float* data, const std::size_t* starts, std::size_t count, std::size_t len) {
  float sums[BATCH];
  sums_of_squares(data, starts, count, len, sums);
  for (std::size_t l = 0; l < count; ++l) {
    if (quiet_sum(sums[l], len)) return l;
  }
  return count;
}

// The first stretch among `count` that is not quiet, in order, or `count`.
std::size_t first_loud(const float* data, const std::size_t* starts, std::size_t count, std::size_t len) {
  float sums[BATCH];
  sums_of_squares(data, starts, count, len, sums);
  for (std::size_t l = 0; l < count; ++l) {
    if (!quiet_sum(sums[l], len)) return l;
  }
  return count;
}

// Moves `start` down by `step` while start > limit and the block below it is quiet.
std::uint64_t widen_down(const float* data, std::uint64_t start, std::uint64_t limit, std::uint64_t step) {
  for (;;) {
    std::size_t starts[BATCH];
    std::size_t count = 0;
    for (std::uint64_t s = start; count < BATCH && s > limit; s -= step) starts[count++] = static_cast<std::size_t>(s - step);
    if (count == 0) return start;
    const std::size_t hit = first_loud(data, starts, count, static_cast<std::size_t>(step));
    start -= step * hit;
    if (hit < count) return start;
  }
}

// Moves `end` up by `step` while end + step <= n and the block above it is quiet.
std::uint64_t widen_up(const float* data, std::uint64_t end, std::uint64_t n, std::uint64_t step) {
  for (;;) {
    std::size_t starts[BATCH];
    std::size_t count = 0;
    for (std::uint64_t e = end; count < BATCH && e + step <= n; e += step) starts[count++] = static_cast<std::size_t>(e);
    if (count == 0) return end;
    const std::size_t hit = first_loud(data, starts, count, static_cast<std::size_t>(step));
    end += step * hit;
    if (hit < count) return end;
  }
}

}  // namespace

bool is_quiet(std::span<const float> stretch) {
  float sum = 0.0f;
  for (float v : stretch) sum += v * v;
  return quiet_sum(sum, stretch.size());
}

ChunkPlan plan_chunk(std::span<const float> samples, std::uint64_t since_samples, std::uint32_t rate,
                     std::uint32_t max_window_sec) {
  const std::uint64_t n = samples.size();
  const std::uint64_t r = rate;
  const std::uint64_t since = std::min(since_samples, n);
  if (n - since < MIN_CHUNK_SECONDS * r) {
    return {static_cast<std::size_t>(since), static_cast<std::size_t>(since), since, CHUNK_SCORE_NONE};
  }
  const std::uint64_t floor = std::max(since, sub_sat(n, static_cast<std::uint64_t>(max_window_sec) * r));
  const std::uint64_t win = std::max<std::uint64_t>(r * QUIET_WINDOW_MS / 1000, 1);
  const std::uint64_t step = std::max<std::uint64_t>(r * QUIET_STEP_MS / 1000, 1);
  const std::uint64_t hop = std::max<std::uint64_t>(win / 4, 1);
  const float* data = samples.data();

  if (floor + win < n) {
    std::uint64_t c = n - win;
    bool more = true;
    while (more) {
      std::size_t starts[BATCH];
      std::size_t count = 0;
      while (more && count < BATCH) {
        starts[count++] = static_cast<std::size_t>(c);
        if (c >= floor + hop) {
          c -= hop;
        } else {
          more = false;
        }
      }
      const std::size_t hit = first_quiet(data, starts, count, static_cast<std::size_t>(win));
      if (hit == count) continue;

      const std::uint64_t start = widen_down(data, starts[hit], floor + step, step);
      const std::uint64_t end = widen_up(data, starts[hit] + win, n, step);
      const std::uint64_t cut = start + (end - start) / 2;
      return {static_cast<std::size_t>(since), static_cast<std::size_t>(cut), std::max(since, sub_sat(cut, r)),
              CHUNK_SCORE_QUIET};
    }
  }
  return {static_cast<std::size_t>(since), static_cast<std::size_t>(n), std::max(since, sub_sat(n, r / 2)),
          CHUNK_SCORE_END};
}

}  // namespace vernel::audio
