// The build-time application context: identity, the main window, page
// permissions, component settings and the embedded assets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/assets.h"
#include "shell/context.h"

namespace vernel::app {

inline constexpr std::string_view kProductName = "VERNEL";
inline constexpr std::string_view kVersion = "2.0.0-73";
inline constexpr std::string_view kIdentifier = "app.vernel";

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty when none
  std::string build;
};
std::optional<SemVer> parse_semver(std::string_view text);

struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;
};
// An absolute "scheme://host[:port][/path]" address.
std::optional<Url> parse_url(std::string_view text);

// The 32 x 32 brand mark used for the windows and the tray.
shell::Icon brand_icon();

// Throws std::logic_error when a fixed value does not parse: a broken build.
// The table must outlive the context.
shell::AppContext build_app_context(const EmbeddedAssetTable& assets);

}  // namespace vernel::app
