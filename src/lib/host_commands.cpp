/*
 * HostCommands fills in the CommandBodies entry points by forwarding each one to the audio,
 * inject, store or app_lib function with the same name. Store commands first resolve the
 * application data directory through in_data_dir and pass it, together with the system clock, to
 * the store function. Pending and history calls report a missing directory under different step
 * texts. Auth commands go through the credential store member. set_hotkey first looks up the
 * global-shortcut service.
 */
#include "lib/host_commands.h"

#include <string>

#include "audio/recording_commands.h"
#include "inject/capture_target.h"
#include "inject/paste.h"
#include "lib/auth_session.h"
#include "lib/client_meta.h"
#include "lib/hotkey_style_commands.h"
#include "lib/windows.h"
#include "platform/clock.h"
#include "shell/components.h"
#include "store/history_store.h"
#include "store/pending_store.h"
#include "store/transcription_log.h"

namespace app_lib {
namespace {

// The stores live in the application data directory; each names its failure its own way.
template <typename Fn>
auto in_data_dir(shell::AppHandle& app, std::string_view step, Fn&& fn) -> decltype(fn(std::filesystem::path{})) {
  // The return type is deduced from fn's result, so the directory error converts into the same
  // Result the store would have returned.
  auto dir = app.app_data_dir();
  if (!dir) return vernel::step_error(step, dir.error());
  return fn(*dir);
}

// A pending call without a directory fails with step_error("app_data_dir unavailable", cause), and
// a history call with step_error("app_data_dir", cause).
constexpr std::string_view kPendingDirStep = "app_data_dir unavailable";
constexpr std::string_view kHistoryDirStep = "app_data_dir";

// Every store call uses the system clock, looked up again on each call.
const vernel::platform::Clock& clock() { return vernel::platform::system_clock(); }

}  // namespace

using shell::AppHandle;
using vernel::Result;
using vernel::store::HistoryEntry;

// clang-format off
Result<void> HostCommands::start_recording(AppState& state, AppHandle& app, std::optional<bool> streaming) { return vernel::audio::start_recording(state, app, streaming.value_or(false)); }
// A missing or null streaming argument means not streaming.
Result<Bytes> HostCommands::snapshot_recording(AppState& state) { return vernel::audio::snapshot_recording(state); }
Result<Bytes> HostCommands::snapshot_recent(AppState& state, std::uint32_t seconds) { return vernel::audio::snapshot_recent(state, seconds); }
Result<OrderedJson> HostCommands::client_meta(AppHandle& app) { return app_lib::client_meta(app); }
// The since value and the optional window are passed through unchanged; with no window given, the
// audio function receives none.
Result<WavChunk> HostCommands::snapshot_chunk_wav(AppState& state, std::uint64_t since, std::optional<std::uint32_t> window) { return vernel::audio::snapshot_chunk_wav(state, since, window); }
Result<Bytes> HostCommands::pull_pcm16_chunk(AppState& state) { return vernel::audio::pull_pcm16_chunk(state); }
Result<bool> HostCommands::is_recording(AppState& state) { return vernel::audio::is_recording(state); }
Result<OrderedJson> HostCommands::capture_target(AppState& state, const Text& id) { return vernel::inject::capture_target(state, id); }
Result<OrderedJson> HostCommands::direct_insert_to_target(AppState& state, const Text& id, const Text& text) { return vernel::inject::direct_insert_to_target(state, id, text); }
// cancel_target returns nothing, so this command always succeeds.
Result<void> HostCommands::cancel_target(AppState& state, const Text& id) { vernel::inject::cancel_target(state, id); return {}; }
Result<void> HostCommands::paste(const Text& text) { return vernel::inject::paste(text); }
Result<void> HostCommands::append_transcription_log(AppHandle& app, const Text& entry) {
  // The log is best effort: a missing data directory loses the line, never the call.
  if (auto dir = app.app_data_dir()) vernel::store::append_transcription_log(*dir, clock(), entry);
  return {};
}
Result<Bytes> HostCommands::stop_recording(AppState& state) { return vernel::audio::stop_recording(state); }
Result<void> HostCommands::clipboard_set(const Text& text) { return vernel::inject::clipboard_set(text); }
Result<void> HostCommands::configure_overlay(AppHandle& app) { return app_lib::configure_overlay(app); }
Result<Text> HostCommands::get_hotkey(AppHandle& app) { return app_lib::get_hotkey(app); }
// The registrar is looked up on every call, and a missing one becomes an error instead of being
// dereferenced.
Result<void> HostCommands::set_hotkey(AppHandle& app, AppState& state, const Text& combo) {
  shell::ShortcutRegistrar* registrar = shell::shortcut_registrar(app);
  if (!registrar) return vernel::err("set_hotkey: the global-shortcut service is not registered");
  return app_lib::set_hotkey(app, state, *registrar, combo);
}
Result<Text> HostCommands::get_style(AppHandle& app) { return app_lib::get_style(app); }
Result<void> HostCommands::set_style(AppHandle& app, const Text& style) { return app_lib::set_style(app, style); }
// The auth commands pass the credential store member to the shared session helpers.
Result<OptText> HostCommands::get_auth_token(AppHandle& app) { return app_lib::get_auth_token(app, *credentials_); }
Result<OptText> HostCommands::get_auth_email(AppHandle& app) { return app_lib::get_auth_email(app, *credentials_); }
Result<void> HostCommands::set_auth_session(AppHandle& app, const Text& token, const Text& email) { return app_lib::set_auth_session(app, *credentials_, token, email); }
Result<void> HostCommands::clear_auth_session(AppHandle& app) { return app_lib::clear_auth_session(app, *credentials_); }
Result<Text> HostCommands::pending_save(AppHandle& app, const Bytes& wav, const Text& style) { return in_data_dir(app, kPendingDirStep, [&](const auto& d) { return vernel::store::pending_save(d, clock(), wav, style); }); }
Result<OrderedJson> HostCommands::pending_list(AppHandle& app) { return in_data_dir(app, kPendingDirStep, [&](const auto& d) { return vernel::store::pending_list(d, clock()); }); }
Result<Bytes> HostCommands::pending_load(AppHandle& app, const Text& id) { return in_data_dir(app, kPendingDirStep, [&](const auto& d) { return vernel::store::pending_load(d, clock(), id); }); }
Result<void> HostCommands::pending_bump_retry(AppHandle& app, const Text& id, const Text& error) { return in_data_dir(app, kPendingDirStep, [&](const auto& d) { return vernel::store::pending_bump_retry(d, clock(), id, error); }); }
Result<void> HostCommands::pending_discard(AppHandle& app, const Text& id) { return in_data_dir(app, kPendingDirStep, [&](const auto& d) { return vernel::store::pending_discard(d, clock(), id); }); }
Result<void> HostCommands::pending_update_initial_meta(AppHandle& app, const Text& id, double duration, const Text& target) { return in_data_dir(app, kPendingDirStep, [&](const auto& d) { return vernel::store::pending_update_initial_meta(d, clock(), id, duration, target); }); }
Result<void> HostCommands::pending_update_stage(AppHandle& app, const Text& id, const Text& stage, const OptText& raw, const OptText& normalized) { return in_data_dir(app, kPendingDirStep, [&](const auto& d) { return vernel::store::pending_update_stage(d, clock(), id, stage, raw, normalized); }); }
Result<void> HostCommands::pending_mark_cached(AppHandle& app, const Text& id) { return in_data_dir(app, kPendingDirStep, [&](const auto& d) { return vernel::store::pending_mark_cached(d, clock(), id); }); }
Result<void> HostCommands::history_append(AppHandle& app, const HistoryEntry& entry) { return in_data_dir(app, kHistoryDirStep, [&](const auto& d) { return vernel::store::history_append(d, clock(), entry); }); }
Result<OrderedJson> HostCommands::history_list(AppHandle& app) { return in_data_dir(app, kHistoryDirStep, [&](const auto& d) { return vernel::store::history_list(d, clock()); }); }
Result<void> HostCommands::history_delete(AppHandle& app, const Text& id) { return in_data_dir(app, kHistoryDirStep, [&](const auto& d) { return vernel::store::history_delete(d, clock(), id); }); }
Result<void> HostCommands::history_clear(AppHandle& app) { return in_data_dir(app, kHistoryDirStep, [&](const auto& d) { return vernel::store::history_clear(d, clock()); }); }
Result<void> HostCommands::set_chip_visible(AppHandle& app, bool visible) { return app_lib::set_chip_visible(app, visible); }
// The command always succeeds at this layer; tick_sec is passed on as given.
Result<void> HostCommands::set_preview_tick_sec(AppState& state, std::uint64_t tick_sec) { vernel::audio::set_preview_tick_sec(state, tick_sec); return {}; }
// clang-format on

}  // namespace app_lib
