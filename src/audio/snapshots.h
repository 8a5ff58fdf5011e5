// Pieces of the recording handed out while it runs (and after it stopped):
// whole, recent, quiet-point chunks and 16 kHz pulls. Each body is called with
// the recorder lock held and takes the sample lock only to read the list.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/recorder.h"
#include "lib/result.h"
#include "lib/wav_chunk.h"

namespace vernel::audio {

inline constexpr std::uint32_t PULL_TARGET_RATE = 16000;

using WavChunk = app_lib::WavChunk;

vernel::Result<std::vector<std::uint8_t>> recorder_snapshot_wav(Recorder& rec);
vernel::Result<std::vector<std::uint8_t>> recorder_recent_wav(Recorder& rec, std::uint32_t seconds);
vernel::Result<WavChunk> recorder_chunk_wav(Recorder& rec, std::uint64_t since_samples, std::uint32_t max_window_sec);
std::vector<std::uint8_t> recorder_pull_pcm16(Recorder& rec);

}  // namespace vernel::audio
