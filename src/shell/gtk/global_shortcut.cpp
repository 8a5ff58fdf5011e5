// The global hotkey on X11: a key grab on the root window, in every
// combination of the lock modifiers, with key repeat filtered out.
#include "shell/global_shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "lib/accelerator.h"
#include "shell/components.h"

namespace shell {
namespace {

// Set by record_error while a grab is in progress. X reports errors asynchronously, so the value
// is read only after XSync has forced them in.
int g_grab_error = 0;

// Returning 0 tells Xlib the error was handled, in place of the default handler, which ends the
// process.
int record_error(Display*, XErrorEvent* e) {
  g_grab_error = e->error_code;
  return 0;
}

// Caps Lock, Num Lock and both: a grab must not depend on them.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Keeps one Grab per registered shortcut and sees every X key event through a GDK filter on all
// windows. The filter maps key codes back to shortcuts and calls the handler with the press or
// release.
class X11GlobalShortcut final : public Plugin, public ShortcutRegistrar {
 public:
  explicit X11GlobalShortcut(ShortcutHandler handler) : handler_(std::move(handler)) {}
  ~X11GlobalShortcut() override {
    // The filter exists only if setup found an X11 display.
    if (filter_installed_) gdk_window_remove_filter(nullptr, filter, this);
  }

  std::string name() const override { return "global-shortcut"; }

  vernel::Result<void> setup(AppHandle& app) override {
    // Stored for the filter's handler calls, which need an AppHandle.
    app_ = &app;
    Display* dpy = display();
    if (!dpy) return {};  // not on X11: registrations will fail with their reason
    Bool supported = False;
    // Holding the key then yields one press and one release, not a stream.
    XkbSetDetectableAutoRepeat(dpy, True, &supported);
    gdk_window_add_filter(nullptr, filter, this);
    filter_installed_ = true;
    return {};
  }

  vernel::Result<void> register_shortcut(const Shortcut& s) override {
    Display* dpy = display();
    if (!dpy) return vernel::err("global shortcuts need an X11 display");
    // An empty name means the code name has no X keysym mapping.
    const std::string_view sym_name = app_lib::keysym_name(s.key);
    if (sym_name.empty()) return vernel::err("the key " + s.key + " has no X11 key symbol");
    const KeySym sym = XStringToKeysym(std::string(sym_name).c_str());
    if (sym == NoSymbol) return vernel::err("the key " + s.key + " has no X11 key symbol");
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0) return vernel::err("the key " + s.key + " is not on this keyboard");
    const unsigned mods = x_modifiers(s.modifiers);
    // Duplicates are detected by X key code and modifiers, so two Shortcut keys that resolve to
    // the same key code count as the same grab.
    for (const auto& g : grabs_) {
      if (g.code == code && g.mods == mods) return vernel::err("the shortcut is already registered");
    }

    ::Window root = DefaultRootWindow(dpy);
    // Syncing first keeps errors from earlier requests from being charged to this grab.
    XSync(dpy, False);
    g_grab_error = 0;
    auto* old = XSetErrorHandler(record_error);
    // Grabs four variants per shortcut, one for each lock combination, so Ctrl+KeyA still fires
    // with Num Lock on.
    for (unsigned lock : kLockVariants) XGrabKey(dpy, code, mods | lock, root, False, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    // record_error keeps only the last error, and any non-zero value means at least one variant
    // failed.
    const int error = g_grab_error;
    XSetErrorHandler(old);
    if (error != 0) {
      // Release whatever part of the grab did succeed.
      XSetErrorHandler(record_error);
      for (unsigned lock : kLockVariants) XUngrabKey(dpy, code, mods | lock, root);
      XSync(dpy, False);
      XSetErrorHandler(old);
      // BadAccess means another client already holds this combination.
      if (error == BadAccess) return vernel::err("the key combination is already taken by another application");
      char text[256] = {0};
      XGetErrorText(dpy, error, text, sizeof text);
      return vernel::err(std::string("the key grab failed: ") + text);
    }
    grabs_.push_back({s, code, mods, false});
    return {};
  }

  vernel::Result<void> unregister_shortcut(const Shortcut& s) override {
    Display* dpy = display();
    if (!dpy) return vernel::err("global shortcuts need an X11 display");
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
      if (it->shortcut == s) {
        ::Window root = DefaultRootWindow(dpy);
        // Ungrabs the same four lock variants that register_shortcut grabbed.
        for (unsigned lock : kLockVariants) XUngrabKey(dpy, it->code, it->mods | lock, root);
        XSync(dpy, False);
        grabs_.erase(it);
        return {};
      }
    }
    return vernel::err("the shortcut is not registered");
  }

 private:
  struct Grab {
    Shortcut shortcut;
    KeyCode code;
    unsigned mods;
    // True between a matched press and its release. This drops any further press while the key is
    // down and ignores a release whose press was not seen.
    bool down;
  };

  static Display* display() {
    GdkDisplay* d = gdk_display_get_default();
    // On a non-X11 GDK display, this returns null and every registration fails.
    if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(d);
  }

  static unsigned x_modifiers(std::uint32_t m) {
    unsigned x = 0;
    if (m & modifier::Shift) x |= ShiftMask;
    if (m & modifier::Ctrl) x |= ControlMask;
    // Alt maps to Mod1 and Super to Mod4, so grabs use these X modifier bits.
    if (m & modifier::Alt) x |= Mod1Mask;
    if (m & modifier::Super) x |= Mod4Mask;
    return x;
  }

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* me = static_cast<X11GlobalShortcut*>(self);
    auto* ev = static_cast<XEvent*>(xevent);
    if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    // Drops Caps Lock, Num Lock and any bit outside the four used modifiers, so the state can be
    // compared with g.mods exactly.
    const unsigned state = ev->xkey.state & ~(LockMask | Mod2Mask) & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (auto& g : me->grabs_) {
      if (g.code != ev->xkey.keycode) continue;
      if (ev->type == KeyPress) {
        if (state != g.mods || g.down) continue;
        g.down = true;
        if (me->handler_ && me->app_) me->handler_(*me->app_, g.shortcut, ShortcutState::Pressed);
      } else {
        if (!g.down) continue;
        g.down = false;
        if (me->handler_ && me->app_) me->handler_(*me->app_, g.shortcut, ShortcutState::Released);
      }
      // A handled event is removed, so GDK does not also deliver it to a window.
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  ShortcutHandler handler_;
  AppHandle* app_ = nullptr;
  bool filter_installed_ = false;
  std::vector<Grab> grabs_;
};

}  // namespace

std::unique_ptr<Plugin> global_shortcut_plugin(ShortcutHandler handler) {
  return std::make_unique<X11GlobalShortcut>(std::move(handler));
}

}  // namespace shell
