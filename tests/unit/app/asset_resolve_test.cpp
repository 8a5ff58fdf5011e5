/*
 * Checks how shell::resolve_asset maps a request path to an asset key, and how
 * shell::mime_type_for picks a content type. MapAssets makes each asset's bytes equal its own key,
 * so one comparison shows both the chosen key and the body served. Cases cover percent-decoding,
 * trailing and doubled slashes, extension and folder-index fallbacks, dot segments, and the fall
 * back to /index.html, which a provider without a main page cannot make.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/assets.h"
#include "shell/context.h"
#include "web_dist_support.h"

namespace {

// Each asset's bytes are its own key, so a test sees which one was served.
class MapAssets : public shell::AssetProvider {
 public:
  // Each value is the key's own characters, so "/about.html" serves the 11 bytes "/about.html".
  explicit MapAssets(std::initializer_list<std::string> keys) {
    for (const auto& k : keys) assets_[k] = std::vector<std::uint8_t>(k.begin(), k.end());
  }
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    const auto it = assets_.find(std::string(key));
    if (it == assets_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> keys() const override {
    std::vector<std::string> out;
    for (const auto& [k, v] : assets_) out.push_back(k);
    return out;
  }
  // No CSP hashes, since resolution never looks at them.
  std::vector<std::string> csp_script_hashes() const override { return {}; }
  std::vector<std::pair<std::string, std::vector<std::string>>> csp_page_hashes() const override { return {}; }

 private:
  std::map<std::string, std::vector<std::uint8_t>> assets_;
};

struct ResolveCase {
  const char* request;
  const char* key;
};

TEST(ResolveAsset, TriesThePathThenHtmlThenFolderIndexThenTheMainPage) {
  const MapAssets assets{"/index.html",   "/overlay.html", "/chip-overlay.html", "/about.html",
                         "/docs/index.html", "/a b.html", "/assets/main.js",   "/docs"};
  // A trailing slash is dropped, a missing ".html" is added ("about" becomes "/about.html"), and
  // percent escapes are decoded before lookup, so "%2Foverlay.html" finds "/overlay.html". Dot
  // segments, a NUL, a backslash or a broken escape match no key and end at the main page instead.
  const ResolveCase cases[] = {
      {"overlay.html", "/overlay.html"},
      {"/overlay.html", "/overlay.html"},
      {"/overlay.html/", "/overlay.html"},
      {"chip-overlay.html", "/chip-overlay.html"},
      {"", "/index.html"},
      {"/", "/index.html"},
      {"//", "/index.html"},
      {"index", "/index.html"},
      {"about", "/about.html"},
      {"docs/", "/docs"},  // the exact key comes before the folder's index
      {"docs/index.html", "/docs/index.html"},
      {"assets/main.js", "/assets/main.js"},
      {"unknown/path", "/index.html"},
      {"unknown/path/", "/index.html"},
      {"%6Fverlay.html", "/overlay.html"},
      {"%2Foverlay.html", "/overlay.html"},
      {"a%20b.html", "/a b.html"},
      {"a%20b", "/a b.html"},
      {"overlay.html%2F", "/overlay.html"},
      {"over%lay.html", "/index.html"},  // a stray "%" stays and matches nothing
      {"overlay.html%", "/index.html"},
      {"overlay.html%4", "/index.html"},
      {"../overlay.html", "/index.html"},
      {"assets/../overlay.html", "/index.html"},
      {"%2e%2e/overlay.html", "/index.html"},
      {"./overlay.html", "/index.html"},
      {"overlay.html%00", "/index.html"},
      {"..%5Coverlay.html", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // Every request here yields something, since the provider has "/index.html" to fall back to.
    const auto got = shell::resolve_asset(assets, c.request);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->key, c.key);
    // The bytes equal the key only when the body came from that same entry.
    EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), c.key);
  }
}

TEST(ResolveAsset, DirectoryIndexWhenThereIsNoExactKey) {
  const MapAssets assets{"/index.html", "/docs/index.html"};
  // "docs" has no exact key, so the folder's index page is used.
  const auto got = shell::resolve_asset(assets, "docs");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->key, "/docs/index.html");
}

// Without "/index.html" there is nothing to fall back to: unmatched requests return nothing, while
// exact matches still resolve.
TEST(ResolveAsset, NothingWithoutAMainPage) {
  const MapAssets assets{"/overlay.html"};
  EXPECT_FALSE(shell::resolve_asset(assets, "missing"));
  EXPECT_FALSE(shell::resolve_asset(assets, ""));
  EXPECT_TRUE(shell::resolve_asset(assets, "overlay.html"));
}

// The same resolution run against the real embedded table, with bodies compared to the built files
// on disk.
TEST(ResolveAsset, ServesTheBuiltPagesFromTheEmbeddedTable) {
  const vernel::app::EmbeddedAssetProvider provider(vernel::app::embedded_asset_table());
  const auto dist = testing_support::web_dist_dir();
  const auto overlay = testing_support::read_bytes(dist / "overlay.html");
  const auto index = testing_support::read_bytes(dist / "index.html");
  // "overlay" needs the ".html" fallback to reach the page.
  for (const char* request : {"overlay.html", "/overlay.html", "overlay"}) {
    const auto got = shell::resolve_asset(provider, request);
    ASSERT_TRUE(got) << request;
    EXPECT_EQ(got->bytes, overlay) << request;
  }
  // Unknown paths, including a folder-like "settings/", all get the main page.
  for (const char* request : {"", "index.html", "unknown/path", "settings/"}) {
    const auto got = shell::resolve_asset(provider, request);
    ASSERT_TRUE(got) << request;
    EXPECT_EQ(got->key, "/index.html") << request;
    EXPECT_EQ(got->bytes, index) << request;
  }
}

TEST(MimeTypeFor, ByExtension) {
  // Extensions match case-insensitively, only the last dot of the last path segment counts
  // (".js.map" gives JSON, "dir.d/file" has none), and unknown, empty or missing extensions give
  // application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/main-CrgNM9UQ.js", "text/javascript"},
      {"/assets/x.mjs", "text/javascript"},
      {"/assets/main-Db408DkG.css", "text/css"},
      {"/assets/Inter-Regular-COLGFB3M.woff2", "font/woff2"},
      {"/assets/f.woff", "font/woff"},
      {"/brand/vernel-vertical.svg", "image/svg+xml"},
      {"/brand/vernel-vertical.png", "image/png"},
      {"/manifest.json", "application/json"},
      {"/favicon.ico", "image/x-icon"},
      {"/photo.JPG", "image/jpeg"},
      {"/INDEX.HTML", "text/html"},
      {"/assets/chunk.js.map", "application/json"},
      {"/LICENSE", "application/octet-stream"},
      {"/archive.bin", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},  // a dot in a folder name is no extension
      {"/file.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(shell::mime_type_for(key), type) << key;
}

}  // namespace
