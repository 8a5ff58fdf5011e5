/*
 * Checks what a default-constructed AppState holds: an idle recorder at 48000 Hz with a sample
 * buffer, no hotkey, a 3 s preview interval and no capture targets.
 */
#include "lib/app_state.h"

#include <gtest/gtest.h>

namespace {

TEST(AppState, StartsWithNoRecordingNoHotkeyAndTheDefaultInterval) {
  app_lib::AppState state;
  {
    // The inner scope releases the recorder lock before the other fields are locked and read.
    auto rec = state.recorder.lock();
    EXPECT_FALSE(rec->stop.has_value());
    EXPECT_FALSE(rec->capture_ack.has_value());
    EXPECT_FALSE(rec->live.has_value());
    EXPECT_EQ(rec->pull_pos, 0u);
    EXPECT_EQ(rec->sample_rate, 48000u);
    ASSERT_NE(rec->samples, nullptr);
  }
  EXPECT_FALSE(state.hotkey.lock()->has_value());
  EXPECT_EQ(*state.preview_tick_sec.lock(), 3u);
  EXPECT_TRUE(state.capture_targets.lock()->empty());
}

}  // namespace
