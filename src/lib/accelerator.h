// Accelerator text, the form in which the hotkey is stored and shown: tokens
// joined by "+", modifiers first, one key last, matched without regard to case.
#pragma once

#include <string_view>

#include "lib/result.h"
#include "shell/global_shortcut.h"

namespace app_lib {

// The error is the reason only; callers put the text in front.
vernel::Result<shell::Shortcut> parse_accelerator(std::string_view text);

// The X keysym name for a key code name of a parsed shortcut ("KeyA" -> "a",
// "AudioVolumeUp" -> "XF86AudioRaiseVolume"); empty for an unknown code.
std::string_view keysym_name(std::string_view key_code);

}  // namespace app_lib
