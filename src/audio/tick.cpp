/*
 * Runs one detached tick thread per started recording, which emits its event at a fixed interval
 * while the recorder holds a stop sender. Also stores the clamped preview interval that
 * non-streaming recordings read when they start.
 */
#include "audio/tick.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace vernel::audio {

void set_preview_tick_sec(app_lib::AppState& state, std::uint64_t tick_sec) {
  // A value of 0 becomes 1 and a value of 30 becomes 10.
  const std::uint64_t clamped = std::clamp(tick_sec, PREVIEW_TICK_SEC_MIN, PREVIEW_TICK_SEC_MAX);
  *state.preview_tick_sec.lock() = clamped;
  std::cerr << "[preview] tick interval set to " << clamped << " s" << std::endl;
}

void start_tick_thread(app_lib::AppState& state, shell::AppHandle& app, bool streaming) {
  std::chrono::nanoseconds interval;
  std::string event;
  if (streaming) {
    interval = STREAM_PULL_INTERVAL_MS;
    event = "stream-pull-tick";
  } else {
    // The interval is read only here, so a later change applies from the next recording on.
    interval = std::chrono::seconds(*state.preview_tick_sec.lock());
    event = "snapshot-tick";
  }
  std::thread(recording_tick_loop, std::ref(app), interval, std::move(event)).detach();
}

void recording_tick_loop(shell::AppHandle& app, std::chrono::nanoseconds interval, std::string event) {
  // The first event comes a full interval after the start. A stop is noticed only at the next
  // wake-up.
  for (;;) {
    std::this_thread::sleep_for(interval);
    auto state = app.state<app_lib::AppState>();
    // Without the managed state the loop ends.
    if (!state) return;
    const bool running = state->recorder.lock()->stop.has_value();
    if (!running) return;
    app.emit(event, nullptr);
  }
}

}  // namespace vernel::audio
