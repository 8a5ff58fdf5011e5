/*
 * Pastes text into another application by writing it to the clipboard, waiting until it reads
 * back, and typing Ctrl+V through a key injector made for that paste. A TextInserter serializes
 * this under one mutex, and every *_locked helper runs only while paste_via_clipboard or
 * clipboard_set holds it. The free functions paste and clipboard_set reach the inserter that
 * install_text_insertion last stored in a process-wide shared pointer, and fail when none has been
 * installed.
 */
#include "inject/paste.h"

#include <thread>
#include <utility>

namespace vernel::inject {

using platform::Key;
using platform::KeyAction;
using std::chrono::milliseconds;

PasteClock steady_paste_clock() {
  return PasteClock{
      [] { return std::chrono::steady_clock::now(); },
      [](milliseconds ms) { std::this_thread::sleep_for(ms); },
  };
}

TextInserter::TextInserter(platform::Clipboard& clipboard, platform::KeyInjectorFactory keys, PasteClock clock)
    : clipboard_(clipboard), keys_(std::move(keys)), clock_(std::move(clock)) {}

Result<void> TextInserter::clipboard_set(std::string_view text) {
  std::lock_guard lock(mutex_);
  return set_locked(text);
}

Result<void> TextInserter::paste_via_clipboard(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (auto set = set_locked(text); !set) return set;
  if (auto back = read_back_locked(text); !back) return back;
  return type_ctrl_v_locked(text);
}

Result<void> TextInserter::set_locked(std::string_view text) {
  auto set = clipboard_.set_text(text);
  if (!set) return step_error("clipboard set", set.error());
  return {};
}

Result<void> TextInserter::read_back_locked(std::string_view text) {
  // Polls every 8 ms for up to 500 ms until the clipboard returns exactly the text; a read error
  // counts as a miss and the loop keeps polling.
  const auto deadline = clock_.now() + milliseconds(PASTE_READBACK_DEADLINE_MS);
  while (clock_.now() < deadline) {
    auto read = clipboard_.read_text();
    if (read && *read == text) return {};
    clock_.sleep(milliseconds(PASTE_READBACK_POLL_MS));
  }
  (void)clipboard_.set_text(text);
  clock_.sleep(milliseconds(PASTE_RESET_SETTLE_MS));
  return still_ours_locked(text);
}

// Ctrl+V would paste whatever another program put on the clipboard. Its text
// ends at a NUL, so that much of ours is what reads back.
Result<void> TextInserter::still_ours_locked(std::string_view text) {
  auto read = clipboard_.read_text();
  if (!read) return step_error("clipboard read-back", read.error());
  // The comparison drops everything from the first NUL, so for "ab\0cd" a read-back of "ab"
  // passes. Text with no NUL is compared whole, because find returns npos and substr then keeps
  // all of it.
  if (*read != text.substr(0, text.find('\0'))) {
    return step_error("clipboard read-back", "another application holds the clipboard");
  }
  return {};
}

Result<void> TextInserter::type_ctrl_v_locked(std::string_view text) {
  // A fresh injector comes from the factory on every paste, so a failing factory fails only this
  // paste, after the clipboard already holds the text.
  auto created = keys_();
  if (!created) return step_error("create keyboard input simulator", created.error());
  // Destroying the injector releases whatever it still holds, so no failure
  // below leaves Control down.
  std::unique_ptr<platform::KeyInjector> keys = std::move(*created);

  // Modifiers the user still holds must not join the paste.
  (void)keys->send(Key::Control, KeyAction::Release);
  (void)keys->send(Key::Shift, KeyAction::Release);
  (void)keys->send(Key::Alt, KeyAction::Release);
  clock_.sleep(milliseconds(PASTE_MODIFIER_SETTLE_MS));
  // A program that takes the clipboard back at once has done so by now.
  if (auto ours = still_ours_locked(text); !ours) return ours;

  if (auto r = keys->send(Key::Control, KeyAction::Press); !r) return step_error("ctrl press", r.error());
  clock_.sleep(milliseconds(PASTE_KEY_GAP_MS));
  if (auto r = keys->send(Key::V, KeyAction::Click); !r) return step_error("V click", r.error());
  clock_.sleep(milliseconds(PASTE_KEY_GAP_MS));
  if (auto r = keys->send(Key::Control, KeyAction::Release); !r) return step_error("ctrl release", r.error());
  return {};
}

namespace {

std::mutex installed_mutex;
std::shared_ptr<TextInserter> installed;

std::shared_ptr<TextInserter> system_inserter() {
  std::lock_guard lock(installed_mutex);
  return installed;
}

}  // namespace

void install_text_insertion(platform::Clipboard& clipboard, platform::KeyInjectorFactory keys) {
  // Built before the lock is taken. The assignment under the lock replaces any earlier inserter,
  // while a paste already running keeps its own shared copy alive.
  auto inserter = std::make_shared<TextInserter>(clipboard, std::move(keys), steady_paste_clock());
  std::lock_guard lock(installed_mutex);
  installed = std::move(inserter);
}

Result<void> paste(const std::string& text) {
  auto inserter = system_inserter();
  if (!inserter) return step_error("clipboard set", "no clipboard is installed");
  return inserter->paste_via_clipboard(text);
}

Result<void> clipboard_set(const std::string& text) {
  auto inserter = system_inserter();
  if (!inserter) return step_error("clipboard set", "no clipboard is installed");
  return inserter->clipboard_set(text);
}

}  // namespace vernel::inject
