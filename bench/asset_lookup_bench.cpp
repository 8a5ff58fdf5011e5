// Serving one asset: the key lookup and the brotli decode that every request pays.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "app/assets.h"

namespace {

using vernel::app::embedded_asset_table;

// Picks the first key, in the table's ascending order, that starts with "/assets/main-" and ends
// in ".js". If no key matches, it falls back to the main page so the benchmark still has a key to
// read.
std::string main_script() {
  for (const auto& key : embedded_asset_table().keys()) {
    if (key.rfind("/assets/main-", 0) == 0 && key.size() > 3 && key.compare(key.size() - 3, 3, ".js") == 0) return key;
  }
  return "/index.html";
}

std::string largest_asset() {
  std::string best;
  std::size_t size = 0;
  for (const auto& key : embedded_asset_table().keys()) {
    const auto asset = embedded_asset_table().find(key);
    // The >= lets a later key of equal size win. An empty table yields an empty key, which
    // read_asset then reports as missing.
    if (asset && asset->size >= size) best = key, size = asset->size;
  }
  return best;
}

void read_asset(benchmark::State& state, const std::string& key) {
  const vernel::app::EmbeddedAssetProvider provider(embedded_asset_table());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The provider decompresses on every get, so each iteration pays for both the lookup and a
    // full brotli decode.
    auto data = provider.get(key);
    if (!data) {
      state.SkipWithError(("missing asset " + key).c_str());
      return;
    }
    bytes += data->size();
    benchmark::DoNotOptimize(data->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(key);
}

void BM_MainPage(benchmark::State& state) { read_asset(state, "/index.html"); }
void BM_MainScript(benchmark::State& state) { read_asset(state, main_script()); }
void BM_LargestAsset(benchmark::State& state) { read_asset(state, largest_asset()); }

// Cycles through all keys to time the perfect-hash lookup on its own, with no decompression.
void BM_LookupOnly(benchmark::State& state) {
  const auto keys = embedded_asset_table().keys();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(embedded_asset_table().find(keys[i++ % keys.size()]));
  }
}

}  // namespace

BENCHMARK(BM_MainPage);
BENCHMARK(BM_MainScript);
BENCHMARK(BM_LargestAsset);
BENCHMARK(BM_LookupOnly);

BENCHMARK_MAIN();
