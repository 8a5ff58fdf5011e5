// The signed-in session: the token and the e-mail in the credential store,
// with "settings.json" as a fallback source of both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/credential_store.h"
#include "shell/app.h"

namespace app_lib {

inline constexpr std::string_view KEYSTORE_SERVICE = "app.vernel";
inline constexpr std::string_view TOKEN_ACCOUNT = "auth_token";
inline constexpr std::string_view EMAIL_ACCOUNT = "auth_email";

// Errors read "keychain STEP (ACCOUNT): reason".
vernel::Result<std::optional<std::string>> keystore_get(vernel::platform::CredentialStore& store,
                                                        std::string_view account);
vernel::Result<void> keystore_set(vernel::platform::CredentialStore& store, std::string_view account,
                                  std::string_view value);
// A missing entry counts as deleted.
vernel::Result<void> keystore_delete(vernel::platform::CredentialStore& store, std::string_view account);
// Deletes both entries; failures are logged, never returned.
void keystore_clear_auth(vernel::platform::CredentialStore& store);

std::optional<std::string> get_auth_token(shell::AppHandle& app, vernel::platform::CredentialStore& store);
std::optional<std::string> get_auth_email(shell::AppHandle& app, vernel::platform::CredentialStore& store);
vernel::Result<void> set_auth_session(shell::AppHandle& app, vernel::platform::CredentialStore& store,
                                      const std::string& token, const std::string& email);
vernel::Result<void> clear_auth_session(shell::AppHandle& app, vernel::platform::CredentialStore& store);

// Start-up: copies a session found in "settings.json" into the store.
void mirror_auth_to_keystore(shell::AppHandle& app, vernel::platform::CredentialStore& store);

// The session commands carry the token, so only the main window's page may
// call them. The refusal text for a call from any other window, else none.
inline constexpr std::string_view SESSION_WINDOW_LABEL = "main";
bool is_session_command(std::string_view command);
std::optional<std::string> session_command_refusal(std::string_view command, std::string_view window_label);

}  // namespace app_lib
