// How the program's life changes from outside while it runs: closing the
// main window only hides it; the tray's quit entry is the one way out.
#pragma once

#include <string>

#include "shell/app.h"
#include "shell/tray.h"

namespace app_lib {

void on_run_event(shell::AppHandle& app, shell::RunEvent& event);
void quit_from_tray(shell::AppHandle& app);
void on_tray_menu_event(shell::AppHandle& app, const std::string& item_id);
void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event);

}  // namespace app_lib
