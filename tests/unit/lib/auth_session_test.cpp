/*
 * Tests how the auth session functions split a sign-in between the credential store and
 * settings.json. The token and the address go to the store, and only the address goes to the file.
 * Reads fall back to the file when the store has nothing or fails. Each test gets a fresh fixture
 * with a temporary app directory and a fake credential store whose fail_* fields inject errors.
 * The tests check return values, store entries, the file's text and the exact lines written to
 * stderr. A last test checks which window labels may run the four session commands.
 */
#include "lib/auth_session.h"

#include <gtest/gtest.h>

#include "host_test_support.h"
#include "lib/settings.h"
#include "platform/fake/fake_credential_store.h"
#include "support/fake_app.h"

namespace {
namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A distinctive token, so a plain search of the log or the settings text shows whether it was ever
// written there.
constexpr const char* kToken = "tok-SECRET-123";

class AuthSession : public ::testing::Test {
 protected:
  // Reads an entry directly from the fake store under the service name the app uses, without going
  // through the functions under test.
  std::optional<std::string> entry(std::string_view account) { return store.entry("app.vernel", account); }
  void write_settings(const std::string& json) { host_test::write_text(dir / "settings.json", json); }
  std::string settings_text() { return host_test::read_text(dir / "settings.json"); }

  // tmp must be declared before dir and app, because members are built in declaration order and
  // dir is derived from tmp's path before FakeApp is constructed with it.
  host_test::TempDir tmp;
  fs::path dir = tmp.path() / "app.vernel";
  testing_support::FakeApp app{dir};
  vernel::platform::FakeCredentialStore store;
};

// With no store entry and no settings file, the token lookup logs one line naming both sources,
// while the email lookup logs nothing.
TEST_F(AuthSession, FirstStartAnswersNull) {
  CaptureStderr();
  EXPECT_EQ(app_lib::get_auth_token(app, store), std::nullopt);
  EXPECT_EQ(GetCapturedStderr(), "[auth] no token (neither keychain nor settings)\n");
  CaptureStderr();
  EXPECT_EQ(app_lib::get_auth_email(app, store), std::nullopt);
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(AuthSession, SetStoresInTheKeychainAndOnlyTheEmailInTheFile) {
  CaptureStderr();
  ASSERT_TRUE(app_lib::set_auth_session(app, store, kToken, "a@b.c"));
  EXPECT_EQ(entry("auth_token"), kToken);
  EXPECT_EQ(entry("auth_email"), "a@b.c");
  EXPECT_EQ(app_lib::get_auth_token(app, store), kToken);
  EXPECT_EQ(app_lib::get_auth_email(app, store), "a@b.c");
  const std::string log = GetCapturedStderr();
  // The set logs one line and the token read logs its source; the email read adds no line of its
  // own.
  EXPECT_EQ(log, "[auth] session stored in keychain\n[auth] token from keychain\n");
  EXPECT_EQ(settings_text().find(kToken), std::string::npos);
  // The other fields hold the same values a first start reports (F5 and clean), so
  // set_auth_session wrote only the address into the file.
  EXPECT_EQ(app_lib::load_settings(dir), (app_lib::Settings{"F5", "clean", {}, "a@b.c"}));
}

TEST_F(AuthSession, UnusableKeychainStillSucceedsAndFallsBackToTheFile) {
  // Makes the fake store refuse set calls with this message, so the store write fails while the
  // file stays writable.
  store.fail_set = "no Secret Service";
  CaptureStderr();
  ASSERT_TRUE(app_lib::set_auth_session(app, store, kToken, "a@b.c"));
  const std::string log = GetCapturedStderr();
  // rfind with position 0 returning 0 checks that the log starts with the warning prefix.
  EXPECT_EQ(log.rfind("[auth] WARNING: ", 0), 0u) << log;
  EXPECT_NE(log.find("keychain set (auth_token): no Secret Service"), std::string::npos) << log;
  EXPECT_EQ(log.find(kToken), std::string::npos);
  // The e-mail entry is not tried once the token was refused.
  EXPECT_EQ(store.take_calls(), std::vector<std::string>{"set auth_token"});

  // After a restart: no token anywhere, the address from the file.
  EXPECT_EQ(app_lib::get_auth_token(app, store), std::nullopt);
  // The address survives because set_auth_session still writes it to settings.json after the store
  // refused the token.
  EXPECT_EQ(app_lib::get_auth_email(app, store), "a@b.c");
}

TEST_F(AuthSession, ReadFailureFallsBackToTheFileWithOneLine) {
  // A legacy file that still holds the token serves as the fallback when store reads fail, and
  // each lookup logs its own failure line.
  write_settings(R"({"hotkey":"F5","auth_token":"legacy","auth_email":"x@y"})");
  store.fail_get = "bus gone";
  CaptureStderr();
  EXPECT_EQ(app_lib::get_auth_token(app, store), "legacy");
  EXPECT_EQ(app_lib::get_auth_email(app, store), "x@y");
  EXPECT_EQ(GetCapturedStderr(),
            "[auth] keychain read failed (keychain get (auth_token): bus gone); using settings.json\n"
            "[auth] keychain read failed (keychain get (auth_email): bus gone); using settings.json\n");
}

// A file with a token but no address is not mirrored: the token is answered from the file and the
// store stays empty.
TEST_F(AuthSession, TokenOnlyInTheFileIsAnsweredAndNotMirrored) {
  write_settings(R"({"hotkey":"F5","auth_token":"legacy"})");
  CaptureStderr();
  app_lib::mirror_auth_to_keystore(app, store);
  EXPECT_EQ(app_lib::get_auth_token(app, store), "legacy");
  EXPECT_EQ(GetCapturedStderr(), "[auth] token from settings.json fallback\n");
  EXPECT_EQ(entry("auth_token"), std::nullopt);
}

TEST_F(AuthSession, MirrorCopiesAFileSessionIntoTheStoreAndLeavesTheFile) {
  const std::string original = R"({"hotkey":"F5","auth_token":"legacy","auth_email":"x@y"})";
  write_settings(original);
  CaptureStderr();
  app_lib::mirror_auth_to_keystore(app, store);
  EXPECT_EQ(GetCapturedStderr(), "[settings] auth session mirrored to keychain\n");
  EXPECT_EQ(entry("auth_token"), "legacy");
  EXPECT_EQ(entry("auth_email"), "x@y");
  // Mirroring copies rather than migrates: the file text is left exactly as written.
  EXPECT_EQ(settings_text(), original);
}

TEST_F(AuthSession, MirrorReportsTheFirstStoreError) {
  write_settings(R"({"hotkey":"F5","auth_token":"legacy","auth_email":"x@y"})");
  // Only the auth_email account is refused, so the token set goes through and the email set's
  // error is the one logged.
  store.fail_set_accounts = {"auth_email"};
  CaptureStderr();
  app_lib::mirror_auth_to_keystore(app, store);
  EXPECT_EQ(GetCapturedStderr(),
            "[settings] keychain write skipped: keychain set (auth_email): refused by the fake store\n");
}

TEST_F(AuthSession, ClearRemovesEverythingAndToleratesAnEmptyStore) {
  // The session is put in the store first and the file is then overwritten with a legacy token, so
  // clear has to remove both sources.
  ASSERT_TRUE(app_lib::set_auth_session(app, store, kToken, "a@b.c"));
  write_settings(R"({"hotkey":"Ctrl+K","auth_token":"legacy","auth_email":"a@b.c"})");
  CaptureStderr();
  ASSERT_TRUE(app_lib::clear_auth_session(app, store));
  // A second clear on an already empty store still succeeds and logs the same line.
  ASSERT_TRUE(app_lib::clear_auth_session(app, store));
  EXPECT_EQ(GetCapturedStderr(), "[auth] session cleared\n[auth] session cleared\n");
  EXPECT_EQ(entry("auth_token"), std::nullopt);
  EXPECT_EQ(entry("auth_email"), std::nullopt);
  // The hotkey written into the file survives; only the auth fields are dropped.
  EXPECT_EQ(app_lib::load_settings(dir), (app_lib::Settings{"Ctrl+K", "clean", {}, {}}));
}

TEST_F(AuthSession, ClearLogsEachStoreFailureAndGoesOn) {
  // Each failed removal is logged with a [keystore] prefix, per account, and the clear still
  // succeeds.
  store.fail_remove = "locked";
  CaptureStderr();
  ASSERT_TRUE(app_lib::clear_auth_session(app, store));
  EXPECT_EQ(GetCapturedStderr(),
            "[keystore] keychain delete (auth_token): locked\n"
            "[keystore] keychain delete (auth_email): locked\n"
            "[auth] session cleared\n");
}

TEST_F(AuthSession, UnwritableFileFailsTheCommandButTheStoreKeepsTheSession) {
  // A regular file named plain means the data directory below it can never be created, so every
  // settings write fails.
  host_test::write_text(tmp.path() / "plain", "x");
  testing_support::FakeApp blocked{tmp.path() / "plain" / "app.vernel"};
  auto r = app_lib::set_auth_session(blocked, store, kToken, "a@b.c");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("create dir: ", 0), 0u) << r.error();
  // The store is written before the file, so the token stays stored even though the command
  // reports failure.
  EXPECT_EQ(entry("auth_token"), kToken);
  EXPECT_FALSE(app_lib::clear_auth_session(blocked, store));
}

TEST(SessionCommands, AreAnsweredForTheMainWindowOnly) {
  // Each session command is allowed from the main window only; any other label gets a refusal that
  // names the command and the window.
  for (const char* cmd : {"get_auth_token", "get_auth_email", "set_auth_session", "clear_auth_session"}) {
    EXPECT_EQ(app_lib::session_command_refusal(cmd, "main"), std::nullopt) << cmd;
    auto refusal = app_lib::session_command_refusal(cmd, "overlay");
    ASSERT_TRUE(refusal) << cmd;
    EXPECT_EQ(*refusal, std::string("command ") + cmd + " is not allowed from window 'overlay'");
    EXPECT_TRUE(app_lib::session_command_refusal(cmd, "chip"));
  }
  // Commands outside the session set are not restricted by this check.
  EXPECT_EQ(app_lib::session_command_refusal("get_hotkey", "overlay"), std::nullopt);
}

}  // namespace
