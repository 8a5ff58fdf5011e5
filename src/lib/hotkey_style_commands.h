// The hotkey and style commands over "settings.json" and the global-shortcut
// registration.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "lib/app_state.h"
#include "lib/result.h"
#include "shell/app.h"
#include "shell/global_shortcut.h"

namespace app_lib {

inline constexpr std::array<std::string_view, 9> ACCEPTED_STYLES = {
    "task", "post", "poet", "clean", "brief", "email", "notes", "casual", "business"};

std::string get_hotkey(shell::AppHandle& app);
std::string get_style(shell::AppHandle& app);

// Moves the registration from the slot's shortcut to `combo` and stores the
// text unchanged. When the new one cannot be registered, the old one is
// registered again so the user keeps a working hotkey.
vernel::Result<void> set_hotkey(shell::AppHandle& app, AppState& state, shell::ShortcutRegistrar& registrar,
                                const std::string& combo);

vernel::Result<void> set_style(shell::AppHandle& app, const std::string& style);

}  // namespace app_lib
