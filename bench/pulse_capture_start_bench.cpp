// From asking for the default source to the first captured buffer, on the
// PulseAudio server of the environment (source tests/env/pulse.sh && start_pulse).
// This is what a dictation waits for before its first sample exists.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/linux/pulse_audio_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using vernel::platform::DataCallback;
using vernel::platform::SampleFormat;

// Each iteration times the whole path from asking for the default source, through opening and
// starting a stream, to the first delivered buffer. With manual time, only the span passed to
// SetIterationTime counts, so closing the stream is excluded.
void BM_PulseStartToFirstBuffer(benchmark::State& state) {
  auto host = vernel::platform::make_pulse_audio_host();
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    bool got = false;
    // mark runs on the audio callback's thread. It sets got under the mutex, so the wait below
    // cannot miss the notification.
    auto mark = [&] {
      std::lock_guard<std::mutex> l(mu);
      got = true;
      cv.notify_all();
    };
    const auto t0 = Clock::now();
    auto device = host->default_input_device();
    if (!device) {
      state.SkipWithError("no default source: start the sound server first");
      return;
    }
    auto config = device->default_input_config();
    if (!config) {
      state.SkipWithError(config.error().c_str());
      return;
    }
    // The callback alternative must match the config's sample format, so either the float or the
    // int16 span form is chosen; both only call mark.
    DataCallback cb = config->format == SampleFormat::F32
                          ? DataCallback{std::function<void(std::span<const float>)>([&](auto) { mark(); })}
                          : DataCallback{std::function<void(std::span<const std::int16_t>)>([&](auto) { mark(); })};
    // Stream errors go to a callback that ignores them.
    auto stream = device->build_input_stream(*config, cb, [](const std::string&) {});
    if (!stream || !(*stream)->start()) {
      state.SkipWithError("the stream did not start");
      return;
    }
    {
      std::unique_lock<std::mutex> l(mu);
      // Waits at most 3 s. The predicate also covers spurious wakeups and a buffer that arrived
      // before the wait began.
      if (!cv.wait_for(l, std::chrono::seconds(3), [&] { return got; })) {
        state.SkipWithError("no buffer within 3 s");
        return;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    (*stream)->close();
  }
}
BENCHMARK(BM_PulseStartToFirstBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
