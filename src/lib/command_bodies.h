// The bodies of the IPC commands, one method each, with the parameters in the
// order the dispatcher obtains them. Records and lists come back as JSON
// already in field order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/result.h"
#include "lib/wav_chunk.h"
#include "shell/app.h"
#include "store/history_entry.h"

namespace app_lib {

using Bytes = std::vector<std::uint8_t>;
using OrderedJson = nlohmann::ordered_json;
using Text = std::string;
using OptText = std::optional<std::string>;

// Every method is pure virtual, so each implementation must supply all of them, and the virtual
// destructor lets an implementation be destroyed through a CommandBodies pointer.
class CommandBodies {
 public:
  virtual ~CommandBodies() = default;

  // streaming is optional, so a call may leave it out; what an absent value means is left to the
  // implementation.
  virtual vernel::Result<void> start_recording(AppState&, shell::AppHandle&, std::optional<bool> streaming) = 0;
  virtual vernel::Result<Bytes> snapshot_recording(AppState&) = 0;
  virtual vernel::Result<Bytes> snapshot_recent(AppState&, std::uint32_t seconds) = 0;
  virtual vernel::Result<OrderedJson> client_meta(shell::AppHandle&) = 0;  // ClientMeta
  // The result is a WavChunk rather than plain bytes, and the window cap is optional like
  // streaming above.
  virtual vernel::Result<WavChunk> snapshot_chunk_wav(AppState&, std::uint64_t since_samples,
                                                      std::optional<std::uint32_t> max_window_sec) = 0;
  virtual vernel::Result<Bytes> pull_pcm16_chunk(AppState&) = 0;
  virtual vernel::Result<bool> is_recording(AppState&) = 0;
  virtual vernel::Result<OrderedJson> capture_target(AppState&, const Text& request_id) = 0;  // CaptureTarget
  virtual vernel::Result<OrderedJson> direct_insert_to_target(AppState&, const Text& request_id,
                                                              const Text& text) = 0;  // InsertResult
  virtual vernel::Result<void> cancel_target(AppState&, const Text& request_id) = 0;
  // paste and clipboard_set take neither AppState nor the app handle, only the text.
  virtual vernel::Result<void> paste(const Text& text) = 0;
  virtual vernel::Result<void> append_transcription_log(shell::AppHandle&, const Text& entry) = 0;
  virtual vernel::Result<Bytes> stop_recording(AppState&) = 0;
  virtual vernel::Result<void> clipboard_set(const Text& text) = 0;
  virtual vernel::Result<void> configure_overlay(shell::AppHandle&) = 0;
  virtual vernel::Result<Text> get_hotkey(shell::AppHandle&) = 0;
  // This is the only method that takes both the app handle and AppState, whose hotkey slot holds
  // the current shortcut.
  virtual vernel::Result<void> set_hotkey(shell::AppHandle&, AppState&, const Text& combo) = 0;
  virtual vernel::Result<Text> get_style(shell::AppHandle&) = 0;
  virtual vernel::Result<void> set_style(shell::AppHandle&, const Text& style) = 0;
  // The token and the e-mail come back as optional text, so an absent session can be a successful
  // empty result rather than an error.
  virtual vernel::Result<OptText> get_auth_token(shell::AppHandle&) = 0;
  virtual vernel::Result<OptText> get_auth_email(shell::AppHandle&) = 0;
  virtual vernel::Result<void> set_auth_session(shell::AppHandle&, const Text& token, const Text& email) = 0;
  virtual vernel::Result<void> clear_auth_session(shell::AppHandle&) = 0;
  // The pending_ methods below each name their entry by a text id.
  virtual vernel::Result<Text> pending_save(shell::AppHandle&, const Bytes& wav, const Text& style) = 0;
  virtual vernel::Result<OrderedJson> pending_list(shell::AppHandle&) = 0;  // list of PendingMeta
  virtual vernel::Result<Bytes> pending_load(shell::AppHandle&, const Text& id) = 0;
  virtual vernel::Result<void> pending_bump_retry(shell::AppHandle&, const Text& id, const Text& error) = 0;
  virtual vernel::Result<void> pending_discard(shell::AppHandle&, const Text& id) = 0;
  virtual vernel::Result<void> pending_update_initial_meta(shell::AppHandle&, const Text& id, double duration_seconds,
                                                           const Text& target_window) = 0;
  virtual vernel::Result<void> pending_update_stage(shell::AppHandle&, const Text& id, const Text& failed_stage,
                                                    const OptText& raw_transcript, const OptText& normalized_text) = 0;
  virtual vernel::Result<void> pending_mark_cached(shell::AppHandle&, const Text& id) = 0;
  // history_append takes a typed HistoryEntry, while history_list hands entries back as JSON.
  virtual vernel::Result<void> history_append(shell::AppHandle&, const vernel::store::HistoryEntry& entry) = 0;
  virtual vernel::Result<OrderedJson> history_list(shell::AppHandle&) = 0;  // list of HistoryEntry
  virtual vernel::Result<void> history_delete(shell::AppHandle&, const Text& id) = 0;
  virtual vernel::Result<void> history_clear(shell::AppHandle&) = 0;
  virtual vernel::Result<void> set_chip_visible(shell::AppHandle&, bool visible) = 0;
  // Takes only AppState, whose preview_tick_sec starts at PREVIEW_TICK_SEC_DEFAULT, which is 3.
  virtual vernel::Result<void> set_preview_tick_sec(AppState&, std::uint64_t tick_sec) = 0;
};

}  // namespace app_lib
