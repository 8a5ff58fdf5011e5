// The command bodies of the real program.
#pragma once

#include <memory>

#include "lib/command_bodies.h"
#include "platform/credential_store.h"

namespace app_lib {

// The command bodies used at run time. run() makes one shared instance, and its invoke handler
// passes that instance to invoke_handler for every request that session_command_refusal lets
// through, so all IPC commands reach these overrides on the one object.
class HostCommands : public CommandBodies {
 public:
  // Takes shared ownership of the credential store. run() passes the same pointer it also
  // registers with builder.manage, so this object and the managed state hold one store, and either
  // of them keeps it alive.
  explicit HostCommands(std::shared_ptr<vernel::platform::CredentialStore> credentials)
      : credentials_(std::move(credentials)) {}

  vernel::Result<void> start_recording(AppState&, shell::AppHandle&, std::optional<bool> streaming) override;
  vernel::Result<Bytes> snapshot_recording(AppState&) override;
  vernel::Result<Bytes> snapshot_recent(AppState&, std::uint32_t seconds) override;
  vernel::Result<OrderedJson> client_meta(shell::AppHandle&) override;
  // The returned WavChunk is what encode_wav_chunk_json writes as [wav bytes, next, score], with a
  // score that is not finite sent as null.
  vernel::Result<WavChunk> snapshot_chunk_wav(AppState&, std::uint64_t since_samples,
                                              std::optional<std::uint32_t> max_window_sec) override;
  vernel::Result<Bytes> pull_pcm16_chunk(AppState&) override;
  vernel::Result<bool> is_recording(AppState&) override;
  vernel::Result<OrderedJson> capture_target(AppState&, const Text& request_id) override;
  vernel::Result<OrderedJson> direct_insert_to_target(AppState&, const Text& request_id, const Text& text) override;
  vernel::Result<void> cancel_target(AppState&, const Text& request_id) override;
  vernel::Result<void> paste(const Text& text) override;
  vernel::Result<void> append_transcription_log(shell::AppHandle&, const Text& entry) override;
  vernel::Result<Bytes> stop_recording(AppState&) override;
  vernel::Result<void> clipboard_set(const Text& text) override;
  vernel::Result<void> configure_overlay(shell::AppHandle&) override;
  vernel::Result<Text> get_hotkey(shell::AppHandle&) override;
  vernel::Result<void> set_hotkey(shell::AppHandle&, AppState&, const Text& combo) override;
  vernel::Result<Text> get_style(shell::AppHandle&) override;
  vernel::Result<void> set_style(shell::AppHandle&, const Text& style) override;
  vernel::Result<OptText> get_auth_token(shell::AppHandle&) override;
  vernel::Result<OptText> get_auth_email(shell::AppHandle&) override;
  vernel::Result<void> set_auth_session(shell::AppHandle&, const Text& token, const Text& email) override;
  vernel::Result<void> clear_auth_session(shell::AppHandle&) override;
  vernel::Result<Text> pending_save(shell::AppHandle&, const Bytes& wav, const Text& style) override;
  vernel::Result<OrderedJson> pending_list(shell::AppHandle&) override;
  vernel::Result<Bytes> pending_load(shell::AppHandle&, const Text& id) override;
  vernel::Result<void> pending_bump_retry(shell::AppHandle&, const Text& id, const Text& error) override;
  vernel::Result<void> pending_discard(shell::AppHandle&, const Text& id) override;
  vernel::Result<void> pending_update_initial_meta(shell::AppHandle&, const Text& id, double duration_seconds,
                                                   const Text& target_window) override;
  vernel::Result<void> pending_update_stage(shell::AppHandle&, const Text& id, const Text& failed_stage,
                                            const OptText& raw_transcript, const OptText& normalized_text) override;
  vernel::Result<void> pending_mark_cached(shell::AppHandle&, const Text& id) override;
  vernel::Result<void> history_append(shell::AppHandle&, const vernel::store::HistoryEntry& entry) override;
  vernel::Result<OrderedJson> history_list(shell::AppHandle&) override;
  vernel::Result<void> history_delete(shell::AppHandle&, const Text& id) override;
  vernel::Result<void> history_clear(shell::AppHandle&) override;
  vernel::Result<void> set_chip_visible(shell::AppHandle&, bool visible) override;
  vernel::Result<void> set_preview_tick_sec(AppState&, std::uint64_t tick_sec) override;

 private:
  // The only data member. It is held by shared_ptr, so its lifetime is not tied to this object or
  // to the builder's managed state alone.
  std::shared_ptr<vernel::platform::CredentialStore> credentials_;
};

}  // namespace app_lib
