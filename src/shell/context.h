// What the program hands the shell when it builds the application: its
// identity, windows, page permissions, injected scripts and assets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/window.h"

namespace shell {

struct PackageInfo {
  std::string name;
  std::string version;
  std::string package_name;
  std::string authors;
  std::string description;
};

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // The decompressed bytes of the asset with exactly this key, or none.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  virtual std::vector<std::string> keys() const = 0;
  virtual std::vector<std::string> csp_script_hashes() const = 0;
  virtual std::vector<std::pair<std::string, std::vector<std::string>>> csp_page_hashes() const = 0;
};

// Permissions granted to the pages of a set of windows.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;       // window labels
  std::set<std::string> commands;         // "plugin:COMPONENT|COMMAND"
  std::vector<std::string> opener_scope;  // URL patterns with a trailing "*"
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  std::string dev_url;
  std::vector<WindowConfig> windows;  // created when the application is built
  bool global_script_interface = true;
  std::optional<std::string> csp;     // none: pages carry no policy
  std::vector<std::string> bundle_icons;
  nlohmann::ordered_json deep_link;   // {"desktop": {"schemes": [...]}}
  nlohmann::ordered_json updater;     // {"endpoints": [...], "pubkey": ..., "windows": {...}}
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  Icon default_window_icon;
  std::shared_ptr<const AssetProvider> assets;
  std::vector<std::string> init_scripts;  // injected at document start, in order
  Capability shared_capability;
  std::set<std::string> allowed_commands;  // resolved from the capability
};

// Resolves an app-relative request path to the asset to serve: the key
// "/P", then "/P.html", then "/P/index.html", then "/index.html".
struct ResolvedAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
};
std::optional<ResolvedAsset> resolve_asset(const AssetProvider& assets, std::string_view request_path);

// The content type the shell serves for an asset key.
std::string_view mime_type_for(std::string_view key);

}  // namespace shell
