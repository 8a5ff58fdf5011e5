/*
 * Brings the application up once the shell is ready. setup_app runs a fixed sequence: it moves any
 * stored session into the credential store, recovers a recording left by a crash, wires deep
 * links, registers the hotkey, creates the overlay and chip windows, starts the retry tick and
 * adds the tray. Steps whose state, service or monitor is absent are skipped or logged. Only a
 * failure to create a window or the tray ends setup with an error. The chip's window configuration
 * is the overlay's with its own label, page, title and size.
 */
#include "lib/setup.h"

#include <thread>

#include "audio/live_file.h"
#include "lib/accelerator.h"
#include "lib/app_state.h"
#include "lib/auth_session.h"
#include "lib/deep_link.h"
#include "lib/host_events.h"
#include "lib/lifecycle.h"
#include "lib/log_line.h"
#include "lib/settings.h"
#include "lib/window_placement.h"
#include "platform/credential_store.h"
#include "shell/components.h"
#include "store/pending_store.h"

namespace app_lib {
namespace {

void register_startup_hotkey(shell::AppHandle& app, AppState& state) {
  // Settings are read from disk each time. load_settings gives the defaults on any trouble, so
  // this never fails.
  const Settings settings = load_settings(app);
  log_line("[settings] loaded hotkey: " + settings.hotkey);
  auto shortcut = parse_accelerator(settings.hotkey);
  // A saved string that does not parse falls back to DEFAULT_HOTKEY, though the log lines still
  // show the saved string.
  if (!shortcut) shortcut = parse_accelerator(DEFAULT_HOTKEY);
  shell::ShortcutRegistrar* registrar = shell::shortcut_registrar(app);
  // With no registrar or no parsable shortcut, nothing is registered and state.hotkey keeps its
  // value.
  if (!registrar || !shortcut) return;
  auto r = registrar->register_shortcut(*shortcut);
  if (!r) {
    // The program runs without a hotkey until the user picks another.
    log_line("[settings] hotkey " + settings.hotkey + " could not be registered: " + r.error());
    return;
  }
  *state.hotkey.lock() = *shortcut;
}

}  // namespace

shell::WindowConfig overlay_window_config() {
  shell::WindowConfig c;
  c.label = "overlay";
  c.url = "overlay.html";
  c.title = "ВЕРНЕЛ";
  c.width = OVERLAY_WIDTH;
  c.height = OVERLAY_HEIGHT;
  c.visible = false;
  c.resizable = false;
  c.decorations = false;
  c.shadow = false;
  c.transparent = true;
  c.always_on_top = true;
  c.focus = false;
  c.focusable = false;
  c.all_workspaces = true;
  c.skip_taskbar = true;
  return c;
}

shell::WindowConfig chip_window_config() {
  // Starts from the overlay's configuration, so the chip is also hidden, undecorated, transparent,
  // always on top and unfocusable.
  shell::WindowConfig c = overlay_window_config();
  c.label = "chip";
  c.url = "chip-overlay.html";
  c.title = "ВЕРНЕЛ Queue";
  c.width = CHIP_WIDTH;
  c.height = CHIP_HEIGHT;
  return c;
}

void recover_live_recording(const std::filesystem::path& data_dir, const vernel::platform::Clock& clock) {
  const std::filesystem::path live = data_dir / "pending" / "recording.live";
  std::error_code ec;
  // An error while checking counts as no file, and recovery is skipped.
  if (!std::filesystem::exists(live, ec)) return;
  auto wav = vernel::audio::read_live_file(live);
  // The file is also deleted after a read failure or a short take; only a failed staging keeps it.
  // A take of exactly RECOVERY_MIN_WAV_BYTES bytes is discarded, while one byte more is staged.
  bool remove = true;
  if (!wav) {
    log_line("[recovery] failed to read live file: " + wav.error());
  } else if (wav->size() <= RECOVERY_MIN_WAV_BYTES) {
    log_line("[recovery] orphaned live recording too short, discarding");
  } else {
    log_line("[recovery] staging orphaned live recording (" + std::to_string(wav->size()) + " B WAV)");
    // Staged with DEFAULT_STYLE, not the style in the user's settings.
    auto saved = vernel::store::pending_save(data_dir, clock, *wav, DEFAULT_STYLE);
    if (!saved) {
      // Keep the take for the next start rather than lose the user's words.
      log_line("[recovery] staging failed, keeping the live file: " + saved.error());
      remove = false;
    }
  }
  // Any error from the removal lands in ec and is ignored.
  if (remove) std::filesystem::remove(live, ec);
}

vernel::Result<void> setup_app(shell::AppHandle& app) {
  // Either service may be absent; the steps that need it are then skipped rather than failing
  // setup.
  auto state = app.state<AppState>();
  auto credentials = app.state<vernel::platform::CredentialStore>();

  // 1. A session left in the settings file moves to the credential store.
  if (credentials) mirror_auth_to_keystore(app, *credentials);

  // 2. A recording that a crash left behind.
  if (auto dir = app.app_data_dir()) recover_live_recording(*dir, vernel::platform::system_clock());

  // 3. Deep links.
  if (auto* links = shell::deep_link_service(app)) {
    (void)links->register_scheme("vernel");
    // Links arrive after setup returns. With no credential store, they are ignored.
    links->listen([credentials](shell::AppHandle& a, const std::string& payload) {
      if (credentials) handle_deep_link_urls(a, *credentials, payload);
    });
  }

  // 4. This platform asks for no accessibility permission.
  log_line("[perms] accessibility trusted: true");

  // 5. The hotkey, before any window exists.
  if (state) register_startup_hotkey(app, *state);

  // 6. The overlay, centred at the top of the primary monitor.
  auto overlay = app.create_window(overlay_window_config());
  // A window that cannot be created ends setup here, before the chip, the tick thread and the tray
  // exist.
  if (!overlay) return std::move(overlay).take_error();
  if (auto monitor = (*overlay)->primary_monitor()) {
    (void)(*overlay)->set_position(overlay_position(*monitor));
  } else {
    log_line("[overlay] primary_monitor unavailable; using default position");
  }
  log_line("[overlay] window created: " + (*overlay)->label());

  // 7. The queue chip at the top right.
  auto chip = app.create_window(chip_window_config());
  if (!chip) return std::move(chip).take_error();
  // Unlike the overlay, the chip logs nothing when the monitor is unknown; a failed positioning is
  // ignored for both windows.
  if (auto monitor = (*chip)->primary_monitor()) (void)(*chip)->set_position(chip_position(*monitor));
  log_line("[chip] window created: " + (*chip)->label());

  // 8. The minute tick for pending retries.
  std::thread([&app] { pending_tick_loop(app); }).detach();

  // 9. The tray icon with its menu.
  shell::TrayConfig tray;
  tray.id = "main";
  tray.icon = app.context().default_window_icon;
  tray.menu = {{"tray_show", "Открыть ВЕРНЕЛ", true}, {"tray_history", "История", true}, {"tray_quit", "Выход", true}};
  tray.menu_on_left_click = false;
  tray.on_menu = on_tray_menu_event;
  tray.on_icon = on_tray_icon_event;
  auto r = app.create_tray(std::move(tray));
  // The tray's error is passed back as is.
  if (!r) return r;
  return {};
}

}  // namespace app_lib
