// Bodies of the recording commands, called by the dispatcher with the managed
// state and the application handle.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/snapshots.h"
#include "audio/tick.h"  // set_preview_tick_sec
#include "lib/app_state.h"
#include "lib/result.h"
#include "shell/app.h"

namespace vernel::audio {

vernel::Result<void> start_recording(app_lib::AppState& state, shell::AppHandle& app, bool streaming);
vernel::Result<std::vector<std::uint8_t>> stop_recording(app_lib::AppState& state);
bool is_recording(app_lib::AppState& state);

vernel::Result<std::vector<std::uint8_t>> snapshot_recording(app_lib::AppState& state);
vernel::Result<std::vector<std::uint8_t>> snapshot_recent(app_lib::AppState& state, std::uint32_t seconds);
// `max_window_sec` none: DEFAULT_MAX_WINDOW_SEC.
vernel::Result<WavChunk> snapshot_chunk_wav(app_lib::AppState& state, std::uint64_t since_samples,
                                            std::optional<std::uint32_t> max_window_sec);
std::vector<std::uint8_t> pull_pcm16_chunk(app_lib::AppState& state);

// The tray's quit: stops a running recording and drops its audio and live file.
void discard_recording_for_quit(app_lib::AppState& state);

}  // namespace vernel::audio
