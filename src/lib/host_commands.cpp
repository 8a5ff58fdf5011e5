#include "lib/host_commands.h"

#include <string>

#include "lib/auth_session.h"
#include "lib/client_meta.h"
#include "lib/hotkey_style_commands.h"
#include "lib/windows.h"
#include "shell/components.h"

namespace app_lib {
namespace {

// A body whose subsystem is not part of this build yet.
vernel::Error unavailable(const char* command) {
  return vernel::err(std::string(command) + ": not available in this build");
}

}  // namespace

using shell::AppHandle;
using vernel::Result;
using vernel::store::HistoryEntry;

// clang-format off
Result<void> HostCommands::start_recording(AppState&, AppHandle&, std::optional<bool>) { return unavailable("start_recording"); }
Result<Bytes> HostCommands::snapshot_recording(AppState&) { return unavailable("snapshot_recording"); }
Result<Bytes> HostCommands::snapshot_recent(AppState&, std::uint32_t) { return unavailable("snapshot_recent"); }
Result<OrderedJson> HostCommands::client_meta(AppHandle& app) { return app_lib::client_meta(app); }
Result<WavChunk> HostCommands::snapshot_chunk_wav(AppState&, std::uint64_t, std::optional<std::uint32_t>) { return unavailable("snapshot_chunk_wav"); }
Result<Bytes> HostCommands::pull_pcm16_chunk(AppState&) { return unavailable("pull_pcm16_chunk"); }
Result<bool> HostCommands::is_recording(AppState&) { return unavailable("is_recording"); }
Result<OrderedJson> HostCommands::capture_target(AppState&, const Text&) { return unavailable("capture_target"); }
Result<OrderedJson> HostCommands::direct_insert_to_target(AppState&, const Text&, const Text&) { return unavailable("direct_insert_to_target"); }
Result<void> HostCommands::cancel_target(AppState&, const Text&) { return unavailable("cancel_target"); }
Result<void> HostCommands::paste(const Text&) { return unavailable("paste"); }
Result<void> HostCommands::append_transcription_log(AppHandle&, const Text&) { return unavailable("append_transcription_log"); }
Result<Bytes> HostCommands::stop_recording(AppState&) { return unavailable("stop_recording"); }
Result<void> HostCommands::clipboard_set(const Text&) { return unavailable("clipboard_set"); }
Result<void> HostCommands::configure_overlay(AppHandle& app) { return app_lib::configure_overlay(app); }
Result<Text> HostCommands::get_hotkey(AppHandle& app) { return app_lib::get_hotkey(app); }
Result<void> HostCommands::set_hotkey(AppHandle& app, AppState& state, const Text& combo) {
  shell::ShortcutRegistrar* registrar = shell::shortcut_registrar(app);
  if (!registrar) return vernel::err("set_hotkey: the global-shortcut service is not registered");
  return app_lib::set_hotkey(app, state, *registrar, combo);
}
Result<Text> HostCommands::get_style(AppHandle& app) { return app_lib::get_style(app); }
Result<void> HostCommands::set_style(AppHandle& app, const Text& style) { return app_lib::set_style(app, style); }
Result<OptText> HostCommands::get_auth_token(AppHandle& app) { return app_lib::get_auth_token(app, *credentials_); }
Result<OptText> HostCommands::get_auth_email(AppHandle& app) { return app_lib::get_auth_email(app, *credentials_); }
Result<void> HostCommands::set_auth_session(AppHandle& app, const Text& token, const Text& email) { return app_lib::set_auth_session(app, *credentials_, token, email); }
Result<void> HostCommands::clear_auth_session(AppHandle& app) { return app_lib::clear_auth_session(app, *credentials_); }
Result<Text> HostCommands::pending_save(AppHandle&, const Bytes&, const Text&) { return unavailable("pending_save"); }
Result<OrderedJson> HostCommands::pending_list(AppHandle&) { return unavailable("pending_list"); }
Result<Bytes> HostCommands::pending_load(AppHandle&, const Text&) { return unavailable("pending_load"); }
Result<void> HostCommands::pending_bump_retry(AppHandle&, const Text&, const Text&) { return unavailable("pending_bump_retry"); }
Result<void> HostCommands::pending_discard(AppHandle&, const Text&) { return unavailable("pending_discard"); }
Result<void> HostCommands::pending_update_initial_meta(AppHandle&, const Text&, double, const Text&) { return unavailable("pending_update_initial_meta"); }
Result<void> HostCommands::pending_update_stage(AppHandle&, const Text&, const Text&, const OptText&, const OptText&) { return unavailable("pending_update_stage"); }
Result<void> HostCommands::pending_mark_cached(AppHandle&, const Text&) { return unavailable("pending_mark_cached"); }
Result<void> HostCommands::history_append(AppHandle&, const HistoryEntry&) { return unavailable("history_append"); }
Result<OrderedJson> HostCommands::history_list(AppHandle&) { return unavailable("history_list"); }
Result<void> HostCommands::history_delete(AppHandle&, const Text&) { return unavailable("history_delete"); }
Result<void> HostCommands::history_clear(AppHandle&) { return unavailable("history_clear"); }
Result<void> HostCommands::set_chip_visible(AppHandle& app, bool visible) { return app_lib::set_chip_visible(app, visible); }
Result<void> HostCommands::set_preview_tick_sec(AppState&, std::uint64_t) { return unavailable("set_preview_tick_sec"); }
// clang-format on

}  // namespace app_lib
