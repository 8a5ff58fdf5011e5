// What the program runs on, for the front end's request headers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"

namespace app_lib {

// Where the system is described; tests point these at their own files.
struct ClientMetaSources {
  std::vector<std::filesystem::path> os_release = {"/etc/os-release", "/usr/lib/os-release"};
  std::filesystem::path product_name = "/sys/class/dmi/id/product_name";
};

// app_version, platform, arch, os_version, device_model, in that order. Never fails.
nlohmann::ordered_json client_meta(shell::AppHandle& app, const ClientMetaSources& sources = {});

// The architecture this build runs as ("x86_64", "aarch64", ...).
std::string_view build_arch();

// PRETTY_NAME of an os-release text, unquoted; empty when it has none.
std::string os_release_pretty_name(std::string_view text);

// The model from the output of "wmic computersystem get model": the second
// line, trimmed; empty when the output is not UTF-8 or has no second line.
std::string parse_wmic_model(std::string_view output);

}  // namespace app_lib
