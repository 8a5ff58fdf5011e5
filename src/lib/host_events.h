// What wakes the host from outside the pages: hotkey presses, a second
// launch and the minute tick.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/global_shortcut.h"

namespace app_lib {

inline constexpr int PENDING_TICK_INTERVAL_SEC = 60;

void on_hotkey_event(shell::AppHandle& app, const shell::Shortcut& shortcut, shell::ShortcutState state);
void on_second_launch(shell::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);
[[noreturn]] void pending_tick_loop(shell::AppHandle& app);

}  // namespace app_lib
