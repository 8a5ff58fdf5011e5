#include "lib/window_placement.h"

#include <gtest/gtest.h>

namespace {

shell::Monitor monitor(double x, double y, double logical_width) {
  shell::Monitor m;
  m.position = {x, y};
  m.size = {logical_width, 1000};
  return m;
}

TEST(WindowPlacement, OverlayCentredAtTheTopChipAtTheTopRight) {
  struct Case {
    shell::Monitor m;
    double overlay_x, overlay_y, chip_x, chip_y;
  };
  const Case cases[] = {
      // 1920 physical pixels at scale 1.5 are 1280 logical.
      {monitor(0, 0, 1280), 410, 16, 942, 8},
      {monitor(0, 0, 1920), 730, 16, 1582, 8},
      // A primary monitor to the right of another one.
      {monitor(1920, 0, 1280), 2330, 16, 2862, 8},
      {monitor(-1280, 200, 1280), -870, 216, -338, 208},
      // Narrower than the overlay: it overhangs both edges evenly.
      {monitor(0, 0, 400), -30, 16, 62, 8},
  };
  for (const auto& c : cases) {
    auto o = app_lib::overlay_position(c.m);
    auto p = app_lib::chip_position(c.m);
    EXPECT_DOUBLE_EQ(o.x, c.overlay_x);
    EXPECT_DOUBLE_EQ(o.y, c.overlay_y);
    EXPECT_DOUBLE_EQ(p.x, c.chip_x);
    EXPECT_DOUBLE_EQ(p.y, c.chip_y);
  }
}

}  // namespace
