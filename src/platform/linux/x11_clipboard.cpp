#include "platform/linux/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <thread>
#include <vector>

#include "platform/linux/x11_errors.h"

namespace vernel::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto OWNER_ANSWER_TIMEOUT = 2s;
constexpr auto TIMESTAMP_TIMEOUT = 1s;
// A reader that stops taking the chunks of a large text is given up.
constexpr auto TRANSFER_IDLE_TIMEOUT = 10s;
// How long a read waits for the clipboard's owner before calling it busy.
constexpr auto CONVERT_TIMEOUT = 300ms;
constexpr auto CHUNK_TIMEOUT = 1s;
constexpr std::size_t MAX_CHUNK = 256 * 1024;

const char* const HELD_BY_OTHER = "The native clipboard is not accessible due to being held by another party.";
const std::string UNKNOWN = "Unknown error while interacting with the clipboard: ";

struct Atoms {
  Atom clipboard, targets, timestamp, utf8, text_plain, incr, stamp, read_into;

  explicit Atoms(Display* d) {
    char* names[] = {const_cast<char*>("CLIPBOARD"),        const_cast<char*>("TARGETS"),
                     const_cast<char*>("TIMESTAMP"),        const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("text/plain;charset=utf-8"), const_cast<char*>("INCR"),
                     const_cast<char*>("VERNEL_TIMESTAMP"), const_cast<char*>("VERNEL_CLIPBOARD")};
    Atom atoms[8];
    XInternAtoms(d, names, 8, False, atoms);
    clipboard = atoms[0];
    targets = atoms[1];
    timestamp = atoms[2];
    utf8 = atoms[3];
    text_plain = atoms[4];
    incr = atoms[5];
    stamp = atoms[6];
    read_into = atoms[7];
  }
};

// X server times wrap around after 49 days.
bool earlier(Time a, Time b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a - b)) < 0; }

int poll_ms(Clock::duration left) {
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

Result<Display*> open_display() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return err(UNKNOWN + "cannot open the X display");
  watch_errors(d);
  return d;
}

void close_display(Display* d) {
  XSync(d, False);
  unwatch_errors(d);
  XCloseDisplay(d);
}

Window hidden_window(Display* d) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, w, PropertyChangeMask);
  return w;
}

}  // namespace

// Owns the selection and serves it, on a thread of its own.
class X11Clipboard::Owner {
 public:
  static Result<std::unique_ptr<Owner>> start() {
    auto d = open_display();
    if (!d) return std::move(d).take_error();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      close_display(*d);
      return err(UNKNOWN + "cannot create a pipe");
    }
    std::unique_ptr<Owner> owner(new Owner(*d, fds[0], fds[1]));
    owner->thread_ = std::thread([o = owner.get()] { o->run(); });
    return owner;
  }

  ~Owner() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
    for (auto& r : queue_) r->done.set_value(err(UNKNOWN + "the clipboard is shutting down"));
    if (setting_) setting_->done.set_value(err(UNKNOWN + "the clipboard is shutting down"));
    XDestroyWindow(dpy_, win_);
    close_display(dpy_);
    close(wake_read_);
    close(wake_write_);
  }

  Result<void> set(std::string_view text) {
    auto request = std::make_shared<Request>();
    request->text = std::string(text);
    auto done = request->done.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(request);
    }
    wake();
    if (done.wait_for(OWNER_ANSWER_TIMEOUT) != std::future_status::ready) {
      return err(UNKNOWN + "the clipboard's owner did not answer");
    }
    return done.get();
  }

 private:
  struct Request {
    std::string text;
    std::promise<Result<void>> done;
  };
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    std::size_t offset;
    Clock::time_point last;
  };

  Owner(Display* d, int wake_read, int wake_write)
      : dpy_(d), win_(hidden_window(d)), atoms_(d), wake_read_(wake_read), wake_write_(wake_write) {
    const auto max_request = static_cast<std::size_t>(XMaxRequestSize(d)) * 4;
    chunk_ = std::min(MAX_CHUNK, max_request - 256);
  }

  void wake() {
    const char b = 1;
    (void)!write(wake_write_, &b, 1);
  }

  void run() {
    const int xfd = ConnectionNumber(dpy_);
    for (;;) {
      while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        handle(ev);
      }
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      if (!setting_) begin_next_set();
      expire(Clock::now());
      XFlush(dpy_);
      if (XEventsQueued(dpy_, QueuedAlready) > 0) continue;

      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
      const int timeout = (setting_ || !transfers_.empty()) ? 100 : -1;
      (void)poll(fds, 2, timeout);
      if (fds[1].revents & POLLIN) {
        char buf[64];
        while (read(wake_read_, buf, sizeof buf) > 0) {
        }
      }
    }
  }

  void handle(const XEvent& ev) {
    switch (ev.type) {
      case SelectionRequest:
        answer(ev.xselectionrequest);
        break;
      case SelectionClear:
        if (ev.xselectionclear.window == win_ && ev.xselectionclear.selection == atoms_.clipboard &&
            !earlier(ev.xselectionclear.time, since_)) {
          text_.reset();
        }
        break;
      case PropertyNotify:
        if (ev.xproperty.window == win_) {
          if (ev.xproperty.atom == atoms_.stamp && ev.xproperty.state == PropertyNewValue && setting_) {
            finish_set(ev.xproperty.time);
          }
        } else if (ev.xproperty.state == PropertyDelete) {
          send_next_chunk(ev.xproperty.window, ev.xproperty.atom);
        }
        break;
      default:
        break;
    }
  }

  // Taking the selection needs a real server time, which a change to a
  // property of our own window brings back.
  void begin_next_set() {
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      setting_ = std::move(queue_.front());
      queue_.pop_front();
    }
    XChangeProperty(dpy_, win_, atoms_.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    setting_deadline_ = Clock::now() + TIMESTAMP_TIMEOUT;
  }

  void finish_set(Time time) {
    XSetSelectionOwner(dpy_, atoms_.clipboard, win_, time);
    Result<void> result;
    if (XGetSelectionOwner(dpy_, atoms_.clipboard) == win_) {
      text_ = std::make_shared<const std::string>(std::move(setting_->text));
      since_ = time;
    } else {
      result = err(HELD_BY_OTHER);
    }
    setting_->done.set_value(std::move(result));
    setting_.reset();
  }

  void answer(const XSelectionRequestEvent& req) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = req.display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    // Clients of old conventions name no property.
    const Atom property = req.property != None ? req.property : req.target;
    reply.property = serve(req, property) ? property : None;
    XEvent event{};
    event.xselection = reply;
    XSendEvent(dpy_, req.requestor, False, NoEventMask, &event);
  }

  bool serve(const XSelectionRequestEvent& req, Atom property) {
    if (req.selection != atoms_.clipboard || !text_) return false;
    if (req.time != CurrentTime && earlier(req.time, since_)) return false;
    if (req.target == atoms_.targets) {
      long list[] = {static_cast<long>(atoms_.targets), static_cast<long>(atoms_.timestamp),
                     static_cast<long>(atoms_.utf8), static_cast<long>(atoms_.text_plain)};
      XChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), 4);
      return true;
    }
    if (req.target == atoms_.timestamp) {
      long time = static_cast<long>(since_);
      XChangeProperty(dpy_, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&time), 1);
      return true;
    }
    if (req.target != atoms_.utf8 && req.target != atoms_.text_plain) return false;

    if (text_->size() <= chunk_) {
      XChangeProperty(dpy_, req.requestor, property, req.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_->data()), static_cast<int>(text_->size()));
      return true;
    }
    // Too large for one request: the reader deletes the property each time it
    // has taken a chunk, and a chunk of length zero ends the text.
    XSelectInput(dpy_, req.requestor, PropertyChangeMask);
    long size = static_cast<long>(text_->size());
    XChangeProperty(dpy_, req.requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == req.requestor && t.property == property; });
    transfers_.push_back(Transfer{req.requestor, property, req.target, text_, 0, Clock::now()});
    return true;
  }

  void send_next_chunk(Window requestor, Atom property) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(),
                           [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    if (it == transfers_.end()) return;
    const std::size_t n = std::min(chunk_, it->data->size() - it->offset);
    XChangeProperty(dpy_, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->offset), static_cast<int>(n));
    it->offset += n;
    it->last = Clock::now();
    if (n == 0) end_transfer(it);
  }

  void end_transfer(std::vector<Transfer>::iterator it) {
    const Window requestor = it->requestor;
    transfers_.erase(it);
    const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                  [&](const Transfer& t) { return t.requestor == requestor; });
    if (!more) XSelectInput(dpy_, requestor, NoEventMask);
  }

  void expire(Clock::time_point now) {
    if (setting_ && now >= setting_deadline_) {
      setting_->done.set_value(err(UNKNOWN + "the X server sent no time to take the clipboard with"));
      setting_.reset();
    }
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      if (now - it->last < TRANSFER_IDLE_TIMEOUT) {
        ++it;
        continue;
      }
      const auto at = it - transfers_.begin();
      end_transfer(it);
      it = transfers_.begin() + at;
    }
  }

  Display* dpy_;
  Window win_;
  Atoms atoms_;
  std::size_t chunk_;
  int wake_read_;
  int wake_write_;

  std::mutex mutex_;
  std::deque<std::shared_ptr<Request>> queue_;
  bool stopping_ = false;
  std::thread thread_;

  // The owner thread's alone.
  std::shared_ptr<Request> setting_;
  Clock::time_point setting_deadline_;
  std::shared_ptr<const std::string> text_;
  Time since_ = CurrentTime;
  std::vector<Transfer> transfers_;
};

// Asks the selection's owner for the text, as any other program would.
class X11Clipboard::Reader {
 public:
  static Result<std::unique_ptr<Reader>> open() {
    auto d = open_display();
    if (!d) return std::move(d).take_error();
    return std::unique_ptr<Reader>(new Reader(*d));
  }

  ~Reader() {
    XDestroyWindow(dpy_, win_);
    close_display(dpy_);
  }

  Result<std::string> read() {
    // Answers to earlier reads that ran out of time.
    XSync(dpy_, False);
    XEvent ev;
    while (XCheckTypedWindowEvent(dpy_, win_, SelectionNotify, &ev)) {
    }
    while (XCheckTypedWindowEvent(dpy_, win_, PropertyNotify, &ev)) {
    }
    XDeleteProperty(dpy_, win_, atoms_.read_into);
    XConvertSelection(dpy_, atoms_.clipboard, atoms_.utf8, atoms_.read_into, win_, CurrentTime);

    const bool answered = wait_event(SelectionNotify, ev, Clock::now() + CONVERT_TIMEOUT,
                                     [&](const XEvent& e) { return e.xselection.selection == atoms_.clipboard; });
    if (!answered) return err("clipboard busy: its owner did not answer");
    if (ev.xselection.property == None) return err("no text on the clipboard");
    // What changed on the property so far came before the answer.
    while (XCheckTypedWindowEvent(dpy_, win_, PropertyNotify, &ev)) {
    }

    auto first = take_property();
    if (!first) return std::move(first).take_error();
    std::string text;
    if (first->type == atoms_.incr) {
      auto rest = take_chunks();
      if (!rest) return std::move(rest).take_error();
      text = std::move(*rest);
    } else if (first->type == atoms_.utf8) {
      text = std::move(first->bytes);
    } else {
      return err("no UTF-8 text on the clipboard");
    }
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
  }

 private:
  struct Property {
    Atom type;
    std::string bytes;
  };

  explicit Reader(Display* d) : dpy_(d), win_(hidden_window(d)), atoms_(d) {}

  template <typename Pred>
  bool wait_event(int type, XEvent& ev, Clock::time_point deadline, Pred wanted) {
    for (;;) {
      while (XCheckTypedWindowEvent(dpy_, win_, type, &ev)) {
        if (wanted(ev)) return true;
      }
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
      (void)poll(&fd, 1, poll_ms(left));
    }
  }

  Result<Property> take_property() {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(dpy_, win_, atoms_.read_into, 0, 1L << 28, True, AnyPropertyType, &type,
                                          &format, &items, &after, &data);
    if (status != Success) return err("cannot read the clipboard's text");
    Property p{type, {}};
    if (data && format == 8) p.bytes.assign(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return p;
  }

  Result<std::string> take_chunks() {
    std::string text;
    for (;;) {
      XEvent ev;
      const bool arrived = wait_event(PropertyNotify, ev, Clock::now() + CHUNK_TIMEOUT, [&](const XEvent& e) {
        return e.xproperty.atom == atoms_.read_into && e.xproperty.state == PropertyNewValue;
      });
      if (!arrived) return err("clipboard busy: its owner stopped sending the text");
      auto chunk = take_property();
      if (!chunk) return std::move(chunk).take_error();
      if (chunk->bytes.empty()) return text;
      text += chunk->bytes;
    }
  }

  Display* dpy_;
  Window win_;
  Atoms atoms_;
};

X11Clipboard::X11Clipboard() = default;
X11Clipboard::~X11Clipboard() { stop(); }

void X11Clipboard::stop() {
  {
    std::lock_guard lock(owner_mutex_);
    owner_.reset();
  }
  std::lock_guard lock(reader_mutex_);
  reader_.reset();
}

Result<void> X11Clipboard::set_text(std::string_view text) {
  std::lock_guard lock(owner_mutex_);
  if (!owner_) {
    auto started = Owner::start();
    if (!started) return std::move(started).take_error();
    owner_ = std::move(*started);
  }
  return owner_->set(text);
}

Result<std::string> X11Clipboard::read_text() {
  std::lock_guard lock(reader_mutex_);
  if (!reader_) {
    auto opened = Reader::open();
    if (!opened) return std::move(opened).take_error();
    reader_ = std::move(*opened);
  }
  return reader_->read();
}

}  // namespace vernel::platform::x11

namespace vernel::platform {
namespace {

x11::X11Clipboard& process_clipboard() {
  static x11::X11Clipboard clipboard;
  return clipboard;
}

}  // namespace

Clipboard& x11_system_clipboard() { return process_clipboard(); }

void stop_x11_system_clipboard() { process_clipboard().stop(); }

}  // namespace vernel::platform
