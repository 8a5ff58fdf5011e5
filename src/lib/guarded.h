// A value reachable only under its own mutex.
#pragma once

#include <mutex>
#include <utility>

namespace vernel {

// The value is reachable only through Lock, which holds the mutex for as long as it exists; a Lock
// must not outlive its Guarded.
template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    explicit Lock(Guarded& g) : lock_(g.mutex_), value_(&g.value_) {}
    T& operator*() { return *value_; }
    T* operator->() { return value_; }
    // Lets a holder pass the lock to a condition-variable wait, which unlocks and relocks the same
    // mutex.
    std::unique_lock<std::mutex>& unique_lock() { return lock_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Lock lock() { return Lock(*this); }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace vernel
