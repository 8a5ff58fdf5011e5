/*
 * Tests parse_accelerator, which splits text on '+' into modifiers followed by one final key, and
 * keysym_name, which maps a key code to an X keysym name. Modifier and key names match without
 * regard to case, and their aliases fold into the Ctrl, Alt, Shift and Super bits. Keys are
 * normalised to code names such as KeyK, Digit1 or NumpadAdd. Errors come back as a short reason
 * naming the offending token.
 */
#include "lib/accelerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using shell::Shortcut;
namespace m = shell::modifier;

TEST(Accelerator, ParsesModifiersAndKeysWithoutRegardToCase) {
  struct Case {
    std::string text;
    Shortcut expected;
  };
  // Repeated modifiers merge and their order does not matter ("Shift+Ctrl+Shift+a" gives
  // Ctrl|Shift, KeyA). Every CmdOrCtrl spelling sets Ctrl, while Cmd, Command and Super set Super.
  const std::vector<Case> cases = {
      {"F5", {0, "F5"}},
      {"f24", {0, "F24"}},
      {"ctrl+alt+k", {m::Ctrl | m::Alt, "KeyK"}},
      {"Ctrl + F5", {m::Ctrl, "F5"}},
      {"Shift+Ctrl+Shift+a", {m::Ctrl | m::Shift, "KeyA"}},
      {"Control+Option+KeyZ", {m::Ctrl | m::Alt, "KeyZ"}},
      {"Cmd+Space", {m::Super, "Space"}},
      {"COMMAND+super+Enter", {m::Super, "Enter"}},
      {"CmdOrCtrl+1", {m::Ctrl, "Digit1"}},
      {"CommandOrControl+Digit0", {m::Ctrl, "Digit0"}},
      {"CmdOrControl+CommandOrCtrl+`", {m::Ctrl, "Backquote"}},
      {"Alt+\\", {m::Alt, "Backslash"}},
      {"Alt+[", {m::Alt, "BracketLeft"}},
      {"Alt+]", {m::Alt, "BracketRight"}},
      {"Alt+,", {m::Alt, "Comma"}},
      {"Alt+=", {m::Alt, "Equal"}},
      {"Alt+-", {m::Alt, "Minus"}},
      {"Alt+.", {m::Alt, "Period"}},
      {"Alt+'", {m::Alt, "Quote"}},
      {"Alt+;", {m::Alt, "Semicolon"}},
      {"Alt+/", {m::Alt, "Slash"}},
      {"esc", {0, "Escape"}},
      {"PauseBreak", {0, "Pause"}},
      {"Up", {0, "ArrowUp"}},
      {"arrowleft", {0, "ArrowLeft"}},
      {"Num7", {0, "Numpad7"}},
      {"NumPlus", {0, "NumpadAdd"}},
      {"NumpadPlus", {0, "NumpadAdd"}},
      {"NumEnter", {0, "NumpadEnter"}},
      {"NumSubtract", {0, "NumpadSubtract"}},
      {"VolumeMute", {0, "AudioVolumeMute"}},
      {"MediaTrackPrevious", {0, "MediaTrackPrevious"}},
      {"PrintScreen", {0, "PrintScreen"}},
      {"Alt+\tTab ", {m::Alt, "Tab"}},
  };
  for (const auto& c : cases) {
    auto r = app_lib::parse_accelerator(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

TEST(Accelerator, RefusesMalformedTextWithAReason) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // A blank token between '+' signs counts as empty. A key not at the end is refused by name, and
  // the quoted token keeps its spaces. F25, "Plus" and Numpad10 are unknown, though NumPlus and
  // F24 parse.
  const std::vector<Case> cases = {
      {"Ctrl+", "empty token"},
      {"+K", "empty token"},
      {"Ctrl++K", "empty token"},
      {"Ctrl+ +K", "empty token"},
      {"Shift", "no key after the modifiers"},
      {"Ctrl+Shift", "no key after the modifiers"},
      {"K+Ctrl", "key 'K' must be the last token"},
      {"Ctrl+K+L", "key 'K' must be the last token"},
      {" F5", "unknown key ' F5'"},
      {"F5 ", "unknown key 'F5 '"},
      {"", "unknown key ''"},
      {"F25", "unknown key 'F25'"},
      {"Hyper+K", "unknown modifier 'Hyper'"},
      {"Ctrl+Plus", "unknown key 'Plus'"},
      {"Numpad10", "unknown key 'Numpad10'"},
  };
  for (const auto& c : cases) {
    auto r = app_lib::parse_accelerator(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.reason) << c.text;
  }
}

TEST(Accelerator, EveryKeyHasAnXKeysymName) {
  // Lookup is by exact code name: "KeyA" gives "a", but "keya" gives an empty string.
  EXPECT_EQ(app_lib::keysym_name("KeyA"), "a");
  EXPECT_EQ(app_lib::keysym_name("Digit9"), "9");
  EXPECT_EQ(app_lib::keysym_name("Quote"), "apostrophe");
  EXPECT_EQ(app_lib::keysym_name("Numpad0"), "KP_0");
  EXPECT_EQ(app_lib::keysym_name("AudioVolumeUp"), "XF86AudioRaiseVolume");
  EXPECT_EQ(app_lib::keysym_name("keya"), "");
  // Each of these names must parse, and its parsed key must have a non-empty keysym.
  for (const char* t : {"Backspace", "CapsLock", "Delete", "End", "Home", "Insert", "PageDown", "PageUp",
                        "ScrollLock", "NumLock", "NumpadDecimal", "NumpadDivide", "NumpadEqual",
                        "NumpadMultiply", "MediaPlay", "MediaPause", "MediaPlayPause", "MediaStop",
                        "MediaTrackNext", "F13"}) {
    auto r = app_lib::parse_accelerator(t);
    ASSERT_TRUE(r) << t;
    EXPECT_FALSE(app_lib::keysym_name(r->key).empty()) << t;
  }
}

}  // namespace
