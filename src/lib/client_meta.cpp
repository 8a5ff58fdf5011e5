/*
 * Gathers the description that client_meta returns as JSON: the app version, a fixed "linux"
 * platform, the build architecture, an OS name and a device model. The OS name comes from the
 * first os-release file with a usable PRETTY_NAME, else from uname, else "Unknown". The model is
 * the trimmed DMI product name, or empty.
 */
#include "lib/client_meta.h"

#include <sys/utsname.h>

#include "lib/private_files.h"
#include "lib/utf8_text.h"

namespace app_lib {
namespace {

std::string_view trim_ws(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string os_version(const ClientMetaSources& src) {
  for (const auto& p : src.os_release) {
    auto text = read_file_if_exists(p);
    // A read error, an absent file, and an empty or non-UTF-8 name each move on to the next path.
    if (!text || !text->has_value()) continue;
    std::string name = os_release_pretty_name(**text);
    if (!name.empty() && is_valid_utf8(name)) return name;
  }
  utsname u{};
  if (::uname(&u) == 0) return std::string(u.sysname) + " " + u.release;
  return "Unknown";
}

std::string device_model(const ClientMetaSources& src) {
  auto text = read_file_if_exists(src.product_name);
  if (!text || !text->has_value() || !is_valid_utf8(**text)) return {};
  return std::string(trim_ws(**text));
}

}  // namespace

std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__)
  return "powerpc64";
#elif defined(__s390x__)
  return "s390x";
#else
  // On other targets the machine name from uname is read once and kept in a static, so the
  // returned view stays valid.
  static const std::string machine = [] {
    utsname u{};
    return ::uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
  }();
  return machine;
#endif
}

std::string os_release_pretty_name(std::string_view text) {
  std::string found;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    line = trim_ws(line);
    // Lines are trimmed first, so indented assignments count. "PRETTY_NAME_X=" does not match,
    // because the 12 characters compared include the "=".
    if (line.substr(0, 12) != "PRETTY_NAME=") continue;
    std::string_view v = line.substr(12);
    std::string value;
    if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
      const char q = v.front();
      for (size_t i = 1; i < v.size() && v[i] != q; ++i) {
        // Inside double quotes a backslash copies the next character as is, so "a\"b" gives a"b.
        // Single quotes copy everything up to the closing quote, and an unclosed quote keeps the
        // rest of the line.
        if (q == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
        value += v[i];
      }
    } else {
      value = std::string(v);
    }
    found = value;  // the last assignment counts, as in a shell
  }
  return std::string(trim_ws(found));
}

std::string parse_wmic_model(std::string_view output) {
  if (!is_valid_utf8(output)) return {};
  // The second line; a final "\n" ends a line without starting another.
  size_t first_nl = output.find('\n');
  // For "Model\n" there is no second line and the result is empty; for "Model\nX1  \n" the result
  // is "X1".
  if (first_nl == std::string_view::npos || first_nl + 1 >= output.size()) return {};
  std::string_view second = output.substr(first_nl + 1);
  if (auto nl = second.find('\n'); nl != std::string_view::npos) second = second.substr(0, nl);
  return std::string(trim_ws(second));
}

nlohmann::ordered_json client_meta(shell::AppHandle& app, const ClientMetaSources& sources) {
  nlohmann::ordered_json meta;
  meta["app_version"] = app.package_info().version;
  meta["platform"] = "linux";
  meta["arch"] = std::string(build_arch());
  meta["os_version"] = os_version(sources);
  meta["device_model"] = device_model(sources);
  return meta;
}

}  // namespace app_lib
