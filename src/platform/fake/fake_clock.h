// A clock that stands where the test puts it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace vernel::platform {

// Wall time starts where the constructor puts it and monotonic time always starts at zero;
// set_wall moves only wall time.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::nanoseconds wall = {}) : wall_ns_(wall.count()) {}

  std::chrono::nanoseconds wall() const override { return std::chrono::nanoseconds(wall_ns_.load()); }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(mono_ns_.load()));
  }

  void set_wall(std::chrono::nanoseconds t) { wall_ns_ = t.count(); }
  // Moves both clocks on.
  void advance(std::chrono::nanoseconds d) {
    wall_ns_ += d.count();
    // Both move by the same amount, so their gap stays as set_wall left it.
    mono_ns_ += d.count();
  }

 private:
  std::atomic<std::int64_t> wall_ns_;
  std::atomic<std::int64_t> mono_ns_{0};
};

}  // namespace vernel::platform
