// Other X clients for the clipboard and paste tests: a focused window that
// pastes on Ctrl+V, and a program that keeps taking the clipboard.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace inject_test {

struct SeenKey {
  bool press;
  KeyCode code;
  unsigned int state;
  bool is_v;        // gives "v" in some layout group
  bool is_control;
};

// A mapped window with the keyboard focus. On Ctrl+V it asks for the
// CLIPBOARD as UTF8_STRING and keeps what it gets, large texts included.
class PasteWindow {
 public:
  static std::unique_ptr<PasteWindow> open();
  ~PasteWindow();

  // Waits until `count` pastes have arrived or the time is up.
  std::vector<std::string> wait_for_pastes(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<SeenKey> keys();
  // Waits until `count` key events have arrived or the time is up.
  std::vector<SeenKey> wait_for_keys(std::size_t count, std::chrono::milliseconds timeout);
  // Asks for the clipboard as on Ctrl+V, without the keys.
  void request_paste();

 private:
  PasteWindow() = default;
  void run();
  void handle(XEvent& ev);
  void convert(Time time);
  void take_property();

  Display* dpy_ = nullptr;
  Window win_ = 0;
  Atom clipboard_ = 0, utf8_ = 0, incr_ = 0, property_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> request_{false};

  bool incremental_ = false;  // thread only
  std::string partial_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> pastes_;
  std::vector<SeenKey> keys_;
};

// Owns the CLIPBOARD with its own text and takes it back the moment anyone
// else takes it.
class ClipboardThief {
 public:
  explicit ClipboardThief(std::string text);
  ~ClipboardThief();
  bool owns();

 private:
  void run();

  std::string text_;
  Display* dpy_ = nullptr;
  Window win_ = 0;
  Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Whether any Control, Shift or Alt key is down on the server.
bool any_modifier_down(Display* d);

}  // namespace inject_test
