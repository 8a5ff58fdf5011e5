// The bytes reply of the recording commands: our writer against a JSON tree.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/json_reply.h"

namespace {

// Uniform random bytes: mostly three-digit values, the costly case.
std::vector<std::uint8_t> sample_input(std::size_t n) {
  // A fixed seed makes the input bytes identical on every run.
  std::mt19937 rng(42);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Builds both inputs once. On the first call it aborts unless the custom writer and nlohmann's
// dump produce identical text for both inputs, so the two benchmarks are timed on equal output.
// Any size other than 64 KiB selects the 2 MiB input.
const std::vector<std::uint8_t>& input(std::size_t n) {
  static std::vector<std::uint8_t> small = sample_input(64 * 1024);
  static std::vector<std::uint8_t> large = sample_input(2 * 1024 * 1024);
  const auto& v = n == small.size() ? small : large;
  static bool checked = false;
  if (!checked) {
    for (const auto* in : {&small, &large}) {
      if (app_lib::encode_bytes_json(*in) != nlohmann::json(*in).dump()) {
        std::cerr << "the two writers disagree\n";
        std::abort();
      }
    }
    checked = true;
  }
  return v;
}

void BM_EncodeBytesJson(benchmark::State& state) {
  const auto& in = input(static_cast<std::size_t>(state.range(0)));
  std::size_t out = 0;
  for (auto _ : state) {
    std::string text = app_lib::encode_bytes_json(in);
    out = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // The throughput counts the output text length from the last iteration, not the input bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out));
}

void BM_NlohmannDump(benchmark::State& state) {
  const auto& in = input(static_cast<std::size_t>(state.range(0)));
  std::size_t out = 0;
  for (auto _ : state) {
    std::string text = nlohmann::json(in).dump();
    out = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out));
}

}  // namespace

BENCHMARK(BM_EncodeBytesJson)->Arg(64 * 1024)->Arg(2 * 1024 * 1024);
BENCHMARK(BM_NlohmannDump)->Arg(64 * 1024)->Arg(2 * 1024 * 1024);

BENCHMARK_MAIN();
