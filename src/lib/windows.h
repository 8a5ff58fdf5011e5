// The main, overlay and chip windows as the host drives them.
#pragma once

#include "lib/result.h"
#include "shell/app.h"

namespace app_lib {

void show_main_window(shell::AppHandle& app);
void toggle_main_window(shell::AppHandle& app);
vernel::Result<void> set_chip_visible(shell::AppHandle& app, bool visible);
vernel::Result<void> configure_overlay(shell::AppHandle& app);

}  // namespace app_lib
