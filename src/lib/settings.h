// "settings.json" in the application data directory: the hotkey, the style
// and the e-mail of the stored session. Read anew by every operation.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "shell/app.h"

namespace app_lib {

inline constexpr std::string_view DEFAULT_HOTKEY = "F5";
inline constexpr std::string_view DEFAULT_STYLE = "clean";
inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";

struct Settings {
  std::string hotkey{DEFAULT_HOTKEY};
  std::string style{DEFAULT_STYLE};
  std::optional<std::string> auth_token;  // read as a fallback, always written as null
  std::optional<std::string> auth_email;
  bool operator==(const Settings&) const = default;
};

Settings default_settings();

// The document by the read form; the error is the reader's description.
vernel::Result<Settings> parse_settings(std::string_view bytes);
// The written form: four members in fixed order, two-space indent, token null.
vernel::Result<std::string> serialize_settings(const Settings& s);

// What a look at the file found. `parsed` is false for a missing file and for
// one that does not parse; both yield the defaults.
struct SettingsRead {
  Settings settings;
  bool exists = false;
  bool parsed = false;
  std::string parse_error;
};
// Fails only when the file exists but cannot be read.
vernel::Result<SettingsRead> read_settings_file(const std::filesystem::path& file);

vernel::Result<std::filesystem::path> settings_path(shell::AppHandle& app);

// Never fails: any trouble yields the defaults.
Settings load_settings(const std::filesystem::path& data_dir);
Settings load_settings(shell::AppHandle& app);

vernel::Result<void> save_settings(const std::filesystem::path& data_dir, const Settings& s);
vernel::Result<void> save_settings(shell::AppHandle& app, const Settings& s);

// Read, change, write under one process-wide lock. Refuses to write when the
// file exists but could not be read ("read PATH: reason"), so a passing I/O
// failure never replaces the user's settings with defaults.
vernel::Result<void> update_settings(const std::filesystem::path& data_dir,
                                     const std::function<void(Settings&)>& change);
vernel::Result<void> update_settings(shell::AppHandle& app, const std::function<void(Settings&)>& change);

}  // namespace app_lib
