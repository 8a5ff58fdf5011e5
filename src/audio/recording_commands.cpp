/*
 * Gives the dispatcher thin command bodies, most of which hold the recorder lock for the whole
 * call and forward to a recorder or snapshot function. start_recording first prepares the
 * live-file path. It starts the tick thread only after the lock is released.
 */
#include "audio/recording_commands.h"

#include <filesystem>
#include <system_error>

#include "audio/quiet_point.h"

namespace vernel::audio {

vernel::Result<void> start_recording(app_lib::AppState& state, shell::AppHandle& app, bool streaming) {
  std::optional<std::filesystem::path> live_path;
  // The directory error is ignored, and the path is set anyway. If the directory is missing, the
  // live setup fails and reports it, and the recording runs without a live file.
  if (auto dir = app.app_data_dir()) {
    const auto pending = *dir / "pending";
    std::error_code ec;
    std::filesystem::create_directories(pending, ec);
    live_path = pending / "recording.live";
  }
  {
    auto rec = state.recorder.lock();
    if (auto started = recorder_start(*rec, std::move(live_path)); !started) return started;
  }
  start_tick_thread(state, app, streaming);
  return {};
}

vernel::Result<std::vector<std::uint8_t>> stop_recording(app_lib::AppState& state) {
  auto rec = state.recorder.lock();
  return recorder_stop(*rec);
}

bool is_recording(app_lib::AppState& state) { return state.recorder.lock()->stop.has_value(); }

vernel::Result<std::vector<std::uint8_t>> snapshot_recording(app_lib::AppState& state) {
  auto rec = state.recorder.lock();
  return recorder_snapshot_wav(*rec);
}

vernel::Result<std::vector<std::uint8_t>> snapshot_recent(app_lib::AppState& state, std::uint32_t seconds) {
  auto rec = state.recorder.lock();
  return recorder_recent_wav(*rec, seconds);
}

vernel::Result<WavChunk> snapshot_chunk_wav(app_lib::AppState& state, std::uint64_t since_samples,
                                            std::optional<std::uint32_t> max_window_sec) {
  auto rec = state.recorder.lock();
  return recorder_chunk_wav(*rec, since_samples, max_window_sec.value_or(DEFAULT_MAX_WINDOW_SEC));
}

std::vector<std::uint8_t> pull_pcm16_chunk(app_lib::AppState& state) {
  auto rec = state.recorder.lock();
  return recorder_pull_pcm16(*rec);
}

// The WAV from recorder_stop is dropped. Its flusher stop deletes the live file. A stopped
// recorder is left untouched.
void discard_recording_for_quit(app_lib::AppState& state) {
  auto rec = state.recorder.lock();
  if (rec->stop) (void)recorder_stop(*rec);
}

}  // namespace vernel::audio
