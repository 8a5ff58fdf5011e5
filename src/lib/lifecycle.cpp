/*
 * Routes window, tray-menu and tray-icon events. A close request on the main window is cancelled
 * and the window is hidden, and a left-button release on the tray icon toggles the window. The
 * tray's quit item discards any recording through the shared AppState and then exits with status
 * 0.
 */
#include "lib/lifecycle.h"

#include "audio/recording_commands.h"
#include "lib/app_state.h"
#include "lib/log_line.h"
#include "lib/windows.h"

namespace app_lib {

void on_run_event(shell::AppHandle& app, shell::RunEvent& event) {
  if (event.kind != shell::RunEventKind::WindowCloseRequested || event.label != "main") return;
  // Setting prevent keeps the window and the process alive; only tray_quit ends the run.
  event.prevent = true;
  if (auto w = app.get_window("main")) (void)w->hide();
  log_line("[lifecycle] main window hidden (still in tray)");
}

void quit_from_tray(shell::AppHandle& app) {
  log_line("[lifecycle] quit requested via tray");
  if (auto state = app.state<AppState>()) {
    // The take is dropped with its live file; the next start finds nothing to stage.
    vernel::audio::discard_recording_for_quit(*state);
  }
  app.exit(0);
}

void on_tray_menu_event(shell::AppHandle& app, const std::string& item_id) {
  if (item_id == "tray_history") {
    show_main_window(app);
    app.emit("open-history-panel", nullptr);
  } else if (item_id == "tray_show") {
    show_main_window(app);
  } else if (item_id == "tray_quit") {
    quit_from_tray(app);
  }
}

void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayIconEventKind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::MouseButtonState::Up) {
    toggle_main_window(app);
  }
}

}  // namespace app_lib
