#include "lib/windows.h"

namespace app_lib {
namespace {

void bring_forward(shell::Window& w) {
  // Each step runs even when the one before it failed.
  (void)w.show();
  (void)w.unminimize();
  (void)w.set_focus();
}

void reassert_on_top(shell::Window& w) {
  // Off and on again puts the window back above others that rose since.
  (void)w.set_always_on_top(false);
  (void)w.set_always_on_top(true);
}

}  // namespace

void show_main_window(shell::AppHandle& app) {
  if (auto w = app.get_window("main")) bring_forward(*w);
}

void toggle_main_window(shell::AppHandle& app) {
  auto w = app.get_window("main");
  if (!w) return;
  auto shown = w->is_visible();
  if (shown && *shown) {
    (void)w->hide();
  } else {
    bring_forward(*w);
  }
}

vernel::Result<void> set_chip_visible(shell::AppHandle& app, bool visible) {
  auto w = app.get_window("chip");
  if (!w) return vernel::err("chip window not found");
  if (visible) {
    auto r = w->show();
    if (!r) return r;
    reassert_on_top(*w);
    return {};
  }
  return w->hide();
}

vernel::Result<void> configure_overlay(shell::AppHandle& app) {
  if (auto w = app.get_window("overlay")) reassert_on_top(*w);
  return {};
}

}  // namespace app_lib
