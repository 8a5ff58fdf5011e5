/*
 * Checks the application context built from the embedded asset table: identity, the single
 * configured window, the commands granted to the shared capability, opener scope, deep link,
 * updater settings and key, the window icon and asset serving. context() builds the context once
 * and every test reads that one copy. The last two tests check the semver and URL parsers on valid
 * and malformed input.
 */
#include "app/app_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vernel::app::build_app_context;
using vernel::app::embedded_asset_table;

// A function-local static is built once, on first use, so every test shares one context instead of
// rebuilding it from the asset table.
const shell::AppContext& context() {
  static const shell::AppContext ctx = build_app_context(embedded_asset_table());
  return ctx;
}

// Decodes standard base64 by shifting six bits per character into buffer and emitting a byte
// whenever eight or more are pending. For "TWE=": T=19 and W=22 give 1238 with 12 bits, emitting
// 1238>>4 = 77 'M'; E=4 gives 79236 with 10 bits, emitting (79236>>2)&0xff = 0x61 'a'. At most 13
// bits are pending, so bits shifted out of the top of buffer never matter.
std::string base64_decode(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : in) {
    // Padding ends the input; anything after the first '=' is ignored.
    if (c == '=') break;
    const int v = value(c);
    // Any character outside the alphabet, a newline included, throws, which fails the test that
    // called it.
    if (v < 0) throw std::invalid_argument("not base64");
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

TEST(AppContext, Identity) {
  const auto& cfg = context().config;
  EXPECT_EQ(cfg.product_name, "VERNEL");
  EXPECT_EQ(cfg.version, "2.0.0-73");
  // Names the data directory and the credential store's service.
  EXPECT_EQ(cfg.identifier, "app.vernel");
  EXPECT_EQ(cfg.frontend_dist, "../dist");
  // The dev URL must at least be accepted by the same parser that ParseUrl tests below.
  EXPECT_TRUE(vernel::app::parse_url(cfg.dev_url));
  EXPECT_TRUE(cfg.global_script_interface);
  EXPECT_FALSE(cfg.csp);
  EXPECT_EQ(cfg.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                       "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));

  const auto& pkg = context().package_info;
  EXPECT_EQ(pkg.name, "VERNEL");
  EXPECT_EQ(pkg.version, "2.0.0-73");
  EXPECT_EQ(pkg.package_name, "app");
}

TEST(AppContext, OnlyTheMainWindowIsConfigured) {
  const auto& windows = context().config.windows;
  // ASSERT rather than EXPECT, so windows[0] is only read when exactly one window exists.
  ASSERT_EQ(windows.size(), 1u);
  const shell::WindowConfig& w = windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "ВЕРНЕЛ");
  EXPECT_EQ(w.width, 640);
  EXPECT_EQ(w.height, 560);
  // No fixed position is configured for the main window.
  EXPECT_FALSE(w.x);
  EXPECT_FALSE(w.y);
  EXPECT_TRUE(w.resizable && w.minimizable && w.maximizable && w.closable);
  EXPECT_TRUE(w.decorations && w.shadow);
  EXPECT_TRUE(w.visible && w.focus && w.focusable);
  EXPECT_FALSE(w.transparent || w.always_on_top || w.skip_taskbar);
}

TEST(AppContext, CapabilityGrantsTheShellCommandsOfTheThreeWindows) {
  const auto& cap = context().shared_capability;
  // The capability covers three window labels, although only "main" appears in the window list.
  EXPECT_EQ(cap.windows, (std::vector<std::string>{"chip", "main", "overlay"}));
  EXPECT_EQ(cap.commands.size(), 95u);
  // The commands the app allows are exactly the capability's commands.
  EXPECT_EQ(context().allowed_commands, cap.commands);

  std::map<std::string, int> per_component;
  for (const auto& c : cap.commands) {
    // rfind(prefix, 0) == 0 is a starts-with test: every command must have the form
    // "plugin:<component>|<name>".
    ASSERT_EQ(c.rfind("plugin:", 0), 0u) << c;
    const auto bar = c.find('|');
    ASSERT_NE(bar, std::string::npos) << c;
    // bar + 1 < size means the name after '|' is not empty.
    ASSERT_LT(bar + 1, c.size()) << c;
    // "plugin:" is 7 characters, so the component sits between index 7 and the bar; for
    // "plugin:event|listen" bar is 12 and substr(7, 5) gives "event".
    ++per_component[c.substr(7, bar - 7)];
  }
  // The per-component counts add up to 95, the total checked above.
  const std::map<std::string, int> expected{{"app", 6},    {"deep-link", 1}, {"event", 4},     {"image", 5},
                                            {"menu", 20},  {"opener", 2},    {"path", 8},      {"process", 2},
                                            {"resources", 1}, {"tray", 10},  {"updater", 4},   {"webview", 4},
                                            {"window", 28}};
  EXPECT_EQ(per_component, expected);

  // What the front end calls.
  for (const char* c : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit_to",
                        "plugin:window|get_all_windows", "plugin:window|show", "plugin:window|hide",
                        "plugin:app|version", "plugin:opener|open_url", "plugin:updater|check",
                        "plugin:updater|download_and_install", "plugin:process|restart"}) {
    EXPECT_TRUE(cap.commands.count(c)) << c;
  }
  // Hotkeys go through set_hotkey only; nor is any window resizing granted.
  for (const auto& c : cap.commands) EXPECT_EQ(c.find("global-shortcut"), std::string::npos) << c;
  // The bare set_hotkey name is checked too, so hotkeys stay outside the capability's command
  // list.
  EXPECT_FALSE(cap.commands.count("plugin:window|set_size"));
  EXPECT_FALSE(cap.commands.count("set_hotkey"));
}

TEST(AppContext, OpenerScopeAndDeepLink) {
  EXPECT_EQ(context().shared_capability.opener_scope,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  // dump() compares exact JSON text, so extra keys or other nesting fail the test.
  EXPECT_EQ(context().config.deep_link.dump(), R"({"desktop":{"schemes":["vernel"]}})");
}

TEST(AppContext, UpdaterSettings) {
  const auto& u = context().config.updater;
  std::vector<std::string> order;
  // Collecting the keys in iteration order checks that the updater object holds exactly these
  // three keys.
  for (const auto& [k, v] : u.items()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  // The endpoint list must be a one-element array holding the build macro's value.
  EXPECT_EQ(u["endpoints"].dump(), nlohmann::json::array({VERNEL_UPDATER_ENDPOINT}).dump());
  EXPECT_EQ(u["windows"].dump(), R"({"installMode":"passive"})");
}

// The key is a minisign public-key file in base64: a comment line naming the
// key id, then "Ed", the 8-byte id and the 32-byte Ed25519 key in base64.
TEST(AppContext, UpdaterKeyIsAMinisignPublicKeyFile) {
  // The setting is base64 of a whole key file, so it is decoded twice: once for the file, then
  // again for its key line.
  const std::string pubkey = context().config.updater["pubkey"];
  // The file is a 39-character prefix, a 16-digit hex id and a newline (56 bytes), plus a key line
  // of 56 base64 characters for 42 bytes and a newline (57 bytes): 113 bytes, which encode to 38
  // groups of 4, i.e. 152 characters.
  EXPECT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  const auto nl = file.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const std::string comment = file.substr(0, nl);
  const std::string prefix = "untrusted comment: minisign public key ";
  ASSERT_EQ(comment.rfind(prefix, 0), 0u) << comment;
  ASSERT_EQ(file.back(), '\n');
  // Takes the text between the first newline and the trailing one, dropping both.
  const std::string key_line = file.substr(nl + 1, file.size() - nl - 2);
  EXPECT_EQ(key_line.find('\n'), std::string::npos);
  const std::string key = base64_decode(key_line);
  // 42 bytes are 2 for "Ed", 8 for the key id and 32 for the key.
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  std::string id_hex;
  // Bytes 2 to 9 hold the id; printing them last byte first in uppercase hex must reproduce the id
  // named in the comment line.
  for (int i = 9; i >= 2; --i) {
    char b[3];
    // Three bytes hold two hex digits and the terminating NUL.
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(key[i]));
    id_hex += b;
  }
  EXPECT_EQ(comment.substr(prefix.size()), id_hex);
}

TEST(AppContext, WindowIconIsA32PixelBrandMark) {
  const auto& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels at 4 bytes each (RGBA) make 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Alpha is the fourth byte of each pixel; pixel (16, 2) has alpha at (2×32 + 16)×4 + 3 = 323.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);  // rounded corners
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 2), 255);
  EXPECT_EQ(alpha(2, 16), 255);
  // The mark is not one flat colour.
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    // Only fully opaque pixels count, with each colour packed into one 24-bit value as R<<16 |
    // G<<8 | B.
    if (icon.rgba[i + 3] == 255) colours.insert(icon.rgba[i] << 16 | icon.rgba[i + 1] << 8 | icon.rgba[i + 2]);
  }
  EXPECT_GE(colours.size(), 2u);
}

TEST(AppContext, ServesTheEmbeddedAssets) {
  ASSERT_TRUE(context().assets);
  // The context's asset provider must expose the same keys and bytes as the embedded table itself.
  EXPECT_EQ(context().assets->keys(), embedded_asset_table().keys());
  EXPECT_EQ(context().assets->get("/index.html"), embedded_asset_table().read("/index.html"));
}

// Per these cases, leading zeros are refused in the numeric parts and in numeric pre-release
// identifiers, but accepted in build metadata ("+001") and in mixed identifiers ("-0a").
TEST(ParseSemver, Cases) {
  const auto v = vernel::app::parse_semver("2.0.0-73");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 2u);
  EXPECT_EQ(v->minor, 0u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_EQ(v->pre_release, "73");
  EXPECT_EQ(v->build, "");

  const auto full = vernel::app::parse_semver("10.20.30-rc.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->major, 10u);
  EXPECT_EQ(full->minor, 20u);
  EXPECT_EQ(full->patch, 30u);
  EXPECT_EQ(full->pre_release, "rc.1");
  EXPECT_EQ(full->build, "build.5");

  for (const char* ok : {"0.0.0", "1.2.3", "1.2.3-0", "1.2.3-x-y", "1.2.3+001", "1.2.3-0a"}) {
    EXPECT_TRUE(vernel::app::parse_semver(ok)) << ok;
  }
  // Covers missing parts, a fourth part, empty identifiers, whitespace, a "v" prefix, and a major
  // version too large to parse.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1..3", "a.b.c", "1.2.3-",
                          "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3-a b", "-1.2.3", "1.2.3 ", "v1.2.3",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(vernel::app::parse_semver(bad)) << bad;
  }
}

TEST(ParseUrl, Cases) {
  const auto dev = vernel::app::parse_url("http://localhost:5173");
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->scheme, "http");
  EXPECT_EQ(dev->host, "localhost");
  EXPECT_EQ(dev->port, 5173);
  // A URL with no path gets "/".
  EXPECT_EQ(dev->path, "/");

  const auto u = vernel::app::parse_url("https://releases.example.org/app/latest.json");
  ASSERT_TRUE(u);
  // Without an explicit port the port stays empty; no scheme default is filled in.
  EXPECT_FALSE(u->port);
  EXPECT_EQ(u->host, "releases.example.org");
  EXPECT_EQ(u->path, "/app/latest.json");

  // Rejected: no scheme, an empty host, port 0 or above 65535, an empty or non-numeric port, a
  // space in the host, and a scheme starting with a digit.
  for (const char* bad : {"", "localhost:5173", "http://", "://host", "http://:80", "http://host:0",
                          "http://host:65536", "http://host:", "http://ho st", "1http://host", "http://host:8a"}) {
    EXPECT_FALSE(vernel::app::parse_url(bad)) << bad;
  }
}

}  // namespace
