// Encoding a whole take as WAV: the stop of a one-minute recording at 48 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/wav.h"

namespace {

void BM_EncodeWav60s(benchmark::State& state) {
  std::vector<float> samples(60 * 48000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.01f);
  for (auto _ : state) {
    auto wav = vernel::audio::encode_wav(samples, 48000);
    benchmark::DoNotOptimize(wav);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(samples.size()) * 2);
}
BENCHMARK(BM_EncodeWav60s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
