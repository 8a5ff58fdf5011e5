/*
 * Builds the fixed application context the shell starts from: product identity, one main window,
 * component settings, a drawn brand icon, the embedded asset provider and the list of allowed
 * commands. build_app_context first checks that the compiled-in version and development address
 * parse with the small parsers here, throwing std::logic_error if either does not, and only then
 * fills the config. The icon is drawn in code at 32 x 32 with 4 x 4 supersampling per pixel.
 * Granted commands are expanded from a component-to-command table into "plugin:component|command"
 * strings, and the same list serves both the capability and the allowed commands.
 */
#include "app/app_context.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vernel::app {

namespace {

constexpr std::string_view kDevUrl = "http://localhost:5173";

// Accepts only non-empty runs of ASCII digits; the unsigned char parameter keeps isdigit defined
// for bytes with the high bit set.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Rejects leading zeros except for "0" itself, and anything longer than 19 digits, so the
// accumulation below cannot overflow 64 bits. For example "007" gives nullopt, "0" gives 0 and
// "5173" gives 5173.
std::optional<std::uint64_t> numeric_part(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones without leading zeros.
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  // Each dot-delimited piece is checked in turn; an empty whole string, or an empty piece from a
  // leading, trailing or doubled dot, fails. With numeric_rule, "rc.01" fails on "01", while
  // "rc.0a1" passes because "0a1" is not all digits.
  std::size_t start = 0;
  while (true) {
    // When no further dot exists, find returns npos and min clamps it to the end, so the last
    // identifier is still taken.
    const std::size_t end = std::min(s.find('.', start), s.size());
    const std::string_view id = s.substr(start, end - start);
    if (id.empty()) return false;
    if (!std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; })) return false;
    if (numeric_rule && is_digits(id) && id.size() > 1 && id[0] == '0') return false;
    if (end == s.size()) return true;
    start = end + 1;
  }
}

// Expands each component's command list, in table order, into entries such as "plugin:event|emit".
std::vector<std::string> granted_commands() {
  const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> components = {
      {"app", {"bundle_type", "identifier", "register_listener", "remove_listener", "version", "shell_version"}},
      {"deep-link", {"get_current"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "insert", "is_checked", "is_enabled", "items", "popup", "prepend", "remove",
        "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
        "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "hide", "inner_position",
        "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "show", "theme", "title"}},
  };
  std::vector<std::string> out;
  for (const auto& [component, commands] : components) {
    for (std::string_view command : commands) {
      out.push_back("plugin:" + std::string(component) + "|" + std::string(command));
    }
  }
  return out;
}

// Labels the config's only window "main" and has it load index.html at 640 x 560, with every
// window control enabled and no transparency, pinning or taskbar hiding.
shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "ВЕРНЕЛ";
  w.width = 640;
  w.height = 560;
  w.resizable = w.minimizable = w.maximizable = w.closable = true;
  w.decorations = w.shadow = true;
  w.visible = w.focus = w.focusable = true;
  w.transparent = w.always_on_top = w.skip_taskbar = false;
  return w;
}

}  // namespace

// Splits off build metadata after the first '+', then a pre-release after the first '-' of what
// remains, and finally requires three dot-separated numeric parts. For "2.0.0-73" there is no '+',
// pre_release becomes "73", and the core "2.0.0" yields 2, 0, 0. Because '+' is cut first, a '-'
// inside build metadata never starts a pre-release.
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    core = core.substr(0, plus);
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre_release, true)) return std::nullopt;
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto n = numeric_part(core.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    core = i < 2 ? core.substr(dot + 1) : std::string_view{};
  }
  return v;
}

// Requires a non-empty scheme before "://" that starts with a letter and uses only letters,
// digits, '+', '-' and '.'. The authority runs up to the first '/', and when there is no slash the
// path defaults to "/".
std::optional<Url> parse_url(std::string_view text) {
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  Url url;
  url.scheme = std::string(text.substr(0, sep));
  if (!std::isalpha(static_cast<unsigned char>(url.scheme[0])) ||
      !std::all_of(url.scheme.begin(), url.scheme.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(sep + 3);
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // The last colon splits off a port, which must be 1 to 65535 and have no leading zeros.
  // "localhost:5173" gives host "localhost", port 5173 and path "/". A bare "host:" fails because
  // numeric_part rejects the empty string.
  if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    const auto port = numeric_part(authority.substr(colon + 1));
    if (!port || *port == 0 || *port > 65535) return std::nullopt;
    url.port = static_cast<std::uint16_t>(*port);
    authority = authority.substr(0, colon);
  }
  // The host may hold only letters, digits, '-' and '.', so a user-info part or a bracketed
  // address is rejected.
  if (authority.empty() || !std::all_of(authority.begin(), authority.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  url.host = std::string(authority);
  return url;
}

shell::Icon brand_icon() {
  constexpr int kSize = 32;
  constexpr int kSamples = 4;  // per axis, for smooth edges
  struct Rgb { double r, g, b; };
  constexpr Rgb kBrand{0x5b, 0x3d, 0xf5}, kLight{0xc9, 0xbf, 0xff}, kWhite{0xff, 0xff, 0xff};
  struct Bar { double x, top, bottom; Rgb colour; };
  // The sound bars of the brand lockup.
  constexpr Bar kBars[] = {{6.4, 12.3, 19.7, kLight}, {11.2, 9.6, 22.4, kLight}, {16.0, 7.5, 24.5, kWhite},
                           {20.8, 9.6, 22.4, kWhite}, {25.6, 12.3, 19.7, kWhite}};
  constexpr double kBarRadius = 1.2, kCorner = 7.5;

  // Returns no colour outside a rounded square. The point is clamped into the inner square inset
  // by kCorner and rejected when it lies more than kCorner from it, which rounds each corner with
  // a radius of 7.5. Inside the square, a point within kBarRadius of a bar's vertical segment
  // takes the colour of the first such bar in the list; any other point takes the brand colour.
  auto sample = [&](double x, double y) -> std::optional<Rgb> {
    const double cx = std::clamp(x, kCorner, kSize - kCorner), cy = std::clamp(y, kCorner, kSize - kCorner);
    if (std::hypot(x - cx, y - cy) > kCorner) return std::nullopt;
    for (const Bar& b : kBars) {
      if (std::hypot(x - b.x, y - std::clamp(y, b.top, b.bottom)) <= kBarRadius) return b.colour;
    }
    return kBrand;
  };

  shell::Icon icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      double r = 0, g = 0, b = 0;
      int covered = 0;
      // Samples a 4 x 4 grid at offsets 0.125, 0.375, 0.625 and 0.875 within the pixel. Colour is
      // averaged over covered samples only, and alpha is the covered fraction: 8 of 16 covered
      // gives lround(127.5) = 128.
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const auto c = sample(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples);
          if (!c) continue;
          r += c->r, g += c->g, b += c->b;
          ++covered;
        }
      }
      // A pixel with no covered sample keeps the zero-filled value, which is transparent black.
      if (covered == 0) continue;
      // The buffer is row-major RGBA, so pixel (px 3, py 2) starts at (2 * 32 + 3) * 4 = 268.
      std::uint8_t* out = &icon.rgba[(py * kSize + px) * 4];
      out[0] = static_cast<std::uint8_t>(std::lround(r / covered));
      out[1] = static_cast<std::uint8_t>(std::lround(g / covered));
      out[2] = static_cast<std::uint8_t>(std::lround(b / covered));
      out[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  }
  return icon;
}

shell::AppContext build_app_context(const EmbeddedAssetTable& assets) {
  // Both checks run before anything is filled, so a bad constant fails at startup instead of
  // producing a half-built context.
  if (!parse_semver(kVersion)) throw std::logic_error("the version " + std::string(kVersion) + " does not parse");
  if (!parse_url(kDevUrl)) throw std::logic_error("the development address " + std::string(kDevUrl) + " does not parse");

  shell::AppContext ctx;
  shell::AppConfig& cfg = ctx.config;
  cfg.product_name = std::string(kProductName);
  cfg.version = std::string(kVersion);
  cfg.identifier = std::string(kIdentifier);
  cfg.frontend_dist = "../dist";
  cfg.dev_url = std::string(kDevUrl);
  cfg.windows = {main_window()};
  cfg.global_script_interface = true;
  cfg.csp = std::nullopt;
  cfg.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
  cfg.deep_link = {{"desktop", {{"schemes", nlohmann::ordered_json::array({"vernel"})}}}};
  cfg.updater = nlohmann::ordered_json::object();
  // The updater's endpoint list and public key come from build definitions; the "windows" entry
  // sets the install mode to "passive".
  cfg.updater["endpoints"] = nlohmann::ordered_json::array({VERNEL_UPDATER_ENDPOINT});
  cfg.updater["pubkey"] = VERNEL_UPDATER_PUBKEY;
  cfg.updater["windows"] = {{"installMode", "passive"}};

  ctx.package_info = {std::string(kProductName), std::string(kVersion), "app", "you", "A desktop application"};
  ctx.default_window_icon = brand_icon();
  // The provider keeps only a reference to assets, which is why the table must outlive the
  // context.
  ctx.assets = std::make_shared<EmbeddedAssetProvider>(assets);

  const auto commands = granted_commands();
  // A single capability named "default" covers the windows labelled chip, main and overlay, grants
  // every expanded command and lists the mailto, tel, http and https URL patterns.
  ctx.shared_capability = {"default",
                           {"chip", "main", "overlay"},
                           {commands.begin(), commands.end()},
                           {"mailto:*", "tel:*", "http://*", "https://*"}};
  // A copy of the capability's list, so the allowed commands match the capability exactly.
  ctx.allowed_commands = ctx.shared_capability.commands;
  return ctx;
}

}  // namespace vernel::app
