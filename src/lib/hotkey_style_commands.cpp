#include "lib/hotkey_style_commands.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/accelerator.h"
#include "lib/log_line.h"
#include "lib/settings.h"

namespace app_lib {

std::string get_hotkey(shell::AppHandle& app) { return load_settings(app).hotkey; }

std::string get_style(shell::AppHandle& app) { return load_settings(app).style; }

vernel::Result<void> set_hotkey(shell::AppHandle& app, AppState& state, shell::ShortcutRegistrar& registrar,
                                const std::string& combo) {
  auto parsed = parse_accelerator(combo);
  if (!parsed) return vernel::err("invalid shortcut '" + combo + "': " + parsed.error());

  // Two calls between emptying and refilling the slot would leave both new
  // shortcuts grabbed with only one of them known; keep them apart.
  static std::mutex serial;
  std::lock_guard<std::mutex> one_at_a_time(serial);

  std::optional<shell::Shortcut> old;
  {
    auto slot = state.hotkey.lock();
    old = std::exchange(*slot, std::nullopt);
    // The desktop holds a combination once only: release it before grabbing
    // the new one, which may be the same combination.
    if (old) (void)registrar.unregister_shortcut(*old);
  }

  if (auto r = registrar.register_shortcut(*parsed); !r) {
    if (old && registrar.register_shortcut(*old)) {
      *state.hotkey.lock() = std::move(old);
    }
    return vernel::err("register '" + combo + "': " + r.error());
  }
  *state.hotkey.lock() = *parsed;

  if (auto saved = update_settings(app, [&](Settings& s) { s.hotkey = combo; }); !saved) return saved;
  log_line("[settings] hotkey set to " + combo);
  return {};
}

vernel::Result<void> set_style(shell::AppHandle& app, const std::string& style) {
  if (std::find(ACCEPTED_STYLES.begin(), ACCEPTED_STYLES.end(), style) == ACCEPTED_STYLES.end())
    return vernel::err("unknown style '" + style + "'");
  if (auto saved = update_settings(app, [&](Settings& s) { s.style = style; }); !saved) return saved;
  log_line("[settings] style set to " + style);
  return {};
}

}  // namespace app_lib
