/*
 * Tests the window helpers against a FakeApp that finds windows by label: "main" for the toggle
 * and show helpers, "chip" for set_chip_visible, "overlay" for configure_overlay. A missing main
 * or overlay window is quietly accepted, while a missing or closed chip window is an error.
 */
#include "lib/windows.h"

#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace {

using testing_support::FakeApp;

// Builds a config with only the label and the starting visibility set.
shell::WindowConfig window(const char* label, bool visible) {
  shell::WindowConfig c;
  c.label = label;
  c.visible = visible;
  return c;
}

TEST(MainWindow, ToggleHidesAShownWindowAndBringsAHiddenOneForward) {
  FakeApp app;
  auto main = app.add_window(window("main", false));
  app_lib::toggle_main_window(app);
  EXPECT_TRUE(main->visible_);
  EXPECT_TRUE(main->focused_);
  app_lib::toggle_main_window(app);
  EXPECT_FALSE(main->visible_);
}

TEST(MainWindow, AMinimizedWindowCountsAsShown) {
  FakeApp app;
  auto main = app.add_window(window("main", true));
  main->minimized_ = true;
  // A visible but minimized window counts as shown, so the first toggle hides it; the second shows
  // it and clears the minimized state.
  app_lib::toggle_main_window(app);
  EXPECT_FALSE(main->visible_);
  app_lib::toggle_main_window(app);
  EXPECT_TRUE(main->visible_);
  EXPECT_FALSE(main->minimized_);
}

TEST(MainWindow, ShowRestoresAndFocuses) {
  FakeApp app;
  auto main = app.add_window(window("main", false));
  main->minimized_ = true;
  app_lib::show_main_window(app);
  EXPECT_TRUE(main->visible_);
  EXPECT_FALSE(main->minimized_);
  EXPECT_TRUE(main->focused_);
}

TEST(MainWindow, AMissingWindowIsNoFault) {
  FakeApp app;
  app_lib::show_main_window(app);
  app_lib::toggle_main_window(app);
  SUCCEED();
}

TEST(Chip, VisibilityAndItsErrors) {
  FakeApp app;
  auto r = app_lib::set_chip_visible(app, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "chip window not found");

  auto chip = app.add_window(window("chip", false));
  chip->config_.always_on_top = true;
  EXPECT_TRUE(app_lib::set_chip_visible(app, true).ok());
  EXPECT_TRUE(chip->visible_);
  EXPECT_TRUE(chip->config_.always_on_top);  // re-asserted, ends on
  // Showing or hiding a chip already in that state still succeeds.
  EXPECT_TRUE(app_lib::set_chip_visible(app, true).ok());  // already shown
  EXPECT_TRUE(app_lib::set_chip_visible(app, false).ok());
  EXPECT_FALSE(chip->visible_);
  EXPECT_TRUE(app_lib::set_chip_visible(app, false).ok());  // already hidden

  // A closed window is no longer found, giving the same error as one never added.
  chip->closed = true;
  r = app_lib::set_chip_visible(app, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "chip window not found");
}

TEST(Overlay, ConfigureSucceedsWithOrWithoutTheWindow) {
  FakeApp app;
  // Succeeds even before any overlay window exists.
  EXPECT_TRUE(app_lib::configure_overlay(app).ok());
  auto overlay = app.add_window(window("overlay", false));
  overlay->config_.always_on_top = false;
  EXPECT_TRUE(app_lib::configure_overlay(app).ok());
  EXPECT_TRUE(overlay->config_.always_on_top);
  EXPECT_FALSE(overlay->visible_);  // configuring does not show it
}

}  // namespace
