/*
 * Keeps the signed-in token and e-mail in a credential store under KEYSTORE_SERVICE, with
 * settings.json as a fallback source and a second copy. Each store call is wrapped so that its
 * error names the step and the account. Readers fall back to settings when the store has no entry
 * or fails. Writers update settings even when the store refuses.
 */
#include "lib/auth_session.h"

#include "lib/log_line.h"
#include "lib/settings.h"

namespace app_lib {
using vernel::platform::CredentialStore;

namespace {

vernel::Error keystore_error(std::string_view step, std::string_view account, const std::string& reason) {
  return vernel::err("keychain " + std::string(step) + " (" + std::string(account) + "): " + reason);
}

// Token first; the e-mail only when the token was taken. The first error.
vernel::Result<void> store_session(CredentialStore& store, const std::string& token, const std::string& email) {
  // A failed token write returns before the e-mail is written, so an e-mail entry from an earlier
  // session stays as it was.
  if (auto r = keystore_set(store, TOKEN_ACCOUNT, token); !r) return r;
  return keystore_set(store, EMAIL_ACCOUNT, email);
}

}  // namespace

vernel::Result<std::optional<std::string>> keystore_get(CredentialStore& store, std::string_view account) {
  auto r = store.get(KEYSTORE_SERVICE, account);
  if (!r) return keystore_error("get", account, r.error());
  return r;
}

vernel::Result<void> keystore_set(CredentialStore& store, std::string_view account, std::string_view value) {
  auto r = store.set(KEYSTORE_SERVICE, account, value);
  if (!r) return keystore_error("set", account, r.error());
  return {};
}

vernel::Result<void> keystore_delete(CredentialStore& store, std::string_view account) {
  auto r = store.remove(KEYSTORE_SERVICE, account);
  if (!r) return keystore_error("delete", account, r.error());
  return {};
}

void keystore_clear_auth(CredentialStore& store) {
  for (auto account : {TOKEN_ACCOUNT, EMAIL_ACCOUNT}) {
    if (auto r = keystore_delete(store, account); !r) log_line("[keystore] " + r.error());
  }
}

std::optional<std::string> get_auth_token(shell::AppHandle& app, CredentialStore& store) {
  auto r = keystore_get(store, TOKEN_ACCOUNT);
  // There are three outcomes. A stored token wins, a successful read with no entry falls back to
  // settings.json, and a failed read also falls back after logging the reason.
  if (r && r->has_value()) {
    log_line("[auth] token from keychain");
    return **r;
  }
  if (r) {
    auto s = load_settings(app);
    if (s.auth_token) {
      log_line("[auth] token from settings.json fallback");
      return s.auth_token;
    }
    log_line("[auth] no token (neither keychain nor settings)");
    return std::nullopt;
  }
  log_line("[auth] keychain read failed (" + r.error() + "); using settings.json");
  return load_settings(app).auth_token;
}

std::optional<std::string> get_auth_email(shell::AppHandle& app, CredentialStore& store) {
  auto r = keystore_get(store, EMAIL_ACCOUNT);
  // Unlike get_auth_token, only a read failure is logged here; an empty entry falls back to
  // settings without a log line.
  if (r && r->has_value()) return **r;
  if (!r) log_line("[auth] keychain read failed (" + r.error() + "); using settings.json");
  return load_settings(app).auth_email;
}

vernel::Result<void> set_auth_session(shell::AppHandle& app, CredentialStore& store, const std::string& token,
                                      const std::string& email) {
  auto stored = store_session(store, token, email);
  // Only the e-mail goes into settings here, not the token. A settings failure is returned even
  // when the store took both values, while a store failure is only logged.
  if (auto saved = update_settings(app, [&](Settings& s) { s.auth_email = email; }); !saved) return saved;
  if (stored) {
    log_line("[auth] session stored in keychain");
  } else {
    log_line("[auth] WARNING: keychain did not take the session (" + stored.error() +
             "); it will not survive a restart");
  }
  return {};
}

vernel::Result<void> clear_auth_session(shell::AppHandle& app, CredentialStore& store) {
  // Store deletions run first and never stop the clear; only a failed settings update makes the
  // call fail.
  keystore_clear_auth(store);
  auto saved = update_settings(app, [](Settings& s) {
    s.auth_token.reset();
    s.auth_email.reset();
  });
  if (!saved) return saved;
  log_line("[auth] session cleared");
  return {};
}

void mirror_auth_to_keystore(shell::AppHandle& app, CredentialStore& store) {
  auto s = load_settings(app);
  // Both token and e-mail must be present in settings; when either is absent nothing is copied.
  if (!s.auth_token || !s.auth_email) return;
  if (auto r = store_session(store, *s.auth_token, *s.auth_email); !r) {
    log_line("[settings] keychain write skipped: " + r.error());
    return;
  }
  log_line("[settings] auth session mirrored to keychain");
}

bool is_session_command(std::string_view command) {
  return command == "get_auth_token" || command == "get_auth_email" || command == "set_auth_session" ||
         command == "clear_auth_session";
}

std::optional<std::string> session_command_refusal(std::string_view command, std::string_view window_label) {
  // Commands outside the session set pass from any window. A session command passes only from the
  // window labelled "main", compared exactly.
  if (!is_session_command(command) || window_label == SESSION_WINDOW_LABEL) return std::nullopt;
  return "command " + std::string(command) + " is not allowed from window '" + std::string(window_label) + "'";
}

}  // namespace app_lib
