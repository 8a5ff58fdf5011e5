// The global-shortcut component: one accelerator at a time, presses and releases.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lib/result.h"
#include "shell/app.h"

namespace shell {

// Bits of Shortcut::modifiers.
namespace modifier {
inline constexpr std::uint32_t Shift = 1u << 0;
inline constexpr std::uint32_t Ctrl = 1u << 1;
inline constexpr std::uint32_t Alt = 1u << 2;
inline constexpr std::uint32_t Super = 1u << 3;  // the logo key ("Cmd", "Super")
}  // namespace modifier

// A parsed accelerator: modifier set and key. `key` is the key's code name
// ("KeyA", "Digit1", "F5", "ArrowUp", "NumpadAdd", "MediaPlayPause", ...).
struct Shortcut {
  std::uint32_t modifiers = 0;
  std::string key;
  bool operator==(const Shortcut&) const = default;
};

// Grabs and releases one shortcut with the desktop. A key combination can be
// held only once, so a registration of one already held fails.
class ShortcutRegistrar {
 public:
  virtual ~ShortcutRegistrar() = default;
  virtual vernel::Result<void> register_shortcut(const Shortcut& shortcut) = 0;
  virtual vernel::Result<void> unregister_shortcut(const Shortcut& shortcut) = 0;
};

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(AppHandle&, const Shortcut&, ShortcutState)>;

std::unique_ptr<Plugin> global_shortcut_plugin(ShortcutHandler handler);

}  // namespace shell
