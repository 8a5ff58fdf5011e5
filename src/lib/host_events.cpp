/*
 * Forwards outside triggers. A hotkey press, but not its release, emits "hotkey-pressed", a second
 * launch shows the main window, and a loop that never returns emits "pending-tick" every
 * PENDING_TICK_INTERVAL_SEC seconds.
 */
#include "lib/host_events.h"

#include <chrono>
#include <thread>

#include "lib/windows.h"

namespace app_lib {

void on_hotkey_event(shell::AppHandle& app, const shell::Shortcut&, shell::ShortcutState state) {
  if (state == shell::ShortcutState::Released) return;
  app.emit("hotkey-pressed", nullptr);
}

void on_second_launch(shell::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

void pending_tick_loop(shell::AppHandle& app) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(PENDING_TICK_INTERVAL_SEC));
    app.emit("pending-tick", nullptr);
  }
}

}  // namespace app_lib
