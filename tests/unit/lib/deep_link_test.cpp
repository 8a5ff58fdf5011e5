/*
 * Tests the parsing of sign-in deep links and the handler that acts on them.
 * parse_deep_link_payload takes a JSON array of URL strings and returns the sign-ins it finds, in
 * order. It returns nothing when the payload, or any one element, is not a URL.
 * handle_deep_link_urls stores each sign-in, sends an auth-deep-link event to the main window and
 * brings that window forward. The handler fixture starts the main window hidden and minimized so
 * that raising it can be observed.
 */
#include "lib/deep_link.h"

#include <gtest/gtest.h>

#include "host_test_support.h"
#include "lib/settings.h"
#include "platform/fake/fake_credential_store.h"
#include "support/fake_app.h"

namespace {
namespace fs = std::filesystem;
using app_lib::DeepLinkSignIn;
using shell::Json;

// Serializes the array so the tests go through the same string entry point that the handler is
// fed.
std::optional<std::vector<DeepLinkSignIn>> parse(const Json& urls) {
  return app_lib::parse_deep_link_payload(urls.dump());
}

TEST(DeepLinkParse, PicksSignInLinks) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<DeepLinkSignIn> expected;
  };
  // Only the scheme, in any case, and the host auth, in exact case, select a link. Query pieces
  // are split on & and each at its first =. They are percent-decoded with + as a blank, the query
  // stops at #, and the last token wins. A missing email stays nullopt, but an empty value is an
  // empty string.
  const std::vector<Case> cases = {
      {"token and escaped at-sign", "vernel://auth?token=abc&email=a%40b.c", DeepLinkSignIn{"abc", "a@b.c"}},
      {"raw plus is a blank", "vernel://auth?token=t&email=a+b@c", DeepLinkSignIn{"t", "a b@c"}},
      {"escaped plus", "vernel://auth?token=t&email=a%2Bb@c", DeepLinkSignIn{"t", "a+b@c"}},
      {"last token counts", "vernel://auth?token=one&token=two", DeepLinkSignIn{"two", std::nullopt}},
      {"empty values are present", "vernel://auth?token=&email=", DeepLinkSignIn{"", ""}},
      {"name without =", "vernel://auth?token&email", DeepLinkSignIn{"", ""}},
      {"empty pieces skipped", "vernel://auth?&&token=t&&", DeepLinkSignIn{"t", std::nullopt}},
      {"value split at first =", "vernel://auth?token=a=b", DeepLinkSignIn{"a=b", std::nullopt}},
      {"path after host", "vernel://auth/?token=t", DeepLinkSignIn{"t", std::nullopt}},
      {"longer path and fragment", "vernel://auth/x/y?token=t#frag&token=u", DeepLinkSignIn{"t", std::nullopt}},
      {"scheme in capitals", "VERNEL://auth?token=t", DeepLinkSignIn{"t", std::nullopt}},
      {"port and user info", "vernel://u:p@auth:8080?token=t", DeepLinkSignIn{"t", std::nullopt}},
      {"other names ignored, case matters", "vernel://auth?Token=x&token=t&EMAIL=y", DeepLinkSignIn{"t", std::nullopt}},
      {"escaped name", "vernel://auth?%74oken=t", DeepLinkSignIn{"t", std::nullopt}},
      {"bad UTF-8 becomes U+FFFD", "vernel://auth?token=a%FFb", DeepLinkSignIn{"a\xEF\xBF\xBD" "b", std::nullopt}},
      {"stray percent kept", "vernel://auth?token=100%&email=%zz", DeepLinkSignIn{"100%", "%zz"}},
      {"tabs and newlines dropped", "vernel://auth?tok\ten=a\nb", DeepLinkSignIn{"ab", std::nullopt}},
      {"surrounding blanks dropped", "  vernel://auth?token=t  ", DeepLinkSignIn{"t", std::nullopt}},
      {"no token", "vernel://auth?email=a@b", std::nullopt},
      {"host in capitals", "vernel://AUTH?token=t", std::nullopt},
      {"other host", "vernel://login?token=t", std::nullopt},
      {"no host", "vernel:auth?token=t", std::nullopt},
      {"other scheme", "https://auth?token=t", std::nullopt},
  };
  // Each URL is wrapped in a one-element array. A sign-in gives exactly one result, and a valid
  // non-sign-in URL gives an empty but successful list.
  for (const auto& c : cases) {
    auto r = parse(Json::array({c.url}));
    ASSERT_TRUE(r) << c.name;
    if (c.expected) {
      ASSERT_EQ(r->size(), 1u) << c.name;
      EXPECT_EQ(r->front(), *c.expected) << c.name;
    } else {
      EXPECT_TRUE(r->empty()) << c.name;
    }
  }
}

TEST(DeepLinkParse, IgnoresThePayloadWhenAnyElementIsNotAURL) {
  const std::string good = "vernel://auth?token=t";
  // Payloads that are not a JSON array fail as a whole: text that is not JSON, an object, and a
  // bare string.
  for (const char* bad : {"not json", "{\"url\":\"vernel://auth?token=t\"}", "\"vernel://auth?token=t\""}) {
    EXPECT_FALSE(app_lib::parse_deep_link_payload(bad)) << bad;
  }
  // One bad element beside a good one discards the whole batch. The bad elements are a number, a
  // relative path, a blank in the host, an empty authority, a port above 65535, a scheme starting
  // with a digit and an empty string.
  for (const Json& el : {Json(42), Json("relative/path"), Json("vernel://a b?token=t"), Json("http://"),
                         Json("vernel://auth:99999?token=t"), Json("1abc:x"), Json("")}) {
    EXPECT_FALSE(parse(Json::array({good, el}))) << el.dump();
  }
  // An empty array is a valid payload with no sign-ins.
  auto empty = parse(Json::array());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(DeepLinkParse, KeepsTheOrderOfABatch) {
  // A non-sign-in URL in the middle is skipped without breaking the batch, and the order of the
  // others is kept.
  auto r = parse(Json::array({"vernel://auth?token=1&email=a", "https://example.com/", "vernel://auth?token=2"}));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<DeepLinkSignIn>{{"1", "a"}, {"2", std::nullopt}}));
}

class DeepLinkHandler : public ::testing::Test {
 protected:
  // The window starts hidden and minimized so the test can see the handler show, restore and focus
  // it.
  void SetUp() override {
    shell::WindowConfig c;
    c.label = "main";
    main = app.add_window(c);
    main->visible_ = false;
    main->minimized_ = true;
  }
  void handle(const Json& urls) { app_lib::handle_deep_link_urls(app, store, urls.dump()); }

  host_test::TempDir tmp;
  fs::path dir = tmp.path() / "app.vernel";
  testing_support::FakeApp app{dir};
  vernel::platform::FakeCredentialStore store;
  std::shared_ptr<testing_support::FakeWindow> main;
};

TEST_F(DeepLinkHandler, StoresTheSessionTellsTheMainPageAndBringsItForward) {
  ::testing::internal::CaptureStderr();
  handle(Json::array({"vernel://auth?token=SECRET&email=a%40b.c"}));
  // A successful sign-in logs nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(store.entry("app.vernel", "auth_token"), "SECRET");
  EXPECT_EQ(store.entry("app.vernel", "auth_email"), "a@b.c");
  EXPECT_EQ(app_lib::load_settings(dir), (app_lib::Settings{"F5", "clean", {}, "a@b.c"}));
  // The token reaches the store but never the settings file.
  EXPECT_EQ(host_test::read_text(dir / "settings.json").find("SECRET"), std::string::npos);

  auto events = app.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "main");
  EXPECT_EQ(events[0].event, "auth-deep-link");
  EXPECT_EQ(events[0].payload.dump(), R"({"email":"a@b.c","token":"SECRET"})");
  EXPECT_TRUE(main->visible_);
  EXPECT_FALSE(main->minimized_);
  EXPECT_TRUE(main->focused_);
}

// When the link has no email, the event's address comes from the store, then from settings.json if
// the store read fails, and is otherwise an empty string.
TEST_F(DeepLinkHandler, MissingEmailComesFromTheStoreThenTheFileThenEmpty) {
  handle(Json::array({"vernel://auth?token=t1"}));
  EXPECT_EQ(app.take_events().at(0).payload["email"], "");

  store.put("app.vernel", "auth_email", "kept@store");
  handle(Json::array({"vernel://auth?token=t2"}));
  EXPECT_EQ(app.take_events().at(0).payload["email"], "kept@store");

  store.fail_get = "locked";
  host_test::write_text(dir / "settings.json", R"({"hotkey":"F5","auth_email":"from@file"})");
  handle(Json::array({"vernel://auth?token=t3"}));
  EXPECT_EQ(app.take_events().at(0).payload["email"], "from@file");
}

TEST_F(DeepLinkHandler, ABatchOfTwoLeavesTheSecondSession) {
  // Each link in a batch is handled in turn, so the later one overwrites the stored session and
  // sends its own event.
  handle(Json::array({"vernel://auth?token=one&email=a@x", "vernel://auth?token=two&email=b@x"}));
  EXPECT_EQ(app.take_events().size(), 2u);
  EXPECT_EQ(store.entry("app.vernel", "auth_token"), "two");
  EXPECT_EQ(app_lib::load_settings(dir).auth_email, "b@x");
}

TEST_F(DeepLinkHandler, KeychainFailureIsLoggedAndTheSignInGoesOn) {
  // A refused store write is logged, and the event is still sent and the window raised.
  store.fail_set = "no Secret Service";
  ::testing::internal::CaptureStderr();
  handle(Json::array({"vernel://auth?token=SECRET&email=a@b"}));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[deep-link] keychain save failed: keychain set (auth_token): no Secret Service\n");
  EXPECT_EQ(app.take_events().size(), 1u);
  EXPECT_TRUE(main->visible_);
}

TEST_F(DeepLinkHandler, UnwritableSettingsSendNoEventAndLeaveTheWindow) {
  // A directory at the settings path makes the settings read fail. The handler then sends no event
  // and leaves the window alone, although the token already went into the store.
  fs::create_directories(dir / "settings.json");
  ::testing::internal::CaptureStderr();
  handle(Json::array({"vernel://auth?token=SECRET&email=a@b"}));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("[deep-link] settings save failed: read ", 0), 0u) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos);
  EXPECT_TRUE(app.take_events().empty());
  EXPECT_FALSE(main->visible_);
  EXPECT_EQ(store.entry("app.vernel", "auth_token"), "SECRET");
}

TEST_F(DeepLinkHandler, IgnoredLinksDoNothing) {
  ::testing::internal::CaptureStderr();
  // The wrong host case, a wrong scheme, a link without a token and an unparsable payload are all
  // ignored. None of them produces a log line, an event, a store call or a settings file.
  handle(Json::array({"vernel://AUTH?token=t", "other://auth?token=t", "vernel://auth?email=a"}));
  app_lib::handle_deep_link_urls(app, store, "garbage");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(app.take_events().empty());
  EXPECT_TRUE(store.take_calls().empty());
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

}  // namespace
