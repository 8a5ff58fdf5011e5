// Text into other applications: the clipboard, and a simulated Ctrl+V.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/clipboard.h"
#include "platform/key_injector.h"

namespace vernel::inject {

inline constexpr int PASTE_READBACK_DEADLINE_MS = 500;
inline constexpr int PASTE_READBACK_POLL_MS = 8;
inline constexpr int PASTE_RESET_SETTLE_MS = 40;
inline constexpr int PASTE_MODIFIER_SETTLE_MS = 30;
inline constexpr int PASTE_KEY_GAP_MS = 15;

struct PasteClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The monotonic clock and a real sleep.
PasteClock steady_paste_clock();

// One clipboard write or paste at a time: overlapping calls would otherwise
// mix their clipboard writes and key strokes.
class TextInserter {
 public:
  TextInserter(platform::Clipboard& clipboard, platform::KeyInjectorFactory keys, PasteClock clock);

  // Puts the text on the clipboard, waits until it reads back, then types
  // Ctrl+V. Fails without Ctrl+V when the clipboard holds another text
  // after the second write or just before Control goes down.
  Result<void> paste_via_clipboard(std::string_view text);
  Result<void> clipboard_set(std::string_view text);

 private:
  Result<void> set_locked(std::string_view text);
  Result<void> read_back_locked(std::string_view text);
  Result<void> still_ours_locked(std::string_view text);
  Result<void> type_ctrl_v_locked(std::string_view text);

  platform::Clipboard& clipboard_;
  platform::KeyInjectorFactory keys_;
  PasteClock clock_;
  std::mutex mutex_;
};

// Binds the command bodies below to the process's clipboard and keyboard; at
// start-up, before the first command.
void install_text_insertion(platform::Clipboard& clipboard, platform::KeyInjectorFactory keys);

// The command bodies.
Result<void> paste(const std::string& text);
Result<void> clipboard_set(const std::string& text);

}  // namespace vernel::inject
