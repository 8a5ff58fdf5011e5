// One-way signal queues between the recorder's threads: unbounded, one sending
// end and one receiving end, sends never block. Dropping an end closes it for
// the other side, so a thread that is gone is seen as "disconnected" at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vernel::audio {

// The empty message of the stop, acknowledgement and done channels.
struct Signal {};

enum class RecvStatus { Value, TimedOut, Disconnected };

template <typename T>
struct Received {
  RecvStatus status;
  std::optional<T> value;  // present exactly when status is Value
};

namespace detail {
template <typename T>
struct ChannelCore {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      close();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // False when the receiving end is gone (or this end is empty).
  bool send(T value) {
    if (!core_) return false;
    {
      std::lock_guard<std::mutex> l(core_->mu);
      if (!core_->receiver_alive) return false;
      core_->queue.push_back(std::move(value));
    }
    core_->cv.notify_all();
    return true;
  }

 private:
  void close() {
    if (!core_) return;
    {
      std::lock_guard<std::mutex> l(core_->mu);
      core_->sender_alive = false;
    }
    core_->cv.notify_all();
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& o) noexcept : core_(std::move(o.core_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Waits without a limit for a message or the closing of the sending end.
  Received<T> recv() {
    if (!core_) return {RecvStatus::Disconnected, std::nullopt};
    std::unique_lock<std::mutex> l(core_->mu);
    core_->cv.wait(l, [&] { return !core_->queue.empty() || !core_->sender_alive; });
    return take(l);
  }

  template <typename Rep, typename Period>
  Received<T> recv_timeout(std::chrono::duration<Rep, Period> limit) {
    if (!core_) return {RecvStatus::Disconnected, std::nullopt};
    std::unique_lock<std::mutex> l(core_->mu);
    bool ready = core_->cv.wait_for(l, limit, [&] { return !core_->queue.empty() || !core_->sender_alive; });
    if (!ready) return {RecvStatus::TimedOut, std::nullopt};
    return take(l);
  }

 private:
  Received<T> take(std::unique_lock<std::mutex>&) {
    if (core_->queue.empty()) return {RecvStatus::Disconnected, std::nullopt};
    Received<T> r{RecvStatus::Value, std::move(core_->queue.front())};
    core_->queue.pop_front();
    return r;
  }
  void close() {
    if (!core_) return;
    {
      std::lock_guard<std::mutex> l(core_->mu);
      core_->receiver_alive = false;
      core_->queue.clear();
    }
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace vernel::audio
