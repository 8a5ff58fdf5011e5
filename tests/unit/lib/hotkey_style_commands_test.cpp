/*
 * Tests the hotkey and style commands using a fake shortcut registrar, a fake app rooted in a
 * temporary app directory, and an AppState. Each test starts with F5 already grabbed and stored as
 * the current hotkey. The call log is then cleared, so tests see only the calls made by the
 * command under test. Tests check the order of unregister and register calls, which combinations
 * end up held, the state's hotkey slot, and the settings file as read back from disk.
 */
#include "lib/hotkey_style_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host_test_support.h"
#include "lib/accelerator.h"
#include "lib/settings.h"
#include "support/fake_app.h"

namespace {
namespace fs = std::filesystem;
using shell::Shortcut;
namespace m = shell::modifier;

// Holds each combination once, like a key grab; some can be made to fail.
class FakeRegistrar : public shell::ShortcutRegistrar {
 public:
  // Logs the call before checking anything, so refused and duplicate attempts still appear in
  // calls. A refused combination fails before the already-held check.
  vernel::Result<void> register_shortcut(const Shortcut& s) override {
    calls.push_back("register " + s.key);
    if (std::find(refused.begin(), refused.end(), s) != refused.end()) return vernel::err("held by another program");
    if (std::find(held.begin(), held.end(), s) != held.end()) return vernel::err("already grabbed");
    held.push_back(s);
    return {};
  }
  vernel::Result<void> unregister_shortcut(const Shortcut& s) override {
    calls.push_back("unregister " + s.key);
    auto it = std::find(held.begin(), held.end(), s);
    // Releasing a combination that is not held fails, which lets a test detect whether the command
    // released the old hotkey.
    if (it == held.end()) return vernel::err("not grabbed");
    held.erase(it);
    return {};
  }
  // held mirrors the current grabs in order. Every register attempt for a combination in refused
  // fails.
  std::vector<Shortcut> held, refused;
  std::vector<std::string> calls;
};

class HotkeyStyle : public ::testing::Test {
 protected:
  void SetUp() override {
    // The starting hotkey must really be grabbed, so that later release calls can succeed.
    ASSERT_TRUE(registrar.register_shortcut(f5));
    *state.hotkey.lock() = f5;
    registrar.calls.clear();
  }
  // Reads the settings back from dir on disk rather than from state.
  app_lib::Settings stored() { return app_lib::load_settings(dir); }

  host_test::TempDir tmp;
  // Depends on declaration order: tmp is constructed before dir reads its path.
  fs::path dir = tmp.path() / "app.vernel";
  testing_support::FakeApp app{dir};
  app_lib::AppState state;
  FakeRegistrar registrar;
  Shortcut f5{0, "F5"};
};

TEST_F(HotkeyStyle, GettersAnswerDefaultsWithoutAFileAndStoredTextUnchecked) {
  // With no settings file, the getters return the defaults.
  EXPECT_EQ(app_lib::get_hotkey(app), "F5");
  EXPECT_EQ(app_lib::get_style(app), "clean");
  host_test::write_text(dir / "settings.json", R"({"hotkey":"Bogus+Q","style":"telegram"})");
  // Stored text comes back as written, even when it is not a valid combination.
  EXPECT_EQ(app_lib::get_hotkey(app), "Bogus+Q");
  EXPECT_EQ(app_lib::get_style(app), "telegram");
}

TEST_F(HotkeyStyle, SetHotkeyMovesTheRegistrationAndStoresTheTextUnchanged) {
  ::testing::internal::CaptureStderr();
  // The lowercase text is parsed into Ctrl|Alt with key "KeyK", while the settings file keeps the
  // string exactly as typed.
  ASSERT_TRUE(app_lib::set_hotkey(app, state, registrar, "ctrl+alt+k"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[settings] hotkey set to ctrl+alt+k\n");
  const Shortcut k{m::Ctrl | m::Alt, "KeyK"};
  EXPECT_EQ(registrar.held, std::vector<Shortcut>{k});
  EXPECT_EQ(*state.hotkey.lock(), k);
  EXPECT_EQ(stored().hotkey, "ctrl+alt+k");
}

TEST_F(HotkeyStyle, SetHotkeyWithTheSameCombinationReleasesItFirst) {
  ASSERT_TRUE(app_lib::set_hotkey(app, state, registrar, "F5"));
  // The current combination is released even when the new one is the same. With this registrar,
  // registering F5 first would fail with "already grabbed".
  EXPECT_EQ(registrar.calls, (std::vector<std::string>{"unregister F5", "register F5"}));
  EXPECT_EQ(registrar.held, std::vector<Shortcut>{f5});
  EXPECT_EQ(stored().hotkey, "F5");
}

TEST_F(HotkeyStyle, InvalidCombinationChangesNothing) {
  // Rejected cases are a trailing plus, a modifier with no key, a key before a modifier, two keys,
  // and a leading space. Each is rejected before any registrar call.
  for (const char* combo : {"Ctrl+", "Shift", "K+Ctrl", "Ctrl+K+L", " F5"}) {
    auto r = app_lib::set_hotkey(app, state, registrar, combo);
    ASSERT_FALSE(r) << combo;
    EXPECT_EQ(r.error().rfind(std::string("invalid shortcut '") + combo + "': ", 0), 0u) << r.error();
  }
  EXPECT_TRUE(registrar.calls.empty());
  EXPECT_EQ(*state.hotkey.lock(), f5);
  // A rejected combination also leaves no settings file behind.
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST_F(HotkeyStyle, RefusedRegistrationKeepsTheOldHotkeyWorking) {
  registrar.refused.push_back({m::Ctrl, "KeyJ"});
  auto r = app_lib::set_hotkey(app, state, registrar, "Ctrl+J");
  ASSERT_FALSE(r);
  // The error has the form "register '<text as typed>': <registrar message>".
  EXPECT_EQ(r.error(), "register 'Ctrl+J': held by another program");
  // After the refusal, F5 is still the only held combination and the state slot is unchanged.
  EXPECT_EQ(registrar.held, std::vector<Shortcut>{f5});
  EXPECT_EQ(*state.hotkey.lock(), f5);
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST_F(HotkeyStyle, RefusedRegistrationWithoutAnOldHotkeyLeavesTheSlotEmpty) {
  *state.hotkey.lock() = std::nullopt;
  registrar.held.clear();
  registrar.refused.push_back({m::Ctrl, "KeyJ"});
  EXPECT_FALSE(app_lib::set_hotkey(app, state, registrar, "Ctrl+J"));
  EXPECT_FALSE(state.hotkey.lock()->has_value());
  EXPECT_TRUE(registrar.held.empty());
}

TEST_F(HotkeyStyle, FailedSaveKeepsTheNewRegistration) {
  fs::create_directories(dir / "settings.json");  // unreadable: the update refuses to write
  auto r = app_lib::set_hotkey(app, state, registrar, "F6");
  ASSERT_FALSE(r);
  // The error starts with "read ". The registrar and the state have already switched to F6, which
  // shows that a failed save does not roll the registration back.
  EXPECT_EQ(r.error().rfind("read ", 0), 0u) << r.error();
  const Shortcut f6{0, "F6"};
  EXPECT_EQ(registrar.held, std::vector<Shortcut>{f6});
  EXPECT_EQ(*state.hotkey.lock(), (Shortcut{0, "F6"}));
}

TEST_F(HotkeyStyle, SetStyleAcceptsOnlyTheNineNames) {
  // Each accepted name is saved and read back. The loop leaves the last name stored, which the
  // check at the end expects to be "business".
  for (auto style : app_lib::ACCEPTED_STYLES) {
    ASSERT_TRUE(app_lib::set_style(app, std::string(style))) << style;
    EXPECT_EQ(app_lib::get_style(app), style);
  }
  // Names differing only in case, with a trailing space, empty, or unknown are all rejected and
  // leave the stored style unchanged.
  for (const char* bad : {"Clean", "essence", "", "clean "}) {
    auto r = app_lib::set_style(app, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("unknown style '") + bad + "'");
  }
  EXPECT_EQ(app_lib::get_style(app), "business");
}

TEST_F(HotkeyStyle, SetStyleCreatesTheFileWithTheDefaultHotkey) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(app_lib::set_style(app, "brief"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[settings] style set to brief\n");
  // With no file present, setting the style writes the default hotkey "F5" and leaves the two
  // remaining fields empty.
  const app_lib::Settings expected{"F5", "brief", {}, {}};
  EXPECT_EQ(stored(), expected);
}

}  // namespace
