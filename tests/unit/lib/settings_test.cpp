/*
 * Checks the settings reader, writer and file helpers. parse_settings turns JSON text into a
 * Settings value or an error text, and serialize_settings writes one fixed pretty form.
 * load_settings, save_settings and update_settings use a settings.json inside a data directory, or
 * an app object. The file tests require a load to fall back to defaults, a save to create private
 * modes, and each update to lose no change when callers overlap.
 */
#include "lib/settings.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host_test_support.h"
#include "support/fake_app.h"

namespace {
namespace fs = std::filesystem;
using app_lib::Settings;
using host_test::TempDir;

struct ReadCase {
  const char* name;
  std::string text;
  bool readable;
  Settings expected;  // when readable
};

// Builds the expected Settings in field order hotkey, style, token, email. The defaults make an
// absent style read as "clean" and an absent token or email an empty optional, which the readable
// cases rely on.
Settings with(std::string hotkey, std::string style = "clean", std::optional<std::string> token = {},
              std::optional<std::string> email = {}) {
  return Settings{std::move(hotkey), std::move(style), std::move(token), std::move(email)};
}

// The cases together define the read form. hotkey is the only required key and must be a string.
// style may be missing but not null, and the two auth keys may be null or missing. Keys match by
// exact case. Any repeated top-level key is refused, but repeats nested inside an unknown member
// are not. The text must be a single object with only white space around it.
TEST(SettingsRead, FollowsTheReadForm) {
  const std::vector<ReadCase> cases = {
      {"hotkey only", R"({"hotkey":"Ctrl+K"})", true, with("Ctrl+K")},
      {"all four", R"({"hotkey":"F6","style":"brief","auth_token":"t","auth_email":"a@b"})", true,
       with("F6", "brief", "t", "a@b")},
      {"nulls read as absent", R"({"hotkey":"F5","auth_token":null,"auth_email":null})", true, with("F5")},
      {"other keys skipped", R"({"theme":{"x":[1,2]},"hotkey":"F5","Style":"brief"})", true, with("F5")},
      {"nested repeats are another member's business", R"({"theme":{"a":1,"a":2},"hotkey":"F5"})", true,
       with("F5")},
      {"empty hotkey kept", R"({"hotkey":""})", true, with("")},
      {"surrounding white space", " \t\r\n{\"hotkey\":\"F5\"}\n\n", true, with("F5")},
      {"non-ASCII kept", "{\"hotkey\":\"F5\",\"auth_email\":\"\xD0\xBF@x\"}", true,
       with("F5", "clean", {}, "\xD0\xBF@x")},
      {"missing hotkey", R"({"style":"brief"})", false, {}},
      {"hotkey a number", R"({"hotkey":5})", false, {}},
      {"style null", R"({"hotkey":"F5","style":null})", false, {}},
      {"email a number", R"({"hotkey":"F5","auth_email":1})", false, {}},
      {"duplicate key", R"({"hotkey":"F5","hotkey":"F6"})", false, {}},
      {"duplicate other key", R"({"hotkey":"F5","theme":1,"theme":2})", false, {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"hotkey\":\"F5\"}", false, {}},
      {"second object", R"({"hotkey":"F5"}{"hotkey":"F6"})", false, {}},
      {"trailing text", R"({"hotkey":"F5"} x)", false, {}},
      {"not an object", R"(["F5"])", false, {}},
      {"empty", "", false, {}},
      {"invalid UTF-8", "{\"hotkey\":\"\xFF\"}", false, {}},
      {"comment", "{\"hotkey\":\"F5\"} // c", false, {}},
  };
  for (const auto& c : cases) {
    auto r = app_lib::parse_settings(c.text);
    EXPECT_EQ(r.ok(), c.readable) << c.name;
    // The value is compared only when both sides say readable, so a wrongly refused case is
    // reported by the ok() check alone.
    if (r && c.readable) {
      EXPECT_EQ(*r, c.expected) << c.name;
    }
    if (!r) {
      EXPECT_FALSE(r.error().empty()) << c.name;
    }
  }
}

TEST(SettingsRead, ParseErrorsNameLineAndColumn) {
  auto r = app_lib::parse_settings("{\n  \"hotkey\": ,\n}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("line 2"), std::string::npos) << r.error();
  EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();
}

// The written form is fixed: two-space indent, keys in the order hotkey, style, auth_token,
// auth_email, and auth_token written as null even when a token is held.
TEST(SettingsWrite, ExactFormTokenAlwaysNull) {
  EXPECT_EQ(*app_lib::serialize_settings(app_lib::default_settings()),
            "{\n  \"hotkey\": \"F5\",\n  \"style\": \"clean\",\n  \"auth_token\": null,\n  \"auth_email\": null\n}");
  auto text = app_lib::serialize_settings(with("Ctrl+\"K\"", "brief", "SECRET", "\xD0\xB0@x\n"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n  \"hotkey\": \"Ctrl+\\\"K\\\"\",\n  \"style\": \"brief\",\n  \"auth_token\": null,\n"
            "  \"auth_email\": \"\xD0\xB0@x\\n\"\n}");
  // A hotkey that is not valid UTF-8 makes serialization fail rather than write it.
  auto bad = app_lib::serialize_settings(with("\xFF"));
  EXPECT_FALSE(bad);
}

// dir is built from tmp and file from dir, so these three must stay in this declaration order,
// because members are initialised in that order.
class SettingsFile : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path dir = tmp.path() / "app.vernel";
  fs::path file = dir / "settings.json";
};

TEST_F(SettingsFile, MissingFileYieldsDefaultsSilently) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app_lib::load_settings(dir), app_lib::default_settings());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// An unreadable file also gives defaults, but stderr must get exactly one prefixed line holding
// the parse error.
TEST_F(SettingsFile, UnparseableFileYieldsDefaultsWithTheParseLine) {
  host_test::write_text(file, R"({"style":"brief"})");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app_lib::load_settings(dir), app_lib::default_settings());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[settings] failed to parse, using defaults: missing field `hotkey`\n");
}

TEST_F(SettingsFile, SaveCreatesThePrivateDirectoryAndFile) {
  ASSERT_TRUE(app_lib::save_settings(dir, with("F7", "notes", "tok", "a@b")));
  EXPECT_EQ(host_test::mode_of(dir), 0700u);
  EXPECT_EQ(host_test::mode_of(file), 0600u);
  // The token saved as "tok" reloads as absent because the writer always stores null for it.
  EXPECT_EQ(app_lib::load_settings(dir), with("F7", "notes", {}, "a@b"));
}

TEST_F(SettingsFile, SaveErrorsNameTheStep) {
  host_test::write_text(tmp.path() / "plain", "x");
  auto r = app_lib::save_settings(tmp.path() / "plain" / "app.vernel", app_lib::default_settings());
  ASSERT_FALSE(r);
  // rfind(prefix, 0) can only match at position 0, so each check requires the error to start with
  // the named step.
  EXPECT_EQ(r.error().rfind("create dir: ", 0), 0u) << r.error();

  fs::create_directories(file);  // a directory where the file belongs
  r = app_lib::save_settings(dir, app_lib::default_settings());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("write " + file.string() + ": ", 0), 0u) << r.error();

  testing_support::FakeApp no_dir;
  r = app_lib::save_settings(no_dir, app_lib::default_settings());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "app_data_dir: no data directory");
  EXPECT_EQ(app_lib::load_settings(no_dir), app_lib::default_settings());
}

// Update rewrites the whole file from the parsed Settings, so the unknown theme member is dropped
// and the token becomes null.
TEST_F(SettingsFile, UpdateChangesOneFieldAndDropsUnknownMembers) {
  host_test::write_text(file, R"({"hotkey":"Ctrl+K","theme":"dark","auth_token":"old","auth_email":"a@b"})");
  ASSERT_TRUE(app_lib::update_settings(dir, [](Settings& s) { s.style = "email"; }));
  EXPECT_EQ(host_test::read_text(file),
            "{\n  \"hotkey\": \"Ctrl+K\",\n  \"style\": \"email\",\n  \"auth_token\": null,\n"
            "  \"auth_email\": \"a@b\"\n}");
}

TEST_F(SettingsFile, UpdateOverAnUnparseableFileStartsFromDefaults) {
  host_test::write_text(file, "{broken");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(app_lib::update_settings(dir, [](Settings& s) { s.style = "brief"; }));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[settings] failed to parse"), std::string::npos);
  EXPECT_EQ(app_lib::load_settings(dir), with("F5", "brief"));
}

// A file that exists but cannot be read must stop the update before the callback runs, and must
// leave whatever is at that path untouched.
TEST_F(SettingsFile, UpdateRefusesToWriteOverAFileItCouldNotRead) {
  fs::create_directories(file);  // exists, but reading it fails
  host_test::write_text(file / "keep", "x");
  bool changed = false;
  auto r = app_lib::update_settings(dir, [&](Settings&) { changed = true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "read " + file.string() + ": Is a directory");
  EXPECT_FALSE(changed);
  EXPECT_TRUE(fs::exists(file / "keep"));
}

TEST_F(SettingsFile, OverlappingUpdatesLoseNothing) {
  ASSERT_TRUE(app_lib::save_settings(dir, app_lib::default_settings()));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(app_lib::update_settings(dir, [&](Settings& s) {
          s.hotkey += static_cast<char>('a' + i);
        }));
    });
  }
  for (auto& t : threads) t.join();
  // Eight threads each add ten letters to "F5". The length is 2 + 80 only if no read, change and
  // write overlaps another one and loses its letter.
  EXPECT_EQ(app_lib::load_settings(dir).hotkey.size(), 2u + 80u);
}

}  // namespace
