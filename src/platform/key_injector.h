// Simulated key strokes, sent to whatever window has the keyboard focus.
#pragma once

#include <functional>
#include <memory>

#include "lib/result.h"

namespace vernel::platform {

// Keys by their place on the keyboard, not by the character the active
// layout gives them.
enum class Key { Control, Shift, Alt, V };

enum class KeyAction { Press, Release, Click };  // Click: press, then release

class KeyInjector {
 public:
  // Releases every key this injector pressed and did not release.
  virtual ~KeyInjector() = default;
  // A release lets go of the key wherever it is held down, on either side of
  // the keyboard.
  virtual Result<void> send(Key key, KeyAction action) = 0;
};

using KeyInjectorFactory = std::function<Result<std::unique_ptr<KeyInjector>>()>;

}  // namespace vernel::platform
