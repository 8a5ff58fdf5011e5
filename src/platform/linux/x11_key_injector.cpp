#include "platform/linux/x11_key_injector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/x11_errors.h"

namespace vernel::platform::x11 {
namespace {

const std::string REFUSED = "simulating input failed: (";

bool key_down(const char keys[32], KeyCode code) { return (keys[code / 8] >> (code % 8)) & 1; }

}  // namespace

class X11KeyInjector final : public KeyInjector {
 public:
  static Result<std::unique_ptr<KeyInjector>> create();
  ~X11KeyInjector() override;
  X11KeyInjector(const X11KeyInjector&) = delete;
  X11KeyInjector& operator=(const X11KeyInjector&) = delete;

  Result<void> send(Key key, KeyAction action) override;

 private:
  explicit X11KeyInjector(Display* display);
  Result<void> fake(KeyCode code, bool down);
  Result<void> flush();
  std::vector<KeyCode> codes_of(Key key);
  Result<KeyCode> v_key();

  Display* dpy_;
  std::vector<KeyCode> pressed_;  // pressed here and not yet released
};

Result<std::unique_ptr<KeyInjector>> X11KeyInjector::create() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return err("cannot open the X display");
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(d);
    return err("the X server has no XTest extension");
  }
  watch_errors(d);
  return std::unique_ptr<KeyInjector>(new X11KeyInjector(d));
}

X11KeyInjector::X11KeyInjector(Display* display) : dpy_(display) {}

X11KeyInjector::~X11KeyInjector() {
  for (auto it = pressed_.rbegin(); it != pressed_.rend(); ++it) XTestFakeKeyEvent(dpy_, *it, False, CurrentTime);
  XSync(dpy_, False);
  unwatch_errors(dpy_);
  XCloseDisplay(dpy_);
}

std::vector<KeyCode> X11KeyInjector::codes_of(Key key) {
  KeySym syms[2] = {NoSymbol, NoSymbol};
  switch (key) {
    case Key::Control: syms[0] = XK_Control_L, syms[1] = XK_Control_R; break;
    case Key::Shift: syms[0] = XK_Shift_L, syms[1] = XK_Shift_R; break;
    case Key::Alt: syms[0] = XK_Alt_L, syms[1] = XK_Alt_R; break;
    case Key::V: break;
  }
  std::vector<KeyCode> codes;
  for (KeySym sym : syms) {
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
    if (code != 0 && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  return codes;
}

// The key that gives "v" in some layout group, the active group first, so
// that Ctrl+V reaches the program also while a layout without Latin letters
// is active; with no such group, the key at the place of V.
Result<KeyCode> X11KeyInjector::v_key() {
  XkbDescPtr xkb = XkbGetMap(dpy_, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (!xkb) return err("cannot read the keyboard map");
  XkbStateRec state{};
  XkbGetState(dpy_, XkbUseCoreKbd, &state);
  KeyCode found = 0;
  int found_rank = 0;  // 2: in the active group, 1: in another one
  for (int code = xkb->min_key_code; code <= xkb->max_key_code && found_rank < 2; ++code) {
    const int groups = XkbKeyNumGroups(xkb, code);
    for (int group = 0; group < groups; ++group) {
      if (XkbKeySymEntry(xkb, code, 0, group) != XK_v) continue;
      const int rank = group == state.group ? 2 : 1;
      if (rank > found_rank) found = static_cast<KeyCode>(code), found_rank = rank;
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
  if (found) return found;

  if (XkbDescPtr names = XkbGetKeyboard(dpy_, XkbKeyNamesMask, XkbUseCoreKbd)) {
    for (int code = names->min_key_code; code <= names->max_key_code && !found; ++code) {
      if (names->names && std::string(names->names->keys[code].name, XkbKeyNameLength).rfind("AB04", 0) == 0) {
        found = static_cast<KeyCode>(code);
      }
    }
    XkbFreeKeyboard(names, 0, True);
  }
  if (found) return found;
  return err("no key gives V in any keyboard layout");
}

Result<void> X11KeyInjector::fake(KeyCode code, bool down) {
  if (!XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime)) return err(REFUSED + "the X server refused the key event)");
  if (down) {
    pressed_.push_back(code);
  } else {
    std::erase(pressed_, code);
  }
  return {};
}

Result<void> X11KeyInjector::flush() {
  XSync(dpy_, False);
  if (const int code = take_error(dpy_); code != 0) {
    return err(REFUSED + "X error " + std::to_string(code) + ")");
  }
  return {};
}

Result<void> X11KeyInjector::send(Key key, KeyAction action) {
  std::vector<KeyCode> codes;
  if (key == Key::V) {
    auto v = v_key();
    if (!v) return std::move(v).take_error();
    codes.push_back(*v);
  } else {
    codes = codes_of(key);
  }
  if (codes.empty()) return err("no key for it in the keyboard map");

  if (action == KeyAction::Release) {
    // Every key of the kind that is down, whoever pressed it.
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    for (KeyCode code : codes) {
      const bool ours = std::find(pressed_.begin(), pressed_.end(), code) != pressed_.end();
      if (ours || key_down(keys, code)) {
        if (auto r = fake(code, false); !r) return r;
      }
    }
    return flush();
  }
  if (auto r = fake(codes[0], true); !r) return r;
  if (action == KeyAction::Click) {
    if (auto r = fake(codes[0], false); !r) return r;
  }
  return flush();
}

}  // namespace vernel::platform::x11

namespace vernel::platform {

Result<std::unique_ptr<KeyInjector>> create_xtest_key_injector() { return x11::X11KeyInjector::create(); }

}  // namespace vernel::platform
