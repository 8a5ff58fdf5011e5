/*
 * Implements the two helper X clients and the modifier check used by the clipboard and paste
 * tests. Each PasteWindow and ClipboardThief opens its own Display connection. A background thread
 * drains events and polls the socket in short sleeps until an atomic stop flag is set, and each
 * destructor sets the flag and joins before destroying the window. PasteWindow's thread records
 * key events and finished pastes in vectors guarded by a mutex, and waiters block on the condition
 * variable until enough have arrived. ClipboardThief answers UTF8_STRING and TARGETS requests with
 * its text and takes ownership back whenever it loses it.
 */
#include "x11_peers.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>

namespace inject_test {
namespace {

using Clock = std::chrono::steady_clock;

void poll_display(Display* d, int ms) {
  // Sleeps up to ms milliseconds or until the connection has data. The result is ignored because
  // every caller rechecks for events afterwards.
  pollfd fd{ConnectionNumber(d), POLLIN, 0};
  (void)poll(&fd, 1, ms);
}

// True if the key's level-0 symbol in any of its layout groups is wanted. The keyboard map is
// fetched again on every call, so layout changes made during a test are seen.
bool key_gives(Display* d, KeyCode code, KeySym wanted) {
  XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (!xkb) return false;
  bool found = false;
  for (int group = 0; group < XkbKeyNumGroups(xkb, code) && !found; ++group) {
    found = XkbKeySymEntry(xkb, code, 0, group) == wanted;
  }
  XkbFreeKeyboard(xkb, 0, True);
  return found;
}

}  // namespace

std::unique_ptr<PasteWindow> PasteWindow::open() {
  std::unique_ptr<PasteWindow> w(new PasteWindow);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  w->dpy_ = d;
  // A plain 320x200 window. The selected events cover key presses and releases, property changes
  // for incremental transfers, and MapNotify through StructureNotifyMask.
  w->win_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 200, 0, 0, 0xffffff);
  XSelectInput(d, w->win_, KeyPressMask | KeyReleaseMask | PropertyChangeMask | StructureNotifyMask);
  w->clipboard_ = XInternAtom(d, "CLIPBOARD", False);
  w->utf8_ = XInternAtom(d, "UTF8_STRING", False);
  w->incr_ = XInternAtom(d, "INCR", False);
  // The property that selection owners write their reply into for this window.
  w->property_ = XInternAtom(d, "PASTE_WINDOW_CLIPBOARD", False);
  XMapRaised(d, w->win_);

  // Waits up to 3 s for MapNotify, because focus can only be set on a viewable window. open gives
  // null on timeout.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  XEvent ev;
  bool mapped = false;
  while (!mapped && Clock::now() < deadline) {
    if (XCheckTypedWindowEvent(d, w->win_, MapNotify, &ev)) {
      mapped = true;
    } else {
      poll_display(d, 20);
    }
  }
  if (!mapped) return nullptr;
  XSetInputFocus(d, w->win_, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // The focus is read back after XSync. If it is elsewhere, open fails so that tests never send
  // keys to another window.
  if (focus != w->win_) return nullptr;
  // The thread starts only after all setup on the connection is done. It captures a raw pointer,
  // which stays valid because the destructor joins the thread first.
  w->thread_ = std::thread([p = w.get()] { p->run(); });
  return w;
}

PasteWindow::~PasteWindow() {
  // Stopping and joining come first, so the thread no longer uses dpy_ when the window and
  // connection are closed.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (dpy_) {
    if (win_) XDestroyWindow(dpy_, win_);
    XCloseDisplay(dpy_);
  }
}

std::vector<std::string> PasteWindow::wait_for_pastes(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Returns whatever has arrived once the predicate holds or the time runs out. A timeout is not
  // an error, and callers check sizes or contents themselves.
  changed_.wait_for(lock, timeout, [&] { return pastes_.size() >= count; });
  return pastes_;
}

std::vector<SeenKey> PasteWindow::keys() {
  // A copy taken under the lock, without waiting.
  std::lock_guard lock(mutex_);
  return keys_;
}

std::vector<SeenKey> PasteWindow::wait_for_keys(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return keys_.size() >= count; });
  return keys_;
}

// Only sets a flag. The event thread issues the conversion, so X calls on this connection stay on
// that thread.
void PasteWindow::request_paste() { request_ = true; }

void PasteWindow::run() {
  while (!stop_) {
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      handle(ev);
    }
    // exchange clears the flag, so each request_paste gives exactly one conversion.
    if (request_.exchange(false)) convert(CurrentTime);
    XFlush(dpy_);
    poll_display(dpy_, 10);
  }
}

void PasteWindow::handle(XEvent& ev) {
  switch (ev.type) {
    case KeyPress:
    case KeyRelease: {
      const KeyCode code = static_cast<KeyCode>(ev.xkey.keycode);
      // is_v and is_control come from the symbols the key can give in any group, not only the
      // current one. So V still counts while the ru group is active.
      SeenKey seen{ev.type == KeyPress, code, ev.xkey.state, key_gives(dpy_, code, XK_v),
                   key_gives(dpy_, code, XK_Control_L) || key_gives(dpy_, code, XK_Control_R)};
      {
        std::lock_guard lock(mutex_);
        keys_.push_back(seen);
        changed_.notify_all();
      }
      // Only a V press with Control in its state starts a paste, and it uses the event's own
      // timestamp for the request.
      if (seen.press && seen.is_v && (seen.state & ControlMask)) convert(ev.xkey.time);
      break;
    }
    case SelectionNotify:
      // A refused or ownerless conversion is recorded as "<refused>", so waiters see that the
      // attempt ended.
      if (ev.xselection.property == None) {
        std::lock_guard lock(mutex_);
        pastes_.push_back("<refused>");
        changed_.notify_all();
      } else {
        take_property();
      }
      break;
    case PropertyNotify:
      // During an incremental transfer, each new value the owner writes is one chunk.
      // take_property deletes the property as it reads it, which lets the owner write the next
      // chunk.
      if (incremental_ && ev.xproperty.atom == property_ && ev.xproperty.state == PropertyNewValue) take_property();
      break;
    default:
      break;
  }
}

void PasteWindow::convert(Time time) {
  XConvertSelection(dpy_, clipboard_, utf8_, property_, win_, time);
}

void PasteWindow::take_property() {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Reads up to 1<<28 longs in one request and deletes the property. If the request fails, nothing
  // is recorded.
  if (XGetWindowProperty(dpy_, win_, property_, 0, 1L << 28, True, AnyPropertyType, &type, &format, &items, &after,
                         &data) != Success) {
    return;
  }
  std::string bytes;
  // Only 8-bit data is kept. Any other format leaves the bytes empty.
  if (data && format == 8) bytes.assign(reinterpret_cast<const char*>(data), items);
  if (data) XFree(data);

  std::optional<std::string> done;
  // An INCR reply starts an incremental transfer. Chunks then arrive through PropertyNotify, and
  // an empty chunk ends the transfer, turning the accumulated text into one paste.
  if (type == incr_) {
    incremental_ = true;
    partial_.clear();
  } else if (incremental_) {
    if (bytes.empty()) {
      incremental_ = false;
      done = std::move(partial_);
    } else {
      partial_ += bytes;
    }
  } else {
    // A single-shot reply counts as one paste. Any type other than UTF8_STRING is recorded as
    // "<not utf-8>".
    done = type == utf8_ ? std::move(bytes) : "<not utf-8>";
  }
  if (done) {
    std::lock_guard lock(mutex_);
    pastes_.push_back(std::move(*done));
    changed_.notify_all();
  }
}

ClipboardThief::ClipboardThief(std::string text) : text_(std::move(text)) {
  dpy_ = XOpenDisplay(nullptr);
  if (!dpy_) return;
  // A 1x1 unmapped window that exists only to own the selection.
  win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
  utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
  targets_ = XInternAtom(dpy_, "TARGETS", False);
  // Ownership is taken and synced in the constructor before the thread starts, so owns() can be
  // checked as soon as construction returns.
  XSetSelectionOwner(dpy_, clipboard_, win_, CurrentTime);
  XSync(dpy_, False);
  thread_ = std::thread([this] { run(); });
}

ClipboardThief::~ClipboardThief() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (dpy_) {
    XDestroyWindow(dpy_, win_);
    XCloseDisplay(dpy_);
  }
}

bool ClipboardThief::owns() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  // Uses a separate connection so the query does not touch dpy_, which the thread is using.
  const bool mine = XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False)) == win_;
  XCloseDisplay(d);
  return mine;
}

void ClipboardThief::run() {
  while (!stop_) {
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == SelectionClear) {
        // Takes CLIPBOARD back on every SelectionClear, so another owner keeps it only until this
        // event is handled.
        XSetSelectionOwner(dpy_, clipboard_, win_, CurrentTime);
        XFlush(dpy_);
      } else if (ev.type == SelectionRequest) {
        const XSelectionRequestEvent& req = ev.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        // Stays None for any target other than UTF8_STRING and TARGETS, which tells the requestor
        // the conversion was refused.
        reply.xselection.property = None;
        if (req.target == utf8_) {
          XChangeProperty(dpy_, req.requestor, req.property, utf8_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
          reply.xselection.property = req.property;
        } else if (req.target == targets_) {
          // Xlib expects format-32 property data as an array of long, one entry per atom.
          long list[] = {static_cast<long>(targets_), static_cast<long>(utf8_)};
          XChangeProperty(dpy_, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(list), 2);
          reply.xselection.property = req.property;
        }
        XSendEvent(dpy_, req.requestor, False, NoEventMask, &reply);
        XFlush(dpy_);
      }
    }
    poll_display(dpy_, 5);
  }
}

bool any_modifier_down(Display* d) {
  // XQueryKeymap fills a 256-bit map with one bit per keycode. For example, keycode 50 is bit 2 of
  // byte 6.
  char keys[32] = {};
  XQueryKeymap(d, keys);
  for (KeySym sym : {XK_Control_L, XK_Control_R, XK_Shift_L, XK_Shift_R, XK_Alt_L, XK_Alt_R}) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    // XKeysymToKeycode gives 0 for a symbol with no key, and such symbols are skipped.
    if (code && ((keys[code / 8] >> (code % 8)) & 1)) return true;
  }
  return false;
}

}  // namespace inject_test
