/*
 * Tests TextInserter, which pastes by writing text to the clipboard, confirming it by reading it
 * back, releasing Ctrl, Shift and Alt, then typing Ctrl+V. When the read-back does not match, it
 * polls every 8 ms, writes once more at the deadline and reads again. If the text is still not its
 * own, it fails before any key is pressed. The fixture gives the inserter a clock whose sleeps
 * only advance a counter. Both fakes log each operation with its millisecond stamp, so tests can
 * match exact sequences and times. Later tests cover error messages, failed key sends,
 * clipboard_set during a paste and the installed command functions.
 */
#include "inject/paste.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_keyboard.h"

namespace {

using namespace std::chrono_literals;
using vernel::inject::PasteClock;
using vernel::inject::TextInserter;
using vernel::platform::Key;
using vernel::platform::KeyAction;
using vernel::platform::fake::FakeClipboard;
using vernel::platform::fake::FakeKeyboard;
using vernel::platform::fake::KeySend;
using Clock = std::chrono::steady_clock;

// Names each key for the log; any value outside the switch reads as "?".
const char* key_name(Key k) {
  switch (k) {
    case Key::Control: return "ctrl";
    case Key::Shift: return "shift";
    case Key::Alt: return "alt";
    case Key::V: return "v";
  }
  return "?";
}

const char* action_name(KeyAction a) {
  switch (a) {
    case KeyAction::Press: return "down";
    case KeyAction::Release: return "up";
    case KeyAction::Click: return "click";
  }
  return "?";
}

// Time passes only in sleeps; every step goes into one log with its time.
class PasteTest : public ::testing::Test {
 protected:
  // Tests that replace an observer keep this one as inner and call it first, so the log stays
  // complete.
  PasteTest() {
    clipboard.observer = [this](FakeClipboard::Op op) {
      log.push_back(at() + (op == FakeClipboard::Op::Set ? "set" : "read"));
    };
    keyboard.observer = [this](const KeySend& s) {
      log.push_back(at() + key_name(s.key) + " " + action_name(s.action));
    };
  }

  // The sleep half logs the request and advances now, so a paste that waits its full deadline runs
  // instantly.
  PasteClock clock() {
    return PasteClock{[this] { return now; },
                      [this](std::chrono::milliseconds ms) {
                        log.push_back(at() + "sleep " + std::to_string(ms.count()));
                        now += ms;
                      }};
  }

  std::string at() const {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count()) + ": ";
  }

  TextInserter inserter() {
    // A keyboard is created per paste through the factory, so keyboard.created() tells whether a
    // paste reached the key step.
    return TextInserter(clipboard, [this] { return keyboard.create(); }, clock());
  }

  // The error of a paste that has to fail.
  std::string paste_error(std::string_view text) {
    auto t = inserter();
    auto r = t.paste_via_clipboard(text);
    return r ? "<pasted>" : r.error();
  }

  // Returns the last n entries, or the whole log if it is shorter.
  std::vector<std::string> tail(std::size_t n) const {
    return std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end());
  }

  FakeClipboard clipboard;
  FakeKeyboard keyboard;
  Clock::time_point start = Clock::time_point{} + 1h;
  // now starts equal to start, so every log stamp counts from 0.
  Clock::time_point now = start;
  std::vector<std::string> log;
};

TEST_F(PasteTest, ReadBackAtOnceThenReleasesModifiersAndTypesCtrlV) {
  auto t = inserter();
  ASSERT_TRUE(t.paste_via_clipboard("Привет 👋"));

  // After the 30 ms wait the second read confirms; then 30 + 15 = 45 for the V click and 45 + 15 =
  // 60 for the final Ctrl release.
  EXPECT_EQ(log, (std::vector<std::string>{"0: set", "0: read", "0: ctrl up", "0: shift up", "0: alt up",
                                           "0: sleep 30", "30: read", "30: ctrl down", "30: sleep 15",
                                           "45: v click", "45: sleep 15", "60: ctrl up"}));
  EXPECT_EQ(clipboard.content(), "Привет 👋");
  EXPECT_TRUE(keyboard.held().empty());
}

TEST_F(PasteTest, ShiftHeldByTheUserIsReleasedBeforeControlGoesDown) {
  keyboard.hold(Key::Shift);
  auto t = inserter();
  ASSERT_TRUE(t.paste_via_clipboard("x"));
  EXPECT_TRUE(keyboard.held().empty());
}

TEST_F(PasteTest, EmptyTextIsPastedLikeAnyOther) {
  auto t = inserter();
  ASSERT_TRUE(t.paste_via_clipboard(""));
  EXPECT_EQ(clipboard.content(), "");
  // Empty text follows the same timeline and ends at 60 ms.
  EXPECT_EQ(tail(1), std::vector<std::string>{"60: ctrl up"});
}

TEST_F(PasteTest, TextReplacedDuringReadBackIsWrittenAgainAtTheDeadline) {
  // Another program writes once, just after ours.
  bool taken = false;
  // The wrapper logs our write through inner before another program replaces it, so the first
  // read-back already mismatches.
  clipboard.observer = [&, inner = clipboard.observer](FakeClipboard::Op op) {
    inner(op);
    if (op == FakeClipboard::Op::Set && !taken) {
      taken = true;
      clipboard.replace_by_other("someone else's");
    }
  };
  auto t = inserter();
  ASSERT_TRUE(t.paste_via_clipboard("ours"));

  // One read every 8 ms from 0 to 496, the second write at 504, 40 ms to
  // settle, one more read, then the keys.
  EXPECT_EQ(clipboard.reads(), 65);
  // Reads at 0 to 496 in 8 ms steps are 63. The read at 544 and the one 30 ms later make 65. The
  // keys end at 574 + 15 + 15 = 604.
  EXPECT_EQ(clipboard.sets(), 2);
  const std::vector<std::string> expected{"496: read", "496: sleep 8", "504: set", "504: sleep 40", "544: read",
                                          "544: ctrl up"};
  auto it = std::search(log.begin(), log.end(), expected.begin(), expected.end());
  EXPECT_NE(it, log.end()) << ::testing::PrintToString(log);
  EXPECT_EQ(tail(1), std::vector<std::string>{"604: ctrl up"});
  EXPECT_EQ(clipboard.content(), "ours");
}

TEST_F(PasteTest, FailedReadsArePolledUntilTheDeadline) {
  clipboard.fail_reads("clipboard busy");
  // The reads recover only once the text has been written again.
  clipboard.observer = [&, inner = clipboard.observer](FakeClipboard::Op op) {
    inner(op);
    // Reads fail until the deadline's second write, so the polling looks like the replaced-text
    // case; only one keyboard is created, after that write.
    if (op == FakeClipboard::Op::Set && clipboard.sets() == 2) clipboard.fail_reads(std::nullopt);
  };
  auto t = inserter();
  ASSERT_TRUE(t.paste_via_clipboard("ours"));
  EXPECT_EQ(clipboard.reads(), 65);
  EXPECT_EQ(keyboard.created(), 1);
}

TEST_F(PasteTest, TextWithNulCostsTheWholeDeadlineAndIsThenPasted) {
  // All 12 bytes go to the clipboard. The read-back does not confirm before the deadline, so the
  // paste ends at 604, like the replaced-text case.
  const std::string text("before\0after", 12);
  auto t = inserter();
  ASSERT_TRUE(t.paste_via_clipboard(text));
  EXPECT_EQ(clipboard.content(), text);
  EXPECT_EQ(tail(1), std::vector<std::string>{"604: ctrl up"});
}

// Ctrl+V would paste another program's text: nothing is typed.
TEST_F(PasteTest, ClipboardTakenBackAfterTheSecondWriteFailsWithoutKeys) {
  clipboard.observer = [&, inner = clipboard.observer](FakeClipboard::Op op) {
    inner(op);
    // Every write is replaced, including the one at the deadline, so the last read-back fails and
    // no keyboard is created.
    if (op == FakeClipboard::Op::Set) clipboard.replace_by_other("someone else's");
  };
  EXPECT_EQ(paste_error("ours"), "clipboard read-back: another application holds the clipboard");
  EXPECT_EQ(keyboard.created(), 0);
  EXPECT_TRUE(keyboard.sends().empty());
}

TEST_F(PasteTest, ClipboardTakenRightAfterTheReadBackFailsBeforeControlGoesDown) {
  clipboard.observer = [&, inner = clipboard.observer](FakeClipboard::Op op) {
    inner(op);
    // The first read confirms and the modifiers are released. The replacement is then seen by the
    // read 30 ms later, so the paste fails before Ctrl goes down.
    if (op == FakeClipboard::Op::Read && clipboard.reads() == 1) clipboard.replace_by_other("someone else's");
  };
  EXPECT_EQ(paste_error("ours"), "clipboard read-back: another application holds the clipboard");
  EXPECT_EQ(tail(2), (std::vector<std::string>{"0: sleep 30", "30: read"}));
  EXPECT_TRUE(keyboard.held().empty());
}

TEST_F(PasteTest, UnreadableClipboardAfterTheSecondWriteFailsWithoutKeys) {
  // Reads that never succeed end with the clipboard's own message behind the "clipboard read-back:
  // " prefix.
  clipboard.fail_reads("its owner did not answer");
  EXPECT_EQ(paste_error("ours"), "clipboard read-back: its owner did not answer");
  EXPECT_EQ(keyboard.created(), 0);
}

TEST_F(PasteTest, WriteFailureEndsThePasteAtOnce) {
  // A failed write logs nothing, reads nothing and creates no keyboard.
  clipboard.fail_writes("The native clipboard is not accessible due to being held by another party.");
  EXPECT_EQ(paste_error("ours"), "clipboard set: The native clipboard is not accessible due to being held by another party.");
  EXPECT_EQ(clipboard.reads(), 0);
  EXPECT_EQ(keyboard.created(), 0);
  EXPECT_EQ(log, std::vector<std::string>{});
}

TEST_F(PasteTest, InjectorCreationFailureNamesTheStep) {
  keyboard.fail_create("no X display");
  EXPECT_EQ(paste_error("ours"), "create keyboard input simulator: no X display");
  // The keyboard is created after the write, so its failure leaves the text on the clipboard.
  EXPECT_EQ(clipboard.content(), "ours");
}

struct KeyFailure {
  const char* name;
  Key key;
  KeyAction action;
  int skip;  // sends of the same kind before the one that fails
  std::string error;
};

class PasteKeyFailureTest : public PasteTest, public ::testing::WithParamInterface<KeyFailure> {};

// The text stays on the clipboard and no key stays down.
TEST_P(PasteKeyFailureTest, FailedKeyNamesTheStepAndLeavesNothingHeld) {
  const auto& p = GetParam();
  // A Control release happens at 0 ms and again after V, as the first log shows. A skip of 1
  // targets the second one, since a failed first release is not reported.
  keyboard.fail_send(p.key, p.action, "refused", p.skip);
  // Each error names the step that failed, and Ctrl is never left down, even when the V click
  // fails.
  EXPECT_EQ(paste_error("ours"), p.error);
  EXPECT_TRUE(keyboard.held().empty());
  EXPECT_EQ(clipboard.content(), "ours");
}

INSTANTIATE_TEST_SUITE_P(Steps, PasteKeyFailureTest,
                         ::testing::Values(KeyFailure{"ctrl_press", Key::Control, KeyAction::Press, 0, "ctrl press: refused"},
                                           KeyFailure{"v_click", Key::V, KeyAction::Click, 0, "V click: refused"},
                                           KeyFailure{"ctrl_release", Key::Control, KeyAction::Release, 1,
                                                      "ctrl release: refused"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasteTest, FailedModifierReleasesAreNotReported) {
  // A failed Shift release at the start is not reported, and the paste still completes.
  keyboard.fail_send(Key::Shift, KeyAction::Release, "refused");
  auto t = inserter();
  EXPECT_TRUE(t.paste_via_clipboard("ours"));
}

TEST_F(PasteTest, ClipboardSetWritesOnlyAndNeverTypes) {
  // clipboard_set overwrites what another program put there with one write. It does no read-back
  // and types no keys.
  clipboard.replace_by_other("what was there");
  auto t = inserter();
  ASSERT_TRUE(t.clipboard_set("ours"));
  EXPECT_EQ(clipboard.content(), "ours");
  EXPECT_EQ(log, std::vector<std::string>{"0: set"});
  EXPECT_EQ(keyboard.created(), 0);

  clipboard.fail_writes("busy");
  auto r = t.clipboard_set("again");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "clipboard set: busy");
}

// A clipboard write that comes while a paste waits for its read-back runs
// after the paste's last key, not between its write and its Ctrl+V.
TEST(TextInserterConcurrency, ClipboardSetWaitsForARunningPaste) {
  // This test uses the real steady clock and two threads, so its log is shared under a mutex.
  FakeClipboard clipboard;
  FakeKeyboard keyboard;
  std::mutex log_mutex;
  std::vector<std::string> log;
  auto note = [&](std::string s) {
    std::lock_guard lock(log_mutex);
    log.push_back(std::move(s));
  };
  std::promise<void> paste_reading;
  std::atomic<bool> signalled{false};
  // On the paste's first read, the observer signals the main thread and then holds the read for 50
  // ms, giving clipboard_set time to try to cut in.
  clipboard.observer = [&](FakeClipboard::Op op) {
    note(op == FakeClipboard::Op::Set ? "set " + clipboard.content().value_or("") : "read");
    if (op == FakeClipboard::Op::Read && !signalled.exchange(true)) {
      paste_reading.set_value();
      std::this_thread::sleep_for(50ms);  // room for the other call to cut in
    }
  };
  keyboard.observer = [&](const KeySend& s) {
    if (s.key == Key::Control && s.action == KeyAction::Press) note("ctrl down");
    if (s.key == Key::Control && s.action == KeyAction::Release) note("ctrl up");
  };
  TextInserter t(clipboard, [&] { return keyboard.create(); }, vernel::inject::steady_paste_clock());

  std::thread paster([&] { EXPECT_TRUE(t.paste_via_clipboard("pasted")); });
  paste_reading.get_future().wait();
  EXPECT_TRUE(t.clipboard_set("copied"));
  paster.join();

  // The write of "copied" comes after the paste's last Ctrl release, so clipboard_set waited for
  // the whole paste; it is also the last content.
  const std::vector<std::string> tail(log.end() - 2, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"ctrl up", "set copied"})) << ::testing::PrintToString(log);
  EXPECT_EQ(clipboard.content(), "copied");
}

// The command bodies run on the clipboard and keyboard installed for them.
TEST(PasteCommands, RunOnTheInstalledClipboardAndKeyboard) {
  // Static, so the captureless factory lambda can name keyboard and both objects last for the rest
  // of the program.
  static FakeClipboard clipboard;
  static FakeKeyboard keyboard;
  vernel::inject::install_text_insertion(clipboard, [] { return keyboard.create(); });
  ASSERT_TRUE(vernel::inject::clipboard_set("copied"));
  EXPECT_EQ(clipboard.content(), "copied");
  EXPECT_EQ(keyboard.created(), 0);
  // Unlike clipboard_set, paste creates a keyboard, once, and leaves no key held.
  ASSERT_TRUE(vernel::inject::paste("pasted"));
  EXPECT_EQ(clipboard.content(), "pasted");
  EXPECT_EQ(keyboard.created(), 1);
  EXPECT_TRUE(keyboard.held().empty());
}

}  // namespace
