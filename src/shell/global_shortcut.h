// The global-shortcut component: one accelerator at a time, presses and releases.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/app.h"

namespace shell {

// A parsed accelerator: modifier set and key.
struct Shortcut {
  std::uint32_t modifiers = 0;
  std::string key;
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(AppHandle&, const Shortcut&, ShortcutState)>;

std::unique_ptr<Plugin> global_shortcut_plugin(ShortcutHandler handler);

}  // namespace shell
