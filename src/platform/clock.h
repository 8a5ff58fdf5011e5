// Wall and monotonic time, behind an interface so that stores and timers run
// at fixed times in tests.
#pragma once

#include <chrono>
#include <cstdint>

namespace vernel::platform {

class Clock {
 public:
  virtual ~Clock() = default;

  // Time since 1970-01-01 00:00:00 UTC; negative when the clock stands before it.
  virtual std::chrono::nanoseconds wall() const = 0;
  // For intervals and deadlines; never goes back.
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;

  // Whole nanoseconds since 1970, 0 before 1970.
  std::int64_t unix_ns() const {
    const auto ns = wall().count();
    return ns < 0 ? 0 : ns;
  }
  // Whole milliseconds since 1970, 0 before 1970.
  std::int64_t unix_ms() const { return unix_ns() / 1'000'000; }
};

class SystemClock final : public Clock {
 public:
  std::chrono::nanoseconds wall() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
  }
  std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
};

// The process's one system clock.
inline const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace vernel::platform
