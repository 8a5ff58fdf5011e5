// An in-memory keyboard for tests: it records what injectors send and which
// keys are down.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/key_injector.h"

namespace vernel::platform::fake {

struct KeySend {
  Key key;
  KeyAction action;
  bool operator==(const KeySend&) const = default;
};

class FakeKeyboard {
 public:
  Result<std::unique_ptr<KeyInjector>> create();

  void fail_create(std::optional<std::string> description);
  // Such a send, after `skip` of them have gone through, fails once with the
  // description and changes nothing.
  void fail_send(Key key, KeyAction action, std::string description, int skip = 0);
  // The user holds the key down.
  void hold(Key key);

  std::vector<KeySend> sends() const;  // successful sends, in order
  std::set<Key> held() const;
  int created() const;

  // Called after each successful send, outside the lock; set it before use.
  std::function<void(const KeySend&)> observer;

 private:
  friend class FakeKeyInjector;
  Result<void> send(Key key, KeyAction action, std::set<Key>& pressed_by_injector);

  mutable std::mutex mutex_;
  std::optional<std::string> create_failure_;
  struct Failure {
    std::string description;
    int skip = 0;
  };
  std::map<std::pair<Key, KeyAction>, Failure> send_failures_;
  std::vector<KeySend> sends_;
  std::set<Key> held_;
  int created_ = 0;
};

}  // namespace vernel::platform::fake
