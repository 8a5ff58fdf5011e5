// The credential store against a real Secret Service (gnome-keyring started
// by tests/env/keyring.sh on the session bus).
#include "platform/linux/secret_credential_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/auth_session.h"
#include "lib/settings.h"
#include "support/fake_app.h"

namespace {
using vernel::platform::DeleteOutcome;

// Upper bound handed to make_secret_credential_store. The shell lookup below uses its own literal
// 10-second limit.
constexpr auto kTimeout = std::chrono::seconds(10);

// A service of its own per run, so a run never touches entries it did not make.
std::string test_service() { return "app.vernel.test-" + std::to_string(::getpid()); }

// What secret-tool finds by the two attributes alone, or "<none>".
std::string lookup_with_secret_tool(const std::string& service, const std::string& account) {
  // Service and account are wrapped in single quotes for the shell. timeout ends secret-tool after
  // 10 s so a stuck keyring cannot hang the test, and stderr is dropped so only the secret reaches
  // the pipe.
  const std::string cmd = "timeout 10 secret-tool lookup service '" + service + "' account '" + account + "' 2>/dev/null";
  // pclose is the deleter, so the pipe is closed and the child reaped on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  if (!p) return "<popen failed>";
  std::string out;
  std::array<char, 256> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p.get())) out.append(buf.data(), n);
  return out.empty() ? "<none>" : out;
}

::testing::AssertionResult ok(const vernel::Result<void>& r) {
  // Turns a Result<void> into a gtest assertion so that a failed store call prints its error text.
  if (r) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.error();
}

// Each test gets a fresh store and the per-process service name. TearDown removes every account
// these tests write, so nothing lingers in the keyring between tests.
class SecretStore : public ::testing::Test {
 protected:
  void TearDown() override {
    // Results are discarded because most tests never set all three accounts, so NotFound is
    // expected here.
    for (const char* a : {"auth_token", "auth_email", "other"}) (void)store->remove(service, a);
  }
  std::unique_ptr<vernel::platform::CredentialStore> store = vernel::platform::make_secret_credential_store(kTimeout);
  std::string service = test_service();
};

// Covers the full lifecycle. A missing entry is a successful result holding an empty optional, set
// overwrites in place, and remove reports Deleted once and then NotFound.
TEST_F(SecretStore, SetGetOverwriteDelete) {
  auto missing = store->get(service, "auth_token");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(ok(store->set(service, "auth_token", "first")));
  ASSERT_TRUE(ok(store->set(service, "auth_token", "second")));
  // A second account under the same service shows that overwrite and delete touch only their own
  // account.
  ASSERT_TRUE(ok(store->set(service, "other", "unrelated")));
  auto got = store->get(service, "auth_token");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->value_or("<none>"), "second");

  auto del = store->remove(service, "auth_token");
  ASSERT_TRUE(del) << del.error();
  EXPECT_EQ(*del, DeleteOutcome::Deleted);
  auto again = store->remove(service, "auth_token");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, DeleteOutcome::NotFound);
  EXPECT_FALSE(store->get(service, "auth_token")->has_value());
  // The unrelated account is still readable after the other one was removed.
  EXPECT_EQ(store->get(service, "other")->value_or("<none>"), "unrelated");
}

// An outside client finds the entry by the service and account attributes alone. A service name
// with a suffix does not match it.
TEST_F(SecretStore, EntriesAreFoundByServiceAndAccountAttributes) {
  ASSERT_TRUE(ok(store->set(service, "auth_email", "user@example.com")));
  EXPECT_EQ(lookup_with_secret_tool(service, "auth_email"), "user@example.com");
  EXPECT_EQ(lookup_with_secret_tool(service + ".other", "auth_email"), "<none>");
}

TEST_F(SecretStore, KeepsLongAndNonAsciiTextAndRefusesNul) {
  const std::string long_token(5000, 'x');
  ASSERT_TRUE(ok(store->set(service, "auth_token", long_token)));
  EXPECT_EQ(store->get(service, "auth_token")->value_or(""), long_token);

  const std::string email = "\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0@\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84";
  ASSERT_TRUE(ok(store->set(service, "auth_email", email)));
  EXPECT_EQ(store->get(service, "auth_email")->value_or(""), email);

  // A value with an embedded NUL is refused with this exact error. The long token written earlier
  // is still returned afterwards, so a refused set leaves the stored value as it was.
  auto nul = store->set(service, "auth_token", std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "value contains a NUL character");
  EXPECT_EQ(store->get(service, "auth_token")->value_or(""), long_token);
}

// The session commands on the real store, under the real service name: only
// in the private keyring that tests/env/keyring.sh starts.
TEST(SecretStoreSession, SessionSurvivesInTheStoreAndLeavesNoTokenInTheFile) {
  // Runs only when the private keyring's variable is set, because this test writes under the real
  // service name.
  if (!std::getenv("VERNEL_KEYRING_PID")) GTEST_SKIP() << "no private keyring (tests/env/keyring.sh)";
  auto store = vernel::platform::make_secret_credential_store(kTimeout);
  // A scratch settings directory per process, removed at the end of the test.
  const auto dir = std::filesystem::temp_directory_path() / ("vernel-int-" + std::to_string(::getpid()));
  testing_support::FakeApp app{dir};

  ASSERT_TRUE(ok(app_lib::set_auth_session(app, *store, "int-token", "int@example.com")));
  EXPECT_EQ(app_lib::get_auth_token(app, *store), "int-token");
  EXPECT_EQ(app_lib::get_auth_email(app, *store), "int@example.com");
  // set_auth_session stores the token under the service "app.vernel" and the account "auth_token",
  // visible to secret-tool.
  EXPECT_EQ(lookup_with_secret_tool("app.vernel", "auth_token"), "int-token");
  // The settings loaded from the same directory hold no token, so the secret exists only in the
  // store.
  EXPECT_FALSE(app_lib::load_settings(dir).auth_token.has_value());

  ASSERT_TRUE(ok(app_lib::clear_auth_session(app, *store)));
  // After clear_auth_session, the token lookup gives nullopt rather than an empty string.
  EXPECT_EQ(app_lib::get_auth_token(app, *store), std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
