/*
 * Implements the fake clipboard: each text call counts itself, checks its scripted failure and
 * updates the held text under the mutex, then calls the observer after the lock is released, so an
 * observer can call back into the clipboard without blocking.
 */
#include "platform/fake/fake_clipboard.h"

#include <utility>

namespace vernel::platform::fake {

Result<void> FakeClipboard::set_text(std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    ++sets_;
    // The count rises even when the write fails, and a failed write keeps the old text.
    if (write_failure_) return err(*write_failure_);
    content_ = std::string(text);
  }
  if (observer) observer(Op::Set);
  return {};
}

Result<std::string> FakeClipboard::read_text() {
  Result<std::string> result = err("no text on the clipboard");
  {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (read_failure_) {
      result = err(*read_failure_);
    } else if (content_) {
      // Only the text before the first NUL is returned, so "ab\0cd" reads as "ab" while content()
      // still shows all five characters.
      result = content_->substr(0, content_->find('\0'));
    }
  }
  if (observer) observer(Op::Read);
  return result;
}

std::optional<std::string> FakeClipboard::content() const {
  std::lock_guard lock(mutex_);
  return content_;
}

// Neither counted nor reported to the observer.
void FakeClipboard::replace_by_other(std::string text) {
  std::lock_guard lock(mutex_);
  content_ = std::move(text);
}

void FakeClipboard::fail_writes(std::optional<std::string> description) {
  std::lock_guard lock(mutex_);
  write_failure_ = std::move(description);
}

void FakeClipboard::fail_reads(std::optional<std::string> description) {
  std::lock_guard lock(mutex_);
  read_failure_ = std::move(description);
}

int FakeClipboard::sets() const {
  std::lock_guard lock(mutex_);
  return sets_;
}

int FakeClipboard::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace vernel::platform::fake
