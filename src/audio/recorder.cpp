/*
 * Captures the default input device on a detached thread and appends each callback buffer, mixed
 * to mono floats, to the recording's shared sample list. recorder_start gives the recording a
 * fresh list and three channels, starts the thread and blocks until the thread reports the device
 * rate or an error string. Only after that report does it store the stop sender, which is what
 * marks the recording as running. recorder_stop sends stop and waits a bounded time for the thread
 * to confirm that the stream is closed. It then ends the live-file flusher and encodes a copy of
 * the list as WAV. The thread owns the stream, and the recorder holds only channel ends.
 */
#include "audio/recorder.h"

#include <exception>
#include <iostream>
#include <thread>

#include "audio/sample_convert.h"
#include "audio/wav.h"

namespace vernel::audio {

namespace {

using vernel::platform::DataCallback;
using vernel::platform::SampleFormat;

// The sample lock is held for the whole buffer, so a reader taking the same lock sees either none
// or all of its frames.
template <typename T>
void append_buffer(const SharedSamples& samples, std::uint16_t channels, std::span<const T> data) {
  auto list = samples->lock();
  append_mono(data, channels, *list);
}

// Returns the callback for the format, or none when the format is not taken.
std::optional<DataCallback> callback_for(SampleFormat format, const SharedSamples& samples, std::uint16_t channels) {
  // Each lambda captures the shared pointer by value, so the list stays alive for as long as the
  // stream holds the callback, even after a later start has replaced rec.samples.
  switch (format) {
    case SampleFormat::F32:
      return DataCallback{std::function<void(std::span<const float>)>(
          [samples, channels](std::span<const float> d) { on_input_f32(samples, channels, d); })};
    case SampleFormat::I16:
      return DataCallback{std::function<void(std::span<const std::int16_t>)>(
          [samples, channels](std::span<const std::int16_t> d) { on_input_i16(samples, channels, d); })};
    case SampleFormat::U16:
      return DataCallback{std::function<void(std::span<const std::uint16_t>)>(
          [samples, channels](std::span<const std::uint16_t> d) { on_input_u16(samples, channels, d); })};
    default:
      return std::nullopt;
  }
}

// Each failure path sends its reason on ready and returns without using stop or ack. Those ends
// close when the thread's state is released, so recorder_start receives the string.
void run_capture(CaptureThreadState& st) {
  if (!st.host) {
    st.ready.send(std::string("no input device"));
    return;
  }
  auto device = st.host->default_input_device();
  if (!device) {
    st.ready.send(std::string("no input device"));
    return;
  }
  auto config = device->default_input_config();
  if (!config) {
    st.ready.send(config.error());
    return;
  }
  auto on_data = callback_for(config->format, st.samples, config->channels);
  if (!on_data) {
    st.ready.send("unsupported sample format: " + std::string(vernel::platform::sample_format_name(config->format)));
    return;
  }
  // A frame of no samples cannot be averaged.
  if (config->channels == 0) {
    st.ready.send(std::string("unsupported channel count: 0"));
    return;
  }
  auto stream = device->build_input_stream(*config, std::move(*on_data), on_stream_error);
  if (!stream) {
    st.ready.send(stream.error());
    return;
  }
  // A stream that was built but failed to start is closed here, because nothing else holds it.
  if (auto started = (*stream)->start(); !started) {
    st.ready.send(started.error());
    (*stream)->close();
    return;
  }
  // Refused when the recorder stopped waiting; the stop channel is then closed too.
  st.ready.send(config->sample_rate);
  (void)st.stop.recv();
  (*stream)->close();
  // The ack is sent only after close, so recorder_stop's wait on the ack also covers the closing
  // of the stream.
  st.ack.send(Signal{});
}

}  // namespace

void on_input_f32(const SharedSamples& samples, std::uint16_t channels, std::span<const float> data) {
  append_buffer(samples, channels, data);
}
void on_input_i16(const SharedSamples& samples, std::uint16_t channels, std::span<const std::int16_t> data) {
  append_buffer(samples, channels, data);
}
void on_input_u16(const SharedSamples& samples, std::uint16_t channels, std::span<const std::uint16_t> data) {
  append_buffer(samples, channels, data);
}

void on_stream_error(const std::string& message) {
  std::cerr << "[audio] input stream error: " << message << std::endl;
}

void capture_thread_main(CaptureThreadState state) {
  // A fault in the audio layer ends this thread only; the recorder then sees
  // its ends of the channels closed.
  try {
    // The state is passed by reference, so every channel end lives until this function returns,
    // including when an exception is thrown.
    run_capture(state);
  } catch (const std::exception& e) {
    std::cerr << "[audio] capture thread failed: " << e.what() << std::endl;
  }
}

// Running is judged only by the presence of rec.stop, which is set just after a successful ready
// report.
vernel::Result<void> recorder_start(Recorder& rec, std::optional<std::filesystem::path> live_path) {
  if (rec.stop) return vernel::err("already recording");

  // Each start gets a list of its own: a stream of an earlier start that is
  // still open keeps appending to the old list, never to this recording.
  rec.samples = make_shared_samples();
  // pull_pos indexes the new, empty list, so it must return to zero together with it.
  rec.pull_pos = 0;

  auto [stop_tx, stop_rx] = make_channel<Signal>();
  auto [ready_tx, ready_rx] = make_channel<ReadyMessage>();
  auto [ack_tx, ack_rx] = make_channel<Signal>();

  std::thread(capture_thread_main,
              CaptureThreadState{std::move(ready_tx), std::move(stop_rx), std::move(ack_tx), rec.samples, rec.host})
      .detach();

  // A failed start still leaves the new, empty list in rec.samples. On these returns the local
  // stop_tx and ack_rx are dropped.
  auto got = ready_rx.recv_timeout(CAPTURE_READY_TIMEOUT_SEC);
  if (got.status == RecvStatus::TimedOut) return vernel::err("timed out waiting on channel");
  // Disconnected means the thread ended without reporting, for example through an exception caught
  // in capture_thread_main.
  if (got.status == RecvStatus::Disconnected) return vernel::err("channel is empty and sending half is closed");
  if (auto* text = std::get_if<std::string>(&*got.value)) return vernel::err(*text);

  rec.sample_rate = std::get<std::uint32_t>(*got.value);
  rec.stop = std::move(stop_tx);
  rec.capture_ack = std::move(ack_rx);
  // A failed live setup leaves rec.live empty, but the recording still counts as started.
  if (live_path) rec.live = live_flush_setup(*live_path, rec.sample_rate, rec.samples);
  return {};
}

vernel::Result<std::vector<std::uint8_t>> recorder_stop(Recorder& rec) {
  if (!rec.stop) return vernel::err("not recording");
  // The stop and ack ends are moved out first, so rec reads as not recording even if a later step
  // blocks.
  Sender<Signal> stop = std::move(*rec.stop);
  rec.stop.reset();
  std::optional<Receiver<Signal>> ack = std::move(rec.capture_ack);
  rec.capture_ack.reset();

  stop.send(Signal{});
  // After the timeout the stop goes ahead anyway, and the copy below may then miss the last
  // buffers.
  if (ack) (void)ack->recv_timeout(CAPTURE_ACK_TIMEOUT_SEC);
  ack.reset();

  if (rec.live) {
    LiveFlush live = std::move(*rec.live);
    rec.live.reset();
    live_flush_stop(std::move(live));
  }

  // The copy is taken under the lock and encoded outside it, so callbacks are not held up during
  // encoding. The list itself stays in rec.samples for snapshots after the stop.
  SampleList copy;
  {
    auto list = rec.samples->lock();
    copy = *list;
  }
  return encode_wav(copy, rec.sample_rate);
}

}  // namespace vernel::audio
