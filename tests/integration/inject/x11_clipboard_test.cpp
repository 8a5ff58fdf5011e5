/*
 * Tests X11Clipboard as both owner and reader against the other X clients from x11_peers.h. The
 * cases cover round trips of varied text, truncation at a NUL, large texts read by several readers
 * at once, text staying available for later readers, and what reads return once another client
 * takes ownership or the owning object is destroyed. Each test skips when there is no DISPLAY.
 */
#include "platform/linux/x11_clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "x11_peers.h"

namespace {

using namespace std::chrono_literals;
using vernel::platform::x11::X11Clipboard;

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (DISPLAY)";
  }
  X11Clipboard clipboard;
};

TEST_F(X11ClipboardTest, ReadsBackWhatItWroteAndWhatOthersWrote) {
  // The texts include an empty string and one over 200000 bytes, each written and then read back
  // by the same object. Comparing with == inside EXPECT_TRUE reports only the size on failure, not
  // the whole text.
  const std::string texts[] = {"plain", "Ёлка 🎄 ﷽", "", std::string(200000, 'x') + "конец"};
  for (const auto& text : texts) {
    ASSERT_TRUE(clipboard.set_text(text));
    auto read = clipboard.read_text();
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(*read == text) << "size " << text.size();
  }
  // While another client owns the selection, read_text returns that client's text instead of what
  // this object last wrote.
  inject_test::ClipboardThief other("their text");
  auto read = clipboard.read_text();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "their text");
}

TEST_F(X11ClipboardTest, TextEndsAtItsFirstNul) {
  // The explicit length of 12 keeps the embedded NUL inside the std::string, so only the part
  // before it can come back.
  ASSERT_TRUE(clipboard.set_text(std::string("before\0after", 12)));
  auto read = clipboard.read_text();
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "before");
}

// Over 5 MiB of text is read back by this object first. PasteWindow and a second X11Clipboard then
// request it at the same time while the first object still serves it.
TEST_F(X11ClipboardTest, LargeTextsGoIncrementallyBothWays) {
  std::string text;
  while (text.size() < 5 * 1024 * 1024) text += "чанк " + std::to_string(text.size()) + " ";
  ASSERT_TRUE(clipboard.set_text(text));
  auto read = clipboard.read_text();
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(*read == text);

  // Another program, and a second reader at the same time.
  auto window = inject_test::PasteWindow::open();
  ASSERT_NE(window, nullptr);
  window->request_paste();
  X11Clipboard second;
  auto again = second.read_text();
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*again == text);
  const auto pastes = window->wait_for_pastes(1, 10s);
  ASSERT_EQ(pastes.size(), 1u);
  EXPECT_TRUE(pastes[0] == text);
}

TEST_F(X11ClipboardTest, TextStaysOnTheClipboardForLaterReaders) {
  ASSERT_TRUE(clipboard.set_text("kept"));
  // Three freshly opened windows each read the same text, so serving one request does not end
  // ownership.
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < 3; ++i) {
    auto window = inject_test::PasteWindow::open();
    ASSERT_NE(window, nullptr);
    window->request_paste();
    EXPECT_EQ(window->wait_for_pastes(1, 3s), std::vector<std::string>{"kept"});
  }
}

TEST_F(X11ClipboardTest, ClipboardTakenByAnotherProgramLeavesOurTextBehind) {
  ASSERT_TRUE(clipboard.set_text("ours"));
  {
    inject_test::ClipboardThief other("theirs");
    auto read = clipboard.read_text();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "theirs");
  }
  // Its owner has gone: nothing is on the clipboard.
  auto read = clipboard.read_text();
  // When no client owns the selection, read_text fails with an error instead of returning an empty
  // string.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "no text on the clipboard");

  // Setting text again takes ownership back from nobody.
  ASSERT_TRUE(clipboard.set_text("ours again"));
  EXPECT_EQ(clipboard.read_text().value(), "ours again");
}

TEST_F(X11ClipboardTest, StoppingReleasesTheClipboard) {
  {
    // Destroying this X11Clipboard ends its ownership, so the fixture's clipboard then finds no
    // text.
    X11Clipboard shortlived;
    ASSERT_TRUE(shortlived.set_text("gone soon"));
    ASSERT_EQ(clipboard.read_text().value(), "gone soon");
  }
  auto read = clipboard.read_text();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "no text on the clipboard");
}

}  // namespace
