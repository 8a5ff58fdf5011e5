// The shell's components on GTK: single instance, deep links, opener, updater
// and process control.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>

#include "shell/components.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/page_script.h"

namespace shell {
namespace {

// Passes the arguments and working directory of a later launch (remote true) to the callback. The
// first process's own command line is not passed on.
class SingleInstance final : public Plugin, public gtk::GtkComponent {
 public:
  explicit SingleInstance(SecondLaunchFn fn) : fn_(std::move(fn)) {}
  std::string name() const override { return "single-instance"; }
  void on_command_line(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd,
                       bool remote) override {
    // The session bus makes the first process the owner of the application
    // id; a later launch hands its command line over and exits.
    if (remote && fn_) fn_(app, args, cwd);
  }

 private:
  SecondLaunchFn fn_;
};

// Keeps the links of the latest qualifying launch in current_ and sends them to every listener.
// The first launch's link waits for the Ready event, which start() fires after all setup runs, so
// listeners added during setup still receive it.
class DeepLink final : public Plugin, public DeepLinkService, public gtk::GtkComponent {
 public:
  explicit DeepLink(SchemeRegistrationFn fn) : register_(std::move(fn)) {}
  std::string name() const override { return "deep-link"; }

  vernel::Result<void> register_scheme(std::string_view scheme) override {
    // With no registration function, every scheme registration reports an error.
    if (!register_) return vernel::err("no scheme registration on this desktop");
    return register_(scheme);
  }
  void listen(DeepLinkListener listener) override { listeners_.push_back(std::move(listener)); }

  bool handle(std::string_view command, const Payload&, AppHandle&, Responder& r) override {
    if (command == "get_current") {
      // Answers JSON null until a link has arrived; afterwards, a one-element array holding the
      // latest link.
      r.resolve_json(current_.empty() ? "null" : Json(current_).dump());
      return true;
    }
    return false;
  }

  // A launch whose one argument is a link of a configured scheme: the first
  // launch's after setup, a later one's at once.
  void on_command_line(AppHandle& app, const std::vector<std::string>& args, const std::string&,
                       bool remote) override {
    if (args.size() != 2 || !is_our_link(app, args[1])) return;
    // Replaces the previous links rather than appending, so get_current reports only the most
    // recent link.
    current_ = {args[1]};
    if (remote) {
      deliver(app);
    } else {
      pending_first_launch_ = true;
    }
  }

  void on_event(AppHandle& app, RunEvent& ev) override {
    if (ev.kind == RunEventKind::Ready && pending_first_launch_) {
      // The flag is cleared before delivery, so a later Ready event does not send the same link
      // again.
      pending_first_launch_ = false;
      deliver(app);
    }
  }

 private:
  // The parsed scheme is lowercased, while the configured schemes are compared exactly as written.
  static bool is_our_link(AppHandle& app, const std::string& text) {
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    // Text that does not parse as an absolute URI is not treated as a link.
    if (!uri) return false;
    std::string scheme = g_uri_get_scheme(uri);
    g_uri_unref(uri);
    for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
    const auto& cfg = app.context().config.deep_link;
    // A configuration without desktop.schemes accepts no link.
    if (!cfg.contains("desktop") || !cfg["desktop"].contains("schemes")) return false;
    for (const auto& s : cfg["desktop"]["schemes"]) {
      if (s.is_string() && s.get<std::string>() == scheme) return true;
    }
    return false;
  }

  void deliver(AppHandle& app) {
    const std::string payload = Json(current_).dump();
    for (auto& l : listeners_) l(app, payload);
  }

  SchemeRegistrationFn register_;
  std::vector<DeepLinkListener> listeners_;
  std::vector<std::string> current_;
  bool pending_first_launch_ = false;
};

bool url_in_scope(const std::string& url, const std::vector<std::string>& scope) {
  for (const auto& pattern : scope) {
    std::string_view p(pattern);
    if (!p.empty() && p.back() == '*') {
      if (std::string_view(url).substr(0, p.size() - 1) == p.substr(0, p.size() - 1)) return true;
    } else if (url == pattern) {
      return true;
    }
  }
  return false;
}

class Opener final : public Plugin {
 public:
  explicit Opener(bool click_handler) : click_handler_(click_handler) {}
  std::string name() const override { return "opener"; }
  std::string init_script() const override { return click_handler_ ? gtk::opener_click_script() : std::string(); }
  bool handle(std::string_view command, const Payload& payload, AppHandle& app, Responder& r) override {
    if (command != "open_url") return false;
    // A raw binary payload, or one without a string "url", is rejected before the scope is
    // checked.
    if (payload.is_raw || !payload.json.is_object() || !payload.json.contains("url") ||
        !payload.json["url"].is_string()) {
      r.reject("invalid args `url` for command `open_url`: missing required key url");
      return true;
    }
    const std::string url = payload.json["url"].get<std::string>();
    // The scope comes from the shared capability, so the same patterns apply to every window.
    if (!url_in_scope(url, app.context().shared_capability.opener_scope)) {
      r.reject("Not allowed to open url " + url);
      return true;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      // GLib may report failure without setting an error, so a generic message covers that case.
      std::string msg = error ? error->message : "cannot open the URL";
      if (error) g_error_free(error);
      r.reject(msg);
      return true;
    }
    r.resolve_json("null");
    return true;
  }

 private:
  bool click_handler_;
};

// Overrides only name().
class Updater final : public Plugin {
 public:
  std::string name() const override { return "updater"; }
};

class Process final : public Plugin {
 public:
  std::string name() const override { return "process"; }
  bool handle(std::string_view command, const Payload& payload, AppHandle& app, Responder& r) override {
    if (command == "exit") {
      // A missing or non-integer "code" exits with status 0.
      int code = 0;
      if (!payload.is_raw && payload.json.is_object() && payload.json.contains("code") &&
          payload.json["code"].is_number_integer()) {
        code = payload.json["code"].get<int>();
      }
      // The page's call is settled before the process is told to exit, or is replaced.
      r.resolve_json("null");
      app.exit(code);
      return true;
    }
    if (command == "restart") {
      r.resolve_json("null");
      restart();
      return true;
    }
    return false;
  }

 private:
  // The child process re-executes the same binary through /proc/self/exe with the same arguments,
  // after a short delay. The parent exits at once with status 0, so the method never returns to
  // its caller.
  [[noreturn]] static void restart() {
    std::vector<std::string> args = process_args();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Flushing before the fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    // The new process must not find this one still owning the application id.
    if (::fork() == 0) {
      ::usleep(300 * 1000);
      ::execv("/proc/self/exe", argv.data());
      ::_exit(127);
    }
    ::_exit(0);
  }
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondLaunchFn fn) { return std::make_unique<SingleInstance>(std::move(fn)); }
std::unique_ptr<Plugin> deep_link_plugin(SchemeRegistrationFn fn) { return std::make_unique<DeepLink>(std::move(fn)); }
std::unique_ptr<Plugin> opener_plugin(bool page_click_handler) { return std::make_unique<Opener>(page_click_handler); }
std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<Updater>(); }
std::unique_ptr<Plugin> process_plugin() { return std::make_unique<Process>(); }

}  // namespace shell
