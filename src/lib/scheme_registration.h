// Registers the program as the current user's handler of its URL scheme: a
// desktop entry with the scheme's MIME type, made the default handler.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace app_lib {

inline constexpr std::string_view SCHEME_DESKTOP_FILE = "vernel-handler.desktop";

struct SchemeRegistration {
  std::filesystem::path applications_dir;  // $XDG_DATA_HOME/applications
  std::filesystem::path mimeapps_list;     // $XDG_CONFIG_HOME/mimeapps.list
  std::filesystem::path executable;        // started with the link as its argument
  std::optional<std::filesystem::path> xdg_mime;  // none: edit mimeapps_list ourselves
  std::chrono::milliseconds xdg_mime_timeout{10000};
};

// The paths of the user running this process, the executable from /proc/self/exe.
vernel::Result<SchemeRegistration> current_user_scheme_registration();

// The desktop entry's text; fails for an executable path that cannot be
// written into one (not UTF-8, a line break).
vernel::Result<std::string> scheme_desktop_entry(const std::filesystem::path& executable, std::string_view scheme);

// `mimeapps` with `desktop_file` as the default for `mime_type`, the rest kept.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                 std::string_view desktop_file);

// Writes the desktop entry, then asks xdg-mime (bounded by its time-out) to
// make it the default, editing mimeapps.list when xdg-mime is missing or fails.
vernel::Result<void> register_url_scheme(const SchemeRegistration& reg, std::string_view scheme);

}  // namespace app_lib
