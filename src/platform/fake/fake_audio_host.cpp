/*
 * Test doubles for the audio capture interface. FakeAudioHost hands out devices built from a
 * queued or standing FakeAudioBehaviour, and each device records the streams it builds with the
 * host. Tests drive those streams by delivering buffers and raising errors, then wait on the
 * host's condition variable for a stream to start or close. Each FakeStream guards its flags with
 * its own mutex and notifies the host after starting or closing. Streams hold the host weakly,
 * while devices hold it strongly; the behaviour's delays and errors let tests simulate slow or
 * failing devices.
 */
#include "platform/fake/fake_audio_host.h"

#include <stdexcept>
#include <thread>

namespace vernel::platform {

namespace {

template <typename T, typename Fn>
bool call_if(const DataCallback& cb, const std::vector<T>& data) {
  // Returns false when the variant holds another alternative or an empty function, so a buffer of
  // the wrong sample type is dropped and reported as not delivered.
  const auto* fn = std::get_if<Fn>(&cb);
  if (!fn || !*fn) return false;
  (*fn)(std::span<const T>(data.data(), data.size()));
  return true;
}

class FakeStreamHandle : public InputStream {
 public:
  explicit FakeStreamHandle(std::shared_ptr<FakeStream> s) : s_(std::move(s)) {}
  // Dropping the handle closes the stream, but the FakeStream stays reachable through the host's
  // list.
  ~FakeStreamHandle() override { s_->close(); }
  vernel::Result<void> start() override { return s_->start(); }
  void close() override { s_->close(); }

 private:
  std::shared_ptr<FakeStream> s_;
};

class FakeDevice : public InputDevice {
 public:
  FakeDevice(FakeAudioBehaviour b, std::shared_ptr<FakeAudioHost> host) : b_(std::move(b)), host_(std::move(host)) {}

  vernel::Result<StreamConfig> default_input_config() override {
    std::this_thread::sleep_for(b_.config_delay);
    // Throws instead of returning an error, so tests can check how callers cope with an exception
    // from the audio layer.
    if (b_.throw_in_config) throw std::runtime_error("fake audio layer fault");
    if (b_.config_error) return vernel::err(*b_.config_error);
    return b_.config;
  }

  vernel::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                                  ErrorCallback on_error) override {
    std::this_thread::sleep_for(b_.build_delay);
    if (b_.build_error) return vernel::err(*b_.build_error);
    auto s = std::make_shared<FakeStream>(config, std::move(on_data), std::move(on_error), b_, host_);
    // Registered before the handle is returned, so wait_started and wait_closed can find it by its
    // index in build order.
    host_->add_stream(s);
    return std::unique_ptr<InputStream>(std::make_unique<FakeStreamHandle>(s));
  }

 private:
  FakeAudioBehaviour b_;
  std::shared_ptr<FakeAudioHost> host_;
};

}  // namespace

FakeStream::FakeStream(StreamConfig config, DataCallback on_data, ErrorCallback on_error, FakeAudioBehaviour behaviour,
                       std::shared_ptr<FakeAudioHost> host)
    : config_(config),
      on_data_(std::move(on_data)),
      on_error_(std::move(on_error)),
      behaviour_(std::move(behaviour)),
      host_(std::move(host)) {}

bool FakeStream::deliver_locked(const FakeBuffer& buffer) {
  // Buffers that arrive before start or after close are refused.
  if (!started_ || closed_) return false;
  return std::visit(
      [&](const auto& data) {
        using T = typename std::decay_t<decltype(data)>::value_type;
        // Picks the callback alternative whose element type matches the buffer's.
        return call_if<T, std::function<void(std::span<const T>)>>(on_data_, data);
      },
      buffer);
}

bool FakeStream::deliver(const FakeBuffer& buffer) {
  std::lock_guard<std::mutex> l(mu_);
  return deliver_locked(buffer);
}

void FakeStream::raise_error(const std::string& message) {
  std::lock_guard<std::mutex> l(mu_);
  // The error callback runs while the stream's lock is held, just as the data callback does.
  if (started_ && !closed_ && on_error_) on_error_(message);
}

bool FakeStream::started() const {
  std::lock_guard<std::mutex> l(mu_);
  return started_;
}

bool FakeStream::closed() const {
  std::lock_guard<std::mutex> l(mu_);
  return closed_;
}

vernel::Result<void> FakeStream::start() {
  std::this_thread::sleep_for(behaviour_.start_delay);
  // A start error leaves the stream unstarted and sends no notification.
  if (behaviour_.start_error) return vernel::err(*behaviour_.start_error);
  {
    std::lock_guard<std::mutex> l(mu_);
    started_ = true;
    // The optional first buffer goes out in the same locked section that marks the stream started,
    // so no other delivery can come before it.
    if (behaviour_.on_start) deliver_locked(*behaviour_.on_start);
  }
  if (auto host = host_.lock()) host->notify();
  return {};
}

void FakeStream::close() {
  {
    std::lock_guard<std::mutex> l(mu_);
    // A second close returns at once. The lock is released during the delay, so deliveries can
    // still reach the open stream.
    if (closed_) return;
  }
  // Buffers may still arrive while a slow close is under way.
  std::this_thread::sleep_for(behaviour_.close_delay);
  {
    std::lock_guard<std::mutex> l(mu_);
    closed_ = true;
  }
  // If the host is gone, lock() yields null and nothing is notified.
  if (auto host = host_.lock()) host->notify();
}

void FakeAudioHost::set_behaviour(FakeAudioBehaviour behaviour) {
  std::lock_guard<std::mutex> l(mu_);
  behaviour_ = std::move(behaviour);
}

void FakeAudioHost::push_behaviour(FakeAudioBehaviour behaviour) {
  std::lock_guard<std::mutex> l(mu_);
  queued_.push_back(std::move(behaviour));
}

std::unique_ptr<InputDevice> FakeAudioHost::default_input_device() {
  FakeAudioBehaviour b;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Counted even when no device is returned.
    ++lookups_;
    // Queued behaviours are used once each, oldest first; when none are left, the standing
    // behaviour is copied.
    if (!queued_.empty()) {
      b = std::move(queued_.front());
      queued_.pop_front();
    } else {
      b = behaviour_;
    }
  }
  std::this_thread::sleep_for(b.device_delay);
  if (!b.has_device) return nullptr;
  // shared_from_this requires the host to be owned by a shared_ptr.
  return std::make_unique<FakeDevice>(std::move(b), shared_from_this());
}

std::vector<std::shared_ptr<FakeStream>> FakeAudioHost::streams() {
  std::lock_guard<std::mutex> l(mu_);
  return streams_;
}

template <typename Pred>
std::shared_ptr<FakeStream> FakeAudioHost::wait_for(std::size_t index, std::chrono::milliseconds limit, Pred pred) {
  std::unique_lock<std::mutex> l(mu_);
  std::shared_ptr<FakeStream> found;
  // The predicate runs under the host's mutex, and each stream's own lock is taken inside it. The
  // result is null when the limit passes first.
  cv_.wait_for(l, limit, [&] {
    if (index < streams_.size() && pred(*streams_[index])) found = streams_[index];
    return found != nullptr;
  });
  return found;
}

std::shared_ptr<FakeStream> FakeAudioHost::wait_started(std::size_t index, std::chrono::milliseconds limit) {
  return wait_for(index, limit, [](const FakeStream& s) { return s.started(); });
}

std::shared_ptr<FakeStream> FakeAudioHost::wait_closed(std::size_t index, std::chrono::milliseconds limit) {
  return wait_for(index, limit, [](const FakeStream& s) { return s.closed(); });
}

bool FakeAudioHost::deliver(const FakeBuffer& buffer) {
  std::shared_ptr<FakeStream> target;
  {
    std::lock_guard<std::mutex> l(mu_);
    // The newest stream that is started and still open wins; older ones are skipped.
    for (auto it = streams_.rbegin(); it != streams_.rend(); ++it) {
      if ((*it)->started() && !(*it)->closed()) {
        target = *it;
        break;
      }
    }
  }
  // Delivery happens after the host's lock is released, so the callback never runs under it.
  return target && target->deliver(buffer);
}

int FakeAudioHost::devices_looked_up() {
  std::lock_guard<std::mutex> l(mu_);
  return lookups_;
}

void FakeAudioHost::add_stream(std::shared_ptr<FakeStream> stream) {
  {
    std::lock_guard<std::mutex> l(mu_);
    streams_.push_back(std::move(stream));
  }
  cv_.notify_all();
}

void FakeAudioHost::notify() {
  { std::lock_guard<std::mutex> l(mu_); }
  cv_.notify_all();
}

}  // namespace vernel::platform
