/*
 * Runs the shell on GTK and WebKitGTK, with a GtkApplication owning the application id and the
 * command line. The first local command line, or an activation, calls start(). start() builds the
 * WebKit context, serves the custom scheme from the asset provider, creates the configured
 * windows, runs each plugin's setup and the program's setup, then fires Ready. Page calls arrive
 * in handle_message. It checks the window token and the page URI, then routes "plugin:" commands
 * to the shell and other commands to the program's invoke handler. Events for pages reach the
 * windows through run_on_main.
 */
#include "shell/gtk/gtk_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "shell/gtk/page_script.h"

namespace shell::gtk {
namespace {

// Settles a page call through WebKit's reply object. The reply text starts
// with "1" (resolve) or "0" (reject), then the JSON value.
class ScriptReply final : public Responder {
 public:
  // Takes its own references to the reply and the context, so the responder can be settled later
  // than the WebKit callback that created it.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~ScriptReply() override {
    if (reply_) {
      // A handler that forgot to answer must not leave the page waiting.
      send("0" + Json("command did not answer").dump());
    }
    g_object_unref(ctx_);
  }
  void resolve_json(std::string json_text) override { send("1" + json_text); }
  void reject_json(std::string json_text) override { send("0" + json_text); }

 private:
  // Sends at most once. reply_ is cleared after the first answer, so later resolve or reject calls
  // are ignored.
  void send(const std::string& text) {
    if (!reply_) return;
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(ctx_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};

// Returns 32 characters from std::random_device, a fresh value for each window. handle_message
// compares it with the "t" field of every call.
std::string random_token() {
  std::random_device rd;
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (int i = 0; i < 32; ++i) t.push_back(hex[rd() % 16]);
  return t;
}

std::vector<std::uint8_t> base64_decode(std::string_view in) {
  gsize len = 0;
  // The copy provides the NUL-terminated string that the C API needs.
  std::string copy(in);
  guchar* data = g_base64_decode(copy.c_str(), &len);
  std::vector<std::uint8_t> out(data, data + len);
  g_free(data);
  return out;
}

}  // namespace

GtkShellApp::GtkShellApp(Builder&& builder, AppContext context)
    : context_(std::move(context)),
      plugins_(std::move(builder.plugins_)),
      setup_(std::move(builder.setup_)),
      invoke_(std::move(builder.invoke_)) {
  states_ = builder.states_;
}

GtkShellApp::~GtkShellApp() = default;

// Must succeed before run(), which uses gapp_. "--automation" anywhere in the arguments enables
// WebDriver support.
vernel::Result<void> GtkShellApp::init() {
  for (const auto& a : process_args()) {
    if (a == "--automation") automation_ = true;
  }
  if (!gtk_init_check(nullptr, nullptr)) return vernel::err("cannot open the display");

  const std::string app_id = context_.config.identifier;
  if (!g_application_id_is_valid(app_id.c_str())) return vernel::err("invalid application id: " + app_id);
  // With this flag, launches arrive as command-line signals, and a second launch's command line is
  // forwarded to the first process as a remote one.
  gapp_ = gtk_application_new(app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(gapp_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(gapp_, "command-line", G_CALLBACK(on_command_line), this);
  g_signal_connect(gapp_, "activate", G_CALLBACK(on_activate), this);
  return {};
}

// Creates the last directory itself with mode 0700. Any failure of create_directories for the
// parents is ignored and surfaces instead as mkdir's error.
vernel::Result<std::filesystem::path> GtkShellApp::app_data_dir() {
  const char* xdg = g_get_user_data_dir();  // honours XDG_DATA_HOME
  if (!xdg || !*xdg) return vernel::err("no user data directory");
  std::filesystem::path dir = std::filesystem::path(xdg) / context_.config.identifier;
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno != EEXIST) return vernel::err(std::string("cannot create ") + dir.string() + ": " + g_strerror(errno));
    // The user's recordings and session live here: keep a folder made by older runs private too.
    struct stat st {};
    // The mode is tightened only for a directory this user owns that has group or other permission
    // bits. For example, 0755 becomes 0700.
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077)) {
      ::chmod(dir.c_str(), 0700);
    }
  }
  return dir;
}

// The script is assembled in this order: the page interface, then each plugin's script in
// registration order, then the program's scripts, joined by newlines.
std::string GtkShellApp::init_script_for(const GtkShellWindow& window) const {
  std::string script = page_interface_script(window.label(), window.token());
  for (const auto& p : plugins_) {
    std::string s = p->init_script();
    if (!s.empty()) script += "\n" + s;
  }
  for (const auto& s : context_.init_scripts) script += "\n" + s;
  return script;
}

void GtkShellApp::on_startup(GApplication*, gpointer self) {
  auto* app = static_cast<GtkShellApp*>(self);
  // The program lives in the tray: hiding every window must not end it.
  g_application_hold(G_APPLICATION(app->gapp_));
}

// Plugins see every command line first. Only a local one starts the application; a remote one is
// left to plugins such as single-instance and deep-link.
int GtkShellApp::on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer self) {
  auto* app = static_cast<GtkShellApp*>(self);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cmdline);
  const bool remote = g_application_command_line_get_is_remote(cmdline);
  for (auto& p : app->plugins_) {
    if (auto* c = dynamic_cast<GtkComponent*>(p.get())) c->on_command_line(*app, args, cwd ? cwd : "", remote);
  }
  if (!remote) app->start();
  return 0;
}

void GtkShellApp::on_activate(GApplication*, gpointer self) { static_cast<GtkShellApp*>(self)->start(); }

void GtkShellApp::start() {
  // The started_ guard means that whichever of command-line and activate arrives first does the
  // work, and any later call returns at once.
  if (started_) return;
  started_ = true;

  std::filesystem::path base;
  // If the data directory cannot be made, the null base lets WebKit use its own location.
  if (auto dir = app_data_dir()) base = *dir / "webview";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + context_.config.identifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.empty() ? nullptr : base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web_context_);
  // Registering kScheme as secure and CORS-enabled lets its pages count as a secure context and
  // make cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
  webkit_web_context_register_uri_scheme(web_context_, kScheme, on_scheme_request, this, nullptr);

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // Windows are created before any plugin setup runs, so setups can find them. Any failure ends
  // the process with status 101.
  for (const auto& wc : context_.config.windows) {
    auto r = create_window(wc);
    if (!r) {
      std::fprintf(stderr, "[shell] cannot create window %s: %s\n", wc.label.c_str(), r.error().c_str());
      std::fflush(stderr);
      _exit(101);
    }
  }

  for (auto& p : plugins_) {
    auto r = p->setup(*this);
    if (!r) {
      std::fprintf(stderr, "error while running the application: component %s failed: %s\n", p->name().c_str(),
                   r.error().c_str());
      std::fflush(stderr);
      _exit(101);
    }
  }
  if (setup_) {
    auto r = setup_(*this);
    if (!r) {
      std::fprintf(stderr, "error while running the application: setup failed: %s\n", r.error().c_str());
      std::fflush(stderr);
      _exit(101);
    }
  }
  RunEvent ready{RunEventKind::Ready, {}};
  fire(ready);
}

// Plugins run in registration order, then the program's handler runs, all on the same RunEvent. A
// later handler therefore sees a prevent set by an earlier one.
void GtkShellApp::fire(RunEvent& ev) {
  for (auto& p : plugins_) p->on_event(*this, ev);
  if (on_event_) on_event_(*this, ev);
}

std::shared_ptr<Window> GtkShellApp::get_window(std::string_view label) {
  auto it = windows_.find(label);
  // A destroyed window may still sit in the map until on_window_destroyed erases it, so it is
  // hidden here.
  if (it == windows_.end() || it->second->destroyed()) return nullptr;
  return it->second;
}

std::vector<std::shared_ptr<Window>> GtkShellApp::windows() {
  std::vector<std::shared_ptr<Window>> out;
  for (auto& [_, w] : windows_) {
    if (!w->destroyed()) out.push_back(w);
  }
  return out;
}

vernel::Result<std::shared_ptr<Window>> GtkShellApp::create_window(const WindowConfig& config) {
  if (config.label.empty()) return vernel::err("a window needs a label");
  if (get_window(config.label)) return vernel::err("a window with the label `" + config.label + "` already exists");
  auto w = std::make_shared<GtkShellWindow>(*this, config, random_token());
  auto r = w->realize(gapp_, web_context_, automation_);
  if (!r) return std::move(r).take_error();
  // The window is stored only after realize succeeds, so a failed window never becomes visible to
  // get_window.
  windows_[config.label] = w;
  return std::shared_ptr<Window>(w);
}

bool GtkShellApp::on_close_requested(const std::string& label) {
  RunEvent ev{RunEventKind::WindowCloseRequested, label};
  fire(ev);
  // Returns true when any plugin or the program's handler asked to keep the window open.
  return ev.prevent;
}

void GtkShellApp::on_window_destroyed(const std::string& label) {
  RunEvent ev{RunEventKind::WindowDestroyed, label};
  // The event fires before the entry is erased.
  fire(ev);
  auto it = windows_.find(label);
  if (it != windows_.end()) windows_.erase(it);
}

void GtkShellApp::emit(std::string_view event, const Json& payload) {
  // Pages receive the payload as JSON text; encode before leaving the caller's thread.
  auto job = [this, e = std::string(event), p = payload.dump()]() {
    for (auto& [_, w] : windows_) {
      if (!w->destroyed()) w->dispatch_event(e, p);
    }
  };
  run_on_main(std::move(job));
}

void GtkShellApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  auto job = [this, l = std::string(label), e = std::string(event), p = payload.dump()]() {
    auto it = windows_.find(l);
    if (it != windows_.end() && !it->second->destroyed()) it->second->dispatch_event(e, p);
  };
  run_on_main(std::move(job));
}

void GtkShellApp::run_on_main(std::function<void()> fn) {
  // The copy lives on the heap until GLib's destroy notify deletes it after the call. When the
  // caller already owns the default context, the job may run immediately.
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Plugin* GtkShellApp::plugin(std::string_view name) {
  for (auto& p : plugins_) {
    // With duplicate names, the first registered plugin wins.
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

// Plugins and the program see ExitRequested first. After start, quitting makes run() return and
// end with exit_code_. Before start, there is no running loop to stop, so the process ends here.
void GtkShellApp::exit(int code) {
  exit_code_ = code;
  RunEvent ev{RunEventKind::ExitRequested, {}};
  fire(ev);
  if (gapp_ && started_) {
    g_application_quit(G_APPLICATION(gapp_));
    return;
  }
  std::fflush(nullptr);
  _exit(code);
}

void GtkShellApp::run(RunEventFn on_event) {
  on_event_ = std::move(on_event);
  const auto& args = process_args();
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // Blocks until the application quits. A second instance returns here once it has handed its
  // command line over.
  int status = g_application_run(G_APPLICATION(gapp_), static_cast<int>(argv.size()), argv.data());
  RunEvent ev{RunEventKind::Exit, {}};
  if (started_) fire(ev);
  std::fflush(nullptr);
  // Worker threads may still run; end without static destructors under them.
  _exit(started_ ? exit_code_ : status);
}

// ---- the custom scheme ----

void GtkShellApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkShellApp*>(self);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ResolvedAsset> asset;
  // A null path is treated as "/", which resolves to the index page.
  if (app->context_.assets) asset = resolve_asset(*app->context_.assets, path ? path : "/");
  if (!asset) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  // The asset's bytes move to the heap and are freed by the GBytes free function, so the body is
  // never copied.
  auto* bytes = new std::vector<std::uint8_t>(std::move(asset->bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  const std::string mime(mime_type_for(asset->key));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Custom headers replace the response's own, so the type goes in here too;
  // without it "nosniff" makes WebKit drop style sheets.
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  // With "no-store", every request reaches this handler instead of a cached copy.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

// ---- automation (WebDriver) ----

void GtkShellApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkShellApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context_.package_info.name.c_str());
  webkit_application_info_set_version(info, 2, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), app);
}

WebKitWebView* GtkShellApp::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The driver's browsing contexts are the program's own windows, main first;
  // once each has been handed out, further requests get the main window again.
  auto* app = static_cast<GtkShellApp*>(self);
  // "main" comes first in the order, followed by the other labels in the map's order.
  std::vector<std::string> order{"main"};
  for (const auto& [label, _] : app->windows_) {
    if (label != "main") order.push_back(label);
  }
  for (const auto& label : order) {
    auto it = app->windows_.find(label);
    if (it == app->windows_.end() || it->second->destroyed()) continue;
    // insert(...).second is true only the first time a label is handed out, so each window goes to
    // the driver once.
    if (app->automation_given_.insert(label).second) return it->second->web_view();
  }
  auto it = app->windows_.find("main");
  // Returns null if there is no main window.
  return it == app->windows_.end() ? nullptr : it->second->web_view();
}

// ---- page calls ----

void GtkShellApp::handle_message(GtkShellWindow& window, const std::string& message, JSCContext* ctx,
                                 WebKitScriptMessageReply* reply) {
  // The responder lives on the stack, so any return without an answer sends a rejection from its
  // destructor.
  ScriptReply responder(reply, ctx);
  // Parsing does not throw. Invalid JSON yields a discarded value, which fails the object check
  // and is answered as malformed.
  Json msg = Json::parse(message, nullptr, false);
  if (!msg.is_object() || !msg.contains("t") || !msg["t"].is_string() || !msg.contains("c") || !msg["c"].is_string()) {
    responder.reject("malformed call");
    return;
  }
  // Only the program's own pages hold the window's secret.
  if (msg["t"].get<std::string>() != window.token()) {
    responder.reject("call refused: not from the program's own page");
    return;
  }
  // Even with the right token, the web view's current URI must be one of the app's own, which is
  // checked by is_app_uri.
  if (!is_app_uri(webkit_web_view_get_uri(window.web_view()))) {
    responder.reject("call refused: not from the program's own page");
    return;
  }

  Payload payload;
  // A base64 "b" field takes precedence over "a", and a call with neither gets an empty object.
  if (msg.contains("b") && msg["b"].is_string()) {
    payload.is_raw = true;
    payload.raw = base64_decode(msg["b"].get_ref<const std::string&>());
  } else if (msg.contains("a")) {
    payload.json = std::move(msg["a"]);
  } else {
    payload.json = Json::object();
  }
  const std::string command = msg["c"].get<std::string>();

  // rfind at position 0 is a prefix test for "plugin:".
  if (command.rfind("plugin:", 0) == 0) {
    handle_shell_command(window, command, payload, responder);
    return;
  }
  bool handled = false;
  if (invoke_) {
    InvokeRequest req{command, payload, *this, window.label(), responder};
    handled = invoke_(req);
  }
  // An unhandled command, or the absence of any invoke handler, ends in the same "not found"
  // rejection.
  if (!handled) responder.reject("Command " + command + " not found");
}

}  // namespace shell::gtk

namespace shell {

// If init fails, the application object is destroyed here and only the error is returned.
vernel::Result<std::unique_ptr<App>> Builder::build(AppContext context) && {
  auto app = std::make_unique<gtk::GtkShellApp>(std::move(*this), std::move(context));
  auto r = app->init();
  if (!r) return std::move(r).take_error();
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace shell
