// The recording tick thread, which paces the front end's previews, and the
// preview interval setting.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "lib/app_state.h"
#include "shell/app.h"

namespace vernel::audio {

inline constexpr std::uint64_t PREVIEW_TICK_SEC_MIN = 1;
inline constexpr std::uint64_t PREVIEW_TICK_SEC_MAX = 10;
inline constexpr std::chrono::milliseconds STREAM_PULL_INTERVAL_MS{100};

void set_preview_tick_sec(app_lib::AppState& state, std::uint64_t tick_sec);

// Called after a successful start, without the recorder lock held.
void start_tick_thread(app_lib::AppState& state, shell::AppHandle& app, bool streaming);

// Sleeps, checks that a recording still runs, emits; ends at the first check
// that finds none.
void recording_tick_loop(shell::AppHandle& app, std::chrono::nanoseconds interval, std::string event);

}  // namespace vernel::audio
