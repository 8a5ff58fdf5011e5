#include "platform/linux/x11_errors.h"

#include <mutex>
#include <unordered_map>

namespace vernel::platform::x11 {
namespace {

std::mutex watched_mutex;
std::unordered_map<Display*, int> watched;  // display -> first error code
XErrorHandler previous = nullptr;

int on_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(watched_mutex);
    if (auto it = watched.find(display); it != watched.end()) {
      if (it->second == 0) it->second = event->error_code;
      return 0;
    }
  }
  return previous ? previous(display, event) : 0;
}

}  // namespace

void watch_errors(Display* display) {
  static std::once_flag installed;
  std::call_once(installed, [] { previous = XSetErrorHandler(on_error); });
  std::lock_guard lock(watched_mutex);
  watched[display] = 0;
}

void unwatch_errors(Display* display) {
  std::lock_guard lock(watched_mutex);
  watched.erase(display);
}

int take_error(Display* display) {
  std::lock_guard lock(watched_mutex);
  auto it = watched.find(display);
  if (it == watched.end()) return 0;
  const int code = it->second;
  it->second = 0;
  return code;
}

}  // namespace vernel::platform::x11
