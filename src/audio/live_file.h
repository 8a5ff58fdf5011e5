// The live recording file "pending/recording.live": the samples so far, copied
// every few seconds, so that a recording outlives a crash.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "audio/channel.h"
#include "audio/samples.h"
#include "lib/result.h"

namespace vernel::audio {

inline constexpr std::chrono::seconds LIVE_FLUSH_INTERVAL_SEC{5};
inline constexpr std::chrono::seconds LIVE_DONE_TIMEOUT_SEC{5};
inline constexpr std::size_t LIVE_FLUSH_BUFFER_BYTES = 8192;
inline constexpr std::uint32_t LIVE_RATE_MIN = 8000;
inline constexpr std::uint32_t LIVE_RATE_MAX = 192000;
inline constexpr std::size_t LIVE_HEADER_BYTES = 12;

// The recorder's handle on a running flusher.
struct LiveFlush {
  Sender<Signal> stop;
  Receiver<Signal> done;
  std::filesystem::path path;
};

// Creates (or empties) the file, writes its header and starts the flusher.
// On failure writes "[audio] live flush setup failed: ..." and gives none.
// `interval` is the pause between batches; tests shorten it.
std::optional<LiveFlush> live_flush_setup(const std::filesystem::path& path, std::uint32_t sample_rate,
                                          SharedSamples samples,
                                          std::chrono::milliseconds interval = LIVE_FLUSH_INTERVAL_SEC);

// Signals the flusher, waits for it at most LIVE_DONE_TIMEOUT_SEC, deletes the file.
void live_flush_stop(LiveFlush live);

// A live file (possibly left by a crash) as the bytes of a WAV file.
vernel::Result<std::vector<std::uint8_t>> read_live_file(const std::filesystem::path& path);

}  // namespace vernel::audio
