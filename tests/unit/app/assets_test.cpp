/*
 * Checks the embedded asset table against the front-end build it was packed from: the same sorted
 * key set, byte-identical contents, and lookups that match only exact keys. It also scans pages,
 * style sheets and scripts for references, which must all be keys, and checks that the CSP script
 * hashes cover every script once. web_dist_dir and read_bytes supply the files on disk for
 * comparison.
 */
#include "app/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "web_dist_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::web_dist_dir;
using vernel::app::embedded_asset_table;

// Keys are "/" plus the path relative to the build folder in forward-slash form, e.g.
// dist/assets/main.js becomes "/assets/main.js".
std::set<std::string> dist_keys() {
  std::set<std::string> keys;
  const fs::path dist = web_dist_dir();
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file()) keys.insert("/" + fs::relative(e.path(), dist).generic_string());
  }
  return keys;
}

// A missing key gives an empty string, so the text searches on it then fail instead of throwing.
std::string text_of(const std::string& key) {
  const auto bytes = embedded_asset_table().read(key);
  if (!bytes) return {};
  return {bytes->begin(), bytes->end()};
}

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(EmbeddedAssetTable, HoldsExactlyTheBuiltFilesByteForByte) {
  const auto& table = embedded_asset_table();
  const auto expected = dist_keys();
  // Stops here when the build is missing, since an empty set would otherwise match an empty table.
  ASSERT_FALSE(expected.empty()) << "no front-end build in " << web_dist_dir();

  const auto keys = table.keys();
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
  EXPECT_EQ(table.size(), expected.size());

  for (const auto& key : expected) {
    SCOPED_TRACE(key);
    // substr(1) drops the leading '/'; joining an absolute path with operator/ would replace the
    // build folder instead of appending to it.
    const auto want = read_bytes(web_dist_dir() / key.substr(1));
    const auto asset = table.find(key);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->key, key);
    EXPECT_EQ(asset->size, want.size());
    // The stored brotli data must be non-empty, while size and read() must both match the original
    // file.
    EXPECT_FALSE(asset->brotli.empty());
    const auto got = table.read(key);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want);
  }
}

TEST(EmbeddedAssetTable, HasThePagesOfTheThreeWindows) {
  for (const char* key : {"/index.html", "/overlay.html", "/chip-overlay.html", "/brand/vernel-vertical.svg"}) {
    EXPECT_TRUE(embedded_asset_table().find(key)) << key;
  }
}

TEST(EmbeddedAssetTable, LooksUpOnlyExactKeys) {
  const auto& table = embedded_asset_table();
  // find takes no shortcuts: case, trailing or doubled slashes, spaces and folder names are not
  // normalized here; that is resolve_asset's job.
  for (const char* key : {"", "/", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "/index.html ",
                          "//index.html", "/missing.js", "/assets", "/assets/"}) {
    EXPECT_FALSE(table.find(key)) << '"' << key << '"';
    EXPECT_FALSE(table.read(key)) << '"' << key << '"';
  }
}

// Keys must be what the pages ask for: absolute references in the pages and
// style sheets, and the scripts' relative imports next to them.
TEST(EmbeddedAssetTable, EveryReferenceFromThePagesIsAKey) {
  const auto& table = embedded_asset_table();
  // Matches src="/..." or href="/..." attributes (group 1) and unquoted url(/...) in styles (group
  // 2).
  const std::regex absolute(R"((?:src|href)="(/[^"]*)\"|url\((/[^)'"]*)\))");
  // Matches "./x" after from or import( with any of the three quote marks; group 1 is the path
  // after "./".
  const std::regex relative(R"((?:from|import\()\s*["'`]\./([^"'`]+)["'`])");
  std::size_t references = 0;
  for (const auto& key : table.keys()) {
    if (!ends_with(key, ".html") && !ends_with(key, ".css") && !ends_with(key, ".js")) continue;
    const std::string text = text_of(key);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), absolute); it != std::sregex_iterator(); ++it) {
      // Exactly one alternative matched, so whichever group did holds the path.
      const std::string ref = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      EXPECT_TRUE(table.find(ref)) << key << " refers to " << ref;
      ++references;
    }
    // The folder keeps its trailing slash: "/assets/main.js" gives "/assets/", so imports resolve
    // beside the importing file.
    const std::string dir = key.substr(0, key.rfind('/') + 1);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), relative); it != std::sregex_iterator(); ++it) {
      EXPECT_TRUE(table.find(dir + (*it)[1].str())) << key << " imports " << (*it)[1].str();
      ++references;
    }
  }
  // A floor, so the test fails if the regexes stop finding anything.
  EXPECT_GE(references, 3u);  // at least each page's script
}

TEST(EmbeddedAssetTable, MainPageShowsTheProductAndTheVersionSlot) {
  const std::string page = text_of("/index.html");
  EXPECT_NE(page.find("<title>ВЕРНЕЛ</title>"), std::string::npos);
  EXPECT_NE(page.find("id=\"app-version\""), std::string::npos);
  EXPECT_NE(page.find("src=\"/assets/main-"), std::string::npos);
}

TEST(EmbeddedAssetTable, ScriptHashesCoverEveryScript) {
  const auto& table = embedded_asset_table();
  const auto keys = table.keys();
  const auto scripts = std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return ends_with(k, ".js"); });
  const auto hashes = table.csp_script_hashes();
  // One hash per script key.
  EXPECT_EQ(static_cast<std::ptrdiff_t>(hashes.size()), scripts);
  // A SHA-256 digest is 32 bytes, i.e. 43 base64 characters plus one '=', which with the
  // "'sha256-" prefix and the closing quote comes to 53 characters.
  const std::regex form(R"('sha256-[A-Za-z0-9+/]{43}=')");
  for (const auto& h : hashes) {
    EXPECT_EQ(h.size(), 53u) << h;
    EXPECT_TRUE(std::regex_match(h, form)) << h;
  }
  // No two scripts share a hash.
  EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()).size(), hashes.size());
  EXPECT_TRUE(table.csp_page_hashes().empty());
}

TEST(EmbeddedAssetProvider, ForwardsToTheTable) {
  const auto& table = embedded_asset_table();
  const vernel::app::EmbeddedAssetProvider provider(table);
  EXPECT_EQ(provider.keys(), table.keys());
  EXPECT_EQ(provider.get("/overlay.html"), table.read("/overlay.html"));
  EXPECT_FALSE(provider.get("/nothing-here"));
  EXPECT_EQ(provider.csp_script_hashes(), table.csp_script_hashes());
  EXPECT_TRUE(provider.csp_page_hashes().empty());
}

}  // namespace
