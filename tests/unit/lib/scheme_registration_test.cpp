/*
 * Tests registering a URL scheme handler in three steps. It builds the desktop entry text, edits
 * mimeapps.list text, and runs register_url_scheme end to end with all paths inside a TempDir.
 * register_url_scheme writes the entry, then asks a configured xdg-mime program to set the
 * default. It falls back to editing mimeapps.list itself when no program is set or the program
 * fails or times out. The xdg-mime program is a shell script each test writes.
 */
#include "lib/scheme_registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host_test_support.h"

namespace {
namespace fs = std::filesystem;
using host_test::read_text;
using host_test::write_text;

const std::string kMime = "x-scheme-handler/vernel";

TEST(SchemeDesktopEntry, NamesTheSchemeAndQuotesTheExecutable) {
  // An executable path containing a space is quoted, and %u is appended for the URL.
  auto text = app_lib::scheme_desktop_entry("/opt/my app/vernel", "vernel");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[Desktop Entry]\nType=Application\nName=ВЕРНЕЛ\nExec=\"/opt/my app/vernel\" %u\n"
            "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/vernel;\n");

  // `"`, `$` and `\` take an Exec backslash, which the value's escaping doubles.
  auto odd = app_lib::scheme_desktop_entry("/x/a\"b$c\\d%e", "vernel");
  ASSERT_TRUE(odd);
  // A '%' is doubled to "%%" so it is not read as a field code.
  EXPECT_NE(odd->find("Exec=\"/x/a\\\\\"b\\\\$c\\\\\\\\d%%e\" %u\n"), std::string::npos) << *odd;

  // A newline or invalid UTF-8 in the path is rejected.
  EXPECT_FALSE(app_lib::scheme_desktop_entry("/x/a\nb", "vernel"));
  EXPECT_FALSE(app_lib::scheme_desktop_entry("/x/\xFF", "vernel"));
}

TEST(MimeappsList, SetsTheDefaultAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string e = kMime + "=vernel-handler.desktop;";
  // The expected edits are: append the section after a blank line when it is missing, and add the
  // key after the section's last entry and before the blank line. A key written with spaces around
  // '=' is rewritten in place. A missing final newline is added, and the same key in another
  // section is left alone.
  const std::vector<Case> cases = {
      {"empty file", "", "[Default Applications]\n" + e + "\n"},
      {"other section only", "[Added Associations]\ntext/plain=x.desktop;\n",
       "[Added Associations]\ntext/plain=x.desktop;\n\n[Default Applications]\n" + e + "\n"},
      {"section without the key", "[Default Applications]\ntext/html=b.desktop;\n\n[Other]\nk=v\n",
       "[Default Applications]\ntext/html=b.desktop;\n" + e + "\n\n[Other]\nk=v\n"},
      {"key replaced in place", "[Default Applications]\n" + kMime + " = old.desktop;\ntext/html=b.desktop;\n",
       "[Default Applications]\n" + e + "\ntext/html=b.desktop;\n"},
      {"section last, no final newline", "# c\n[Default Applications]\ntext/html=b.desktop;",
       "# c\n[Default Applications]\ntext/html=b.desktop;\n" + e + "\n"},
      {"same key in another section kept", "[Removed Associations]\n" + kMime + "=old.desktop;\n",
       "[Removed Associations]\n" + kMime + "=old.desktop;\n\n[Default Applications]\n" + e + "\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app_lib::with_default_handler(c.before, kMime, "vernel-handler.desktop"), c.after) << c.name;
}

class SchemeRegistration : public ::testing::Test {
 protected:
  // Each call gives fresh paths under tmp and leaves xdg_mime at its default, which the first test
  // treats as no program.
  app_lib::SchemeRegistration reg() {
    app_lib::SchemeRegistration r;
    r.applications_dir = tmp.path() / "data" / "applications";
    r.mimeapps_list = tmp.path() / "config" / "mimeapps.list";
    r.executable = "/usr/bin/vernel";
    r.xdg_mime_timeout = std::chrono::milliseconds(3000);
    return r;
  }
  fs::path script(const std::string& body) {
    const fs::path p = tmp.path() / "xdg-mime";
    write_text(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }

  host_test::TempDir tmp;
};

TEST_F(SchemeRegistration, WithoutXdgMimeWritesTheEntryAndTheDefault) {
  auto r = reg();
  write_text(r.mimeapps_list, "[Default Applications]\ntext/html=b.desktop;\n");
  ASSERT_TRUE(app_lib::register_url_scheme(r, "vernel"));
  const fs::path desktop = r.applications_dir / "vernel-handler.desktop";
  EXPECT_NE(read_text(desktop).find("MimeType=x-scheme-handler/vernel;\n"), std::string::npos);
  // The desktop entry gets mode 0644 rather than owner-only.
  EXPECT_EQ(host_test::mode_of(desktop), 0644u);
  EXPECT_EQ(read_text(r.mimeapps_list),
            "[Default Applications]\ntext/html=b.desktop;\n" + kMime + "=vernel-handler.desktop;\n");
}

TEST_F(SchemeRegistration, AskesXdgMimeWithPlainArguments) {
  auto r = reg();
  const fs::path args = tmp.path() / "args";
  // The script writes each argument on its own line. This shows the arguments arrive as separate
  // words in the order default, desktop file, MIME type.
  r.xdg_mime = script("printf '%s\\n' \"$@\" > '" + args.string() + "'");
  ASSERT_TRUE(app_lib::register_url_scheme(r, "vernel"));
  EXPECT_EQ(read_text(args), "default\nvernel-handler.desktop\n" + kMime + "\n");
  // When xdg-mime succeeds, mimeapps.list is never created.
  EXPECT_FALSE(fs::exists(r.mimeapps_list));
}

TEST_F(SchemeRegistration, FailingOrHangingXdgMimeFallsBackToTheFile) {
  // "exit 3" fails outright, and the sleep runs past the 300 ms timeout.
  for (const std::string body : {"exit 3", "exec sleep 30"}) {
    auto r = reg();
    r.xdg_mime_timeout = std::chrono::milliseconds(300);
    r.xdg_mime = script(body);
    // Removing the list first means each round must write it again.
    fs::remove(r.mimeapps_list);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(app_lib::register_url_scheme(r, "vernel")) << body;
    // Finishing within 10 seconds shows the hanging program is cut off rather than awaited.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << body;
    EXPECT_NE(read_text(r.mimeapps_list).find(kMime + "=vernel-handler.desktop;"), std::string::npos) << body;
  }
}

TEST_F(SchemeRegistration, FailsWhenTheEntryCannotBeWritten) {
  auto r = reg();
  // A regular file at "data" blocks creating the applications directory.
  write_text(tmp.path() / "data", "a file where a directory belongs");
  auto res = app_lib::register_url_scheme(r, "vernel");
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().rfind("create dir: ", 0), 0u) << res.error();
}

TEST(SchemeRegistrationPaths, FollowTheEnvironment) {
  // Builds the paths for the current user from the environment.
  auto r = app_lib::current_user_scheme_registration();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->executable.is_absolute());
  EXPECT_EQ(r->applications_dir.filename(), "applications");
  EXPECT_EQ(r->mimeapps_list.filename(), "mimeapps.list");
}

}  // namespace
