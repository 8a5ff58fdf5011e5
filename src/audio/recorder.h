// The recorder slot of the managed state: capture of the default microphone
// into one shared, growing list of mono samples, handed back as a WAV file at
// the stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/channel.h"
#include "audio/live_file.h"
#include "audio/samples.h"
#include "lib/result.h"
#include "platform/audio_capture.h"

namespace vernel::audio {

inline constexpr std::uint32_t DEFAULT_SAMPLE_RATE = 48000;
inline constexpr std::chrono::seconds CAPTURE_READY_TIMEOUT_SEC{3};
inline constexpr std::chrono::seconds CAPTURE_ACK_TIMEOUT_SEC{2};

// What the capture thread reports once: the device's rate, or why it failed.
using ReadyMessage = std::variant<std::uint32_t, std::string>;

struct Recorder {
  std::optional<Sender<Signal>> stop;           // present exactly while a recording runs
  std::optional<Receiver<Signal>> capture_ack;  // the capture thread has closed its stream
  std::optional<LiveFlush> live;
  SharedSamples samples = make_shared_samples();
  std::uint64_t pull_pos = 0;
  std::uint32_t sample_rate = DEFAULT_SAMPLE_RATE;
  // Where the capture thread finds the default input device; none: no device.
  std::shared_ptr<vernel::platform::AudioHost> host;
};

// Handed to each capture thread and released when it ends.
struct CaptureThreadState {
  Sender<ReadyMessage> ready;
  Receiver<Signal> stop;
  Sender<Signal> ack;
  SharedSamples samples;
  std::shared_ptr<vernel::platform::AudioHost> host;
};

// Both are called with the recorder lock held.
vernel::Result<void> recorder_start(Recorder& rec, std::optional<std::filesystem::path> live_path);
vernel::Result<std::vector<std::uint8_t>> recorder_stop(Recorder& rec);

void capture_thread_main(CaptureThreadState state);

// The input data callbacks (on the audio library's thread) and its error callback.
void on_input_f32(const SharedSamples& samples, std::uint16_t channels, std::span<const float> data);
void on_input_i16(const SharedSamples& samples, std::uint16_t channels, std::span<const std::int16_t> data);
void on_input_u16(const SharedSamples& samples, std::uint16_t channels, std::span<const std::uint16_t> data);
void on_stream_error(const std::string& message);

}  // namespace vernel::audio
