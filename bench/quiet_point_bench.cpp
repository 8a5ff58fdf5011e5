// The quiet-point search of a preview chunk at 48 kHz with the default 8 s
// window; it runs under the sample lock, so the audio callback waits for it.
// Target: well under 1 ms a call, also when no quiet point exists.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/quiet_point.h"

namespace {

constexpr std::uint32_t RATE = 48000;

// Ten seconds of a loud tone: every one of the 210 candidate windows is tried.
std::vector<float> loud() {
  std::vector<float> s(10 * RATE);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
  return s;
}

void BM_QuietPointNoQuiet(benchmark::State& state) {
  const auto samples = loud();
  for (auto _ : state) {
    auto plan = vernel::audio::plan_chunk(samples, 0, RATE, vernel::audio::DEFAULT_MAX_WINDOW_SEC);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_QuietPointNoQuiet)->Unit(benchmark::kMicrosecond);

// A pause four seconds from the end: half the windows, then the widening.
void BM_QuietPointPauseMidWindow(benchmark::State& state) {
  auto samples = loud();
  for (std::size_t i = 6 * RATE; i < 6 * RATE + RATE / 2; ++i) samples[i] = 0.0f;
  for (auto _ : state) {
    auto plan = vernel::audio::plan_chunk(samples, 0, RATE, vernel::audio::DEFAULT_MAX_WINDOW_SEC);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_QuietPointPauseMidWindow)->Unit(benchmark::kMicrosecond);

// All silent: the first window is quiet, the widening walks back 8 s in blocks.
void BM_QuietPointSilent(benchmark::State& state) {
  const std::vector<float> samples(10 * RATE, 0.0f);
  for (auto _ : state) {
    auto plan = vernel::audio::plan_chunk(samples, 0, RATE, vernel::audio::DEFAULT_MAX_WINDOW_SEC);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_QuietPointSilent)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
