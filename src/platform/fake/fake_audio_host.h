// An audio host in memory for tests: scripted devices that can be slow, fail
// at each step, and deliver buffers of 32-bit float, 16-bit signed or 16-bit
// unsigned samples with any channel count.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/audio_capture.h"

namespace vernel::platform {

using FakeBuffer = std::variant<std::vector<float>, std::vector<std::int16_t>, std::vector<std::uint16_t>>;

// How one device behaves, from its lookup to the close of its stream.
struct FakeAudioBehaviour {
  bool has_device = true;
  StreamConfig config{1, 48000, SampleFormat::F32};
  std::optional<std::string> config_error;
  std::optional<std::string> build_error;
  std::optional<std::string> start_error;
  bool throw_in_config = false;  // a fault inside the audio layer
  std::chrono::milliseconds device_delay{0};
  std::chrono::milliseconds config_delay{0};
  std::chrono::milliseconds build_delay{0};
  std::chrono::milliseconds start_delay{0};
  std::chrono::milliseconds close_delay{0};
  // Delivered from inside start(), after the stream runs and before start returns.
  std::optional<FakeBuffer> on_start;
};

class FakeStream {
 public:
  FakeStream(StreamConfig config, DataCallback on_data, ErrorCallback on_error, FakeAudioBehaviour behaviour,
             std::shared_ptr<class FakeAudioHost> host);

  // Hands one buffer to the data callback, on the caller's thread, when the
  // stream runs and the buffer's type fits; false otherwise.
  bool deliver(const FakeBuffer& buffer);
  void raise_error(const std::string& message);

  bool started() const;
  bool closed() const;
  const StreamConfig& config() const { return config_; }

  // Used by the stream handle given to the recorder.
  vernel::Result<void> start();
  void close();

 private:
  bool deliver_locked(const FakeBuffer& buffer);

  const StreamConfig config_;
  const DataCallback on_data_;
  const ErrorCallback on_error_;
  const FakeAudioBehaviour behaviour_;
  const std::weak_ptr<FakeAudioHost> host_;  // the host lists its streams
  mutable std::mutex mu_;  // held while a callback runs
  bool started_ = false;
  bool closed_ = false;
};

// Make it with std::make_shared: its devices and streams keep it alive.
class FakeAudioHost : public AudioHost, public std::enable_shared_from_this<FakeAudioHost> {
 public:
  // The behaviour of every device once the queue of one-off behaviours is empty.
  void set_behaviour(FakeAudioBehaviour behaviour);
  // The behaviour of the next device looked up, once.
  void push_behaviour(FakeAudioBehaviour behaviour);

  std::unique_ptr<InputDevice> default_input_device() override;

  // Every stream built so far, in order.
  std::vector<std::shared_ptr<FakeStream>> streams();
  // The stream of this index once it has started, or null after `limit`.
  std::shared_ptr<FakeStream> wait_started(std::size_t index, std::chrono::milliseconds limit);
  // The stream of this index once it has closed, or null after `limit`.
  std::shared_ptr<FakeStream> wait_closed(std::size_t index, std::chrono::milliseconds limit);
  // Delivers to the newest running stream; false when there is none.
  bool deliver(const FakeBuffer& buffer);

  int devices_looked_up();

  // Called by the fake devices.
  void add_stream(std::shared_ptr<FakeStream> stream);
  void notify();

 private:
  template <typename Pred>
  std::shared_ptr<FakeStream> wait_for(std::size_t index, std::chrono::milliseconds limit, Pred pred);

  std::mutex mu_;
  std::condition_variable cv_;
  FakeAudioBehaviour behaviour_;
  std::deque<FakeAudioBehaviour> queued_;
  std::vector<std::shared_ptr<FakeStream>> streams_;
  int lookups_ = 0;
};

}  // namespace vernel::platform
