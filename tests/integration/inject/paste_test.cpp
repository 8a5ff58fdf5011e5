// The paste as another program sees it: a focused X window that asks for the
// clipboard when it gets Ctrl+V.
#include "inject/paste.h"

// Before the X headers, whose macros (None, Bool) it would trip over.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>

#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_key_injector.h"
#include "x11_peers.h"

namespace {

using namespace std::chrono_literals;
using inject_test::ClipboardThief;
using inject_test::PasteWindow;
using inject_test::SeenKey;

// Each test routes text insertion through the X11 clipboard and the XTest key injector. It also
// opens its own display connection for checks and a PasteWindow that holds the keyboard focus.
// SetUp skips when there is no DISPLAY.
class PasteOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (DISPLAY)";
    // Wires paste and clipboard_set to the X11 clipboard and the XTest injector factory before the
    // test window opens.
    vernel::inject::install_text_insertion(vernel::platform::x11_system_clipboard(),
                                           vernel::platform::create_xtest_key_injector);
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    window = PasteWindow::open();
    // open returns null when the window never maps or does not end up focused.
    ASSERT_NE(window, nullptr) << "the test window did not get the focus";
  }
  void TearDown() override {
    if (dpy) {
      // After every test, no Control, Shift or Alt key may still be down on the server. This
      // includes the Shift that one test presses itself.
      EXPECT_FALSE(inject_test::any_modifier_down(dpy));
      XCloseDisplay(dpy);
    }
  }

  // The keys of one Ctrl+V, as the window saw them.
  void expect_plain_ctrl_v(const std::vector<SeenKey>& keys) {
    // A plain Ctrl+V is exactly four events, in this order: Control press, V press, V release,
    // Control release.
    ASSERT_EQ(keys.size(), 4u) << "keys seen";
    EXPECT_TRUE(keys[0].press && keys[0].is_control);
    EXPECT_TRUE(keys[1].press && keys[1].is_v);
    EXPECT_TRUE(!keys[2].press && keys[2].is_v);
    EXPECT_TRUE(!keys[3].press && keys[3].is_control);
    // Of Control, Shift and Alt, only Control may be set on the V press. Other state bits, such as
    // the layout group, are masked out.
    EXPECT_EQ(keys[1].state & (ControlMask | ShiftMask | Mod1Mask), static_cast<unsigned>(ControlMask));
  }

  Display* dpy = nullptr;
  std::unique_ptr<PasteWindow> window;
};

TEST_F(PasteOnX11, FocusedWindowReceivesCyrillicAndEmojiThroughCtrlV) {
  const std::string text = "Привет, мир! Съешь же ещё этих булок 👋🎉";
  // The text must arrive byte for byte, delivered by exactly one plain Ctrl+V.
  ASSERT_TRUE(vernel::inject::paste(text));
  EXPECT_EQ(window->wait_for_pastes(1, 3s), std::vector<std::string>{text});
  expect_plain_ctrl_v(window->wait_for_keys(4, 3s));
}

TEST_F(PasteOnX11, ShiftHeldDownIsLetGoBeforeTheKeys) {
  // Presses Shift through XTest as if the user were holding it. XSync makes the server state
  // reflect it before paste runs.
  XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_Shift_L), True, CurrentTime);
  XSync(dpy, False);
  ASSERT_TRUE(inject_test::any_modifier_down(dpy));

  ASSERT_TRUE(vernel::inject::paste("plain"));
  EXPECT_EQ(window->wait_for_pastes(1, 3s), std::vector<std::string>{"plain"});
  // Shift down (the user's), Shift up (the paste's), then Ctrl+V alone.
  auto keys = window->wait_for_keys(6, 3s);
  ASSERT_EQ(keys.size(), 6u);
  // The user's Shift press is seen with no modifiers yet in its state.
  EXPECT_TRUE(keys[0].press && keys[0].state == 0);
  // The paste releases that same key before sending its own keys.
  EXPECT_TRUE(!keys[1].press && keys[1].code == keys[0].code);
  expect_plain_ctrl_v({keys.begin() + 2, keys.end()});
}

TEST_F(PasteOnX11, PastesWhileARussianLayoutIsActive) {
  // Adds a second layout group so that group 1 exists. Restore puts group 0 and the single layout
  // back even when an assertion returns early.
  ASSERT_EQ(std::system("timeout 10 setxkbmap us,ru"), 0);
  struct Restore {
    Display* d;
    ~Restore() {
      XkbLockGroup(d, XkbUseCoreKbd, 0);
      XSync(d, False);
      (void)std::system("timeout 10 setxkbmap us");
    }
  } restore{dpy};
  // Locks group 1 and confirms the server switched before pasting.
  XkbLockGroup(dpy, XkbUseCoreKbd, 1);
  XSync(dpy, False);
  XkbStateRec state{};
  XkbGetState(dpy, XkbUseCoreKbd, &state);
  ASSERT_EQ(state.group, 1);

  const std::string text = "Съешь ещё 🍞";
  ASSERT_TRUE(vernel::inject::paste(text));
  EXPECT_EQ(window->wait_for_pastes(1, 3s), std::vector<std::string>{text});
  const auto keys = window->wait_for_keys(4, 3s);
  expect_plain_ctrl_v(keys);
  // The window saw the V key in the Russian group, where it gives a Cyrillic letter.
  ASSERT_EQ(keys.size(), 4u);
  // XkbGroupForCoreState takes the group bits out of the event state. Group 1 is the ru layout
  // added above.
  EXPECT_EQ(XkbGroupForCoreState(keys[1].state), 1);
}

TEST_F(PasteOnX11, LargeTextArrivesWhole) {
  std::string text;
  while (text.size() < 3 * 1024 * 1024) text += "Длинная строка текста — 🧵 line " + std::to_string(text.size()) + "\n";
  ASSERT_TRUE(vernel::inject::paste(text));
  const auto pastes = window->wait_for_pastes(1, 10s);
  ASSERT_EQ(pastes.size(), 1u);
  // Sizes are compared first, so a mismatch reports lengths. The == check below avoids printing
  // megabytes on failure.
  EXPECT_EQ(pastes[0].size(), text.size());
  EXPECT_TRUE(pastes[0] == text);
}

TEST_F(PasteOnX11, ClipboardTakenBackAtOnceFailsAndTypesNothing) {
  // The thief takes CLIPBOARD back as soon as paste takes it, so paste reads back foreign
  // contents. paste must then fail with this message, send no keys and leave the thief as owner.
  ClipboardThief thief("someone else's");
  ASSERT_TRUE(thief.owns());
  auto r = vernel::inject::paste("ours");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "clipboard read-back: another application holds the clipboard");
  // Waits briefly for a paste that must not come.
  EXPECT_TRUE(window->wait_for_pastes(1, 300ms).empty());
  EXPECT_TRUE(window->keys().empty());
  EXPECT_TRUE(thief.owns());
}

TEST_F(PasteOnX11, ClipboardSetTypesNothingAndTheTextStaysPasteable) {
  // clipboard_set sends no keys. The window's request is triggered directly after a short pause,
  // and it must still get the text.
  ASSERT_TRUE(vernel::inject::clipboard_set("на потом"));
  std::this_thread::sleep_for(200ms);
  window->request_paste();
  EXPECT_EQ(window->wait_for_pastes(1, 3s), std::vector<std::string>{"на потом"});
  EXPECT_TRUE(window->keys().empty());
}

}  // namespace
