/*
 * Reads and writes the settings file as JSON. parse_settings checks a document against the read
 * form, and serialize_settings produces the written form. read_settings_file and load_settings
 * turn a file into settings, using the defaults when it is missing or unparsable. save_settings
 * and update_settings both write through save_unlocked under one process-wide mutex;
 * update_settings also holds that mutex across its read, so no save can land between its read and
 * its write. The AppHandle overloads only resolve the data directory and then call the path
 * overloads.
 */
#include "lib/settings.h"

#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "lib/log_line.h"
#include "lib/private_files.h"

namespace app_lib {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Held from the read to the end of the write of every change, so two
// overlapping changes never lose one of them.
std::mutex& settings_mutex() {
  // A function-local static, so it is built on first use, whatever the order in which files are
  // initialised.
  static std::mutex m;
  return m;
}

// The reader's text without its exception-class prefix.
std::string reader_message(const std::exception& e) {
  std::string m = e.what();
  if (m.rfind("[json.exception.", 0) == 0) {
    if (auto p = m.find("] "); p != std::string::npos) m.erase(0, p + 2);
  }
  return m;
}

// An absent member and a null one both give an empty optional; any other non-string value is an
// error that names the key.
vernel::Result<std::optional<std::string>> optional_text(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return vernel::err(std::string("invalid type for `") + key + "`: expected a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

// The caller must hold settings_mutex. Steps run in order and stop at the first failure, with each
// error prefixed by its step name; serializing comes before the write, so a serialization failure
// leaves the file untouched.
vernel::Result<void> save_unlocked(const fs::path& data_dir, const Settings& s) {
  if (auto d = ensure_private_dir(data_dir); !d) return vernel::step_error("create dir", d.error());
  auto text = serialize_settings(s);
  if (!text) return vernel::step_error("serialize", text.error());
  const fs::path file = data_dir / SETTINGS_FILE_NAME;
  if (auto w = write_file_atomic(file, *text); !w) return vernel::step_error("write " + file.string(), w.error());
  return {};
}

}  // namespace

Settings default_settings() { return Settings{}; }

vernel::Result<Settings> parse_settings(std::string_view bytes) {
  // The reader would skip a byte-order mark; the read form does not allow one.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return vernel::err("expected value at line 1 column 1");

  // Holds the top-level keys seen so far. Only the first duplicate is remembered, and parsing
  // still runs to the end.
  std::set<std::string> keys;
  std::string duplicate;
  // Key events at depth 1 are the members of the outermost object, so keys of nested objects are
  // not checked. Returning true keeps every value.
  json::parser_callback_t on_event = [&](int depth, json::parse_event_t ev, json& parsed) {
    if (ev == json::parse_event_t::key && depth == 1 && duplicate.empty()) {
      auto k = parsed.get<std::string>();
      if (!keys.insert(k).second) duplicate = k;
    }
    return true;
  };

  json doc;
  try {
    doc = json::parse(bytes.begin(), bytes.end(), on_event);
  } catch (const json::exception& e) {
    return vernel::err(reader_message(e));
  }
  // This is checked only after the parse has succeeded. A syntax error is therefore reported ahead
  // of a duplicate, and a duplicate ahead of a wrong top-level type.
  if (!duplicate.empty()) return vernel::err("duplicate field `" + duplicate + "`");
  if (!doc.is_object()) return vernel::err("invalid type: expected an object");

  // Starts from the defaults: a missing `style` keeps DEFAULT_STYLE, and any members not named
  // here are ignored.
  Settings s;
  auto hk = doc.find("hotkey");
  // `hotkey` is the only required member.
  if (hk == doc.end()) return vernel::err("missing field `hotkey`");
  if (!hk->is_string()) return vernel::err("invalid type for `hotkey`: expected a string");
  s.hotkey = hk->get<std::string>();

  if (auto st = doc.find("style"); st != doc.end()) {
    if (!st->is_string()) return vernel::err("invalid type for `style`: expected a string");
    s.style = st->get<std::string>();
  }
  // An `auth_token` found here is accepted as read, although serialize_settings never writes one
  // back.
  auto token = optional_text(doc, "auth_token");
  if (!token) return std::move(token).take_error();
  auto email = optional_text(doc, "auth_email");
  if (!email) return std::move(email).take_error();
  s.auth_token = std::move(*token);
  s.auth_email = std::move(*email);
  return s;
}

vernel::Result<std::string> serialize_settings(const Settings& s) {
  // ordered_json keeps insertion order, which fixes the member order of the written file.
  nlohmann::ordered_json doc;
  doc["hotkey"] = s.hotkey;
  doc["style"] = s.style;
  doc["auth_token"] = nullptr;  // the token lives in the credential store only
  doc["auth_email"] = s.auth_email ? nlohmann::ordered_json(*s.auth_email) : nlohmann::ordered_json(nullptr);
  try {
    // Non-ASCII text is written as is. The strict handler throws on any string that is not valid
    // UTF-8, and that exception is returned as an error instead.
    return doc.dump(2, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return vernel::err(reader_message(e));
  }
}

vernel::Result<SettingsRead> read_settings_file(const fs::path& file) {
  auto bytes = read_file_if_exists(file);
  if (!bytes) return std::move(bytes).take_error();
  SettingsRead r;
  // A missing file is not an error: exists and parsed stay false, and settings are the defaults.
  if (!bytes->has_value()) return r;
  r.exists = true;
  auto parsed = parse_settings(**bytes);
  if (parsed) {
    r.settings = std::move(*parsed);
    r.parsed = true;
  } else {
    // On a parse failure, settings keep their defaults and the reason is kept for the caller to
    // log.
    r.parse_error = parsed.error();
  }
  return r;
}

vernel::Result<fs::path> settings_path(shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return vernel::step_error("app_data_dir", dir.error());
  return *dir / SETTINGS_FILE_NAME;
}

Settings load_settings(const fs::path& data_dir) {
  auto r = read_settings_file(data_dir / SETTINGS_FILE_NAME);
  // A read failure gives the defaults without a log line; only a parse failure is logged.
  if (!r) return default_settings();
  if (r->exists && !r->parsed) log_line("[settings] failed to parse, using defaults: " + r->parse_error);
  return std::move(r->settings);
}

Settings load_settings(shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return default_settings();
  return load_settings(*dir);
}

vernel::Result<void> save_settings(const fs::path& data_dir, const Settings& s) {
  std::lock_guard<std::mutex> lock(settings_mutex());
  return save_unlocked(data_dir, s);
}

vernel::Result<void> save_settings(shell::AppHandle& app, const Settings& s) {
  auto dir = app.app_data_dir();
  if (!dir) return vernel::step_error("app_data_dir", dir.error());
  return save_settings(*dir, s);
}

vernel::Result<void> update_settings(const fs::path& data_dir, const std::function<void(Settings&)>& change) {
  // The lock spans the read, the change and the write. `change` runs under it, so it must not call
  // save_settings or update_settings, which would lock the same non-recursive mutex again.
  std::lock_guard<std::mutex> lock(settings_mutex());
  const fs::path file = data_dir / SETTINGS_FILE_NAME;
  auto r = read_settings_file(file);
  if (!r) return vernel::step_error("read " + file.string(), r.error());
  // An unparsable file does not stop the update: the change is applied to the defaults, and the
  // result overwrites the file.
  if (r->exists && !r->parsed) log_line("[settings] failed to parse, using defaults: " + r->parse_error);
  change(r->settings);
  return save_unlocked(data_dir, r->settings);
}

vernel::Result<void> update_settings(shell::AppHandle& app, const std::function<void(Settings&)>& change) {
  auto dir = app.app_data_dir();
  if (!dir) return vernel::step_error("app_data_dir", dir.error());
  return update_settings(*dir, change);
}

}  // namespace app_lib
