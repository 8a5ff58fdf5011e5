/*
 * Each injector made by create forwards its sends to the shared keyboard. Under one lock the
 * keyboard checks scripted failures, updates the held keys and that injector's own pressed set,
 * and records the send. The observer then runs outside the lock.
 */
#include "platform/fake/fake_keyboard.h"

namespace vernel::platform::fake {

class FakeKeyInjector : public KeyInjector {
 public:
  explicit FakeKeyInjector(FakeKeyboard& keyboard) : keyboard_(keyboard) {}
  ~FakeKeyInjector() override {
    // Iterates a copy because each release erases the key from pressed_; a failed release is
    // ignored, and its key then stays held.
    const std::set<Key> still = pressed_;
    for (Key key : still) (void)keyboard_.send(key, KeyAction::Release, pressed_);
  }
  Result<void> send(Key key, KeyAction action) override { return keyboard_.send(key, action, pressed_); }

 private:
  FakeKeyboard& keyboard_;
  std::set<Key> pressed_;
};

Result<std::unique_ptr<KeyInjector>> FakeKeyboard::create() {
  std::lock_guard lock(mutex_);
  // A refused create leaves the count unchanged.
  if (create_failure_) return err(*create_failure_);
  ++created_;
  return std::unique_ptr<KeyInjector>(std::make_unique<FakeKeyInjector>(*this));
}

Result<void> FakeKeyboard::send(Key key, KeyAction action, std::set<Key>& pressed_by_injector) {
  KeySend sent{key, action};
  {
    std::lock_guard lock(mutex_);
    // The post-decrement counts skips down: with skip 2 the first two matching sends pass and the
    // third fails. The entry is then erased, so later sends pass.
    if (auto it = send_failures_.find({key, action}); it != send_failures_.end() && it->second.skip-- == 0) {
      Error failure = err(std::move(it->second.description));
      send_failures_.erase(it);
      return failure;
    }
    if (action == KeyAction::Press) {
      held_.insert(key);
      pressed_by_injector.insert(key);
    } else if (action == KeyAction::Release) {
      held_.erase(key);
      pressed_by_injector.erase(key);
    }
    // A Click is recorded but changes neither the held keys nor the pressed set.
    sends_.push_back(sent);
  }
  if (observer) observer(sent);
  return {};
}

void FakeKeyboard::fail_create(std::optional<std::string> description) {
  std::lock_guard lock(mutex_);
  create_failure_ = std::move(description);
}

void FakeKeyboard::fail_send(Key key, KeyAction action, std::string description, int skip) {
  std::lock_guard lock(mutex_);
  send_failures_[{key, action}] = Failure{std::move(description), skip};
}

void FakeKeyboard::hold(Key key) {
  std::lock_guard lock(mutex_);
  held_.insert(key);
}

std::vector<KeySend> FakeKeyboard::sends() const {
  std::lock_guard lock(mutex_);
  return sends_;
}

std::set<Key> FakeKeyboard::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

int FakeKeyboard::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

}  // namespace vernel::platform::fake
