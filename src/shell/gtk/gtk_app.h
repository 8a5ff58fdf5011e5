// The application on GTK 3 and WebKitGTK.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <set>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/gtk/gtk_window.h"

namespace shell::gtk {

// The scheme name of the program's pages; kOrigin below is that scheme plus host, the base from
// which GtkShellWindow::realize loads every page and against which is_app_uri checks.
inline constexpr const char* kScheme = "app";
inline constexpr const char* kOrigin = "app://localhost";

// Whether a URI is one of the program's own pages.
inline bool is_app_uri(const char* uri) {
  const std::string_view origin(kOrigin);
  const std::string_view u = uri ? uri : "";
  return u.size() > origin.size() && u.substr(0, origin.size()) == origin && u[origin.size()] == '/';
}

// Hooks into the GApplication for components that need it.
class GtkComponent {
 public:
  virtual ~GtkComponent() = default;
  // A launch's command line arrived; `remote` when it came from a second process.
  virtual void on_command_line(AppHandle&, const std::vector<std::string>& /*args*/, const std::string& /*cwd*/,
                               bool /*remote*/) {}
};

// The GTK implementation of App. windows_ holds the windows by label, and each window reports back
// through on_close_requested, on_window_destroyed and handle_message. init_script_for supplies the
// page script that each window injects.
class GtkShellApp final : public App {
 public:
  GtkShellApp(Builder&& builder, AppContext context);
  ~GtkShellApp() override;

  vernel::Result<void> init();

  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  vernel::Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  vernel::Result<std::filesystem::path> app_data_dir() override;
  const PackageInfo& package_info() const override { return context_.package_info; }
  const AppContext& context() const override { return context_; }
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  void exit(int code) override;
  void run_on_main(std::function<void()> fn) override;
  Plugin* plugin(std::string_view name) override;
  vernel::Result<void> create_tray(TrayConfig config) override;
  [[noreturn]] void run(RunEventFn on_event) override;

  // From a window.
  bool on_close_requested(const std::string& label);
  // Called from the window's destroy handler after it has cleared its widget pointers; the window
  // holds a reference to itself across this call.
  void on_window_destroyed(const std::string& label);
  void handle_message(GtkShellWindow& window, const std::string& message, JSCContext* ctx,
                      WebKitScriptMessageReply* reply);

  GtkApplication* gapp() const { return gapp_; }
  bool automation() const { return automation_; }
  // Called by GtkShellWindow::realize to get the script injected at document start into the top
  // frame of the window's app pages.
  std::string init_script_for(const GtkShellWindow& window) const;

 private:
  static void on_startup(GApplication*, gpointer self);
  static int on_command_line(GApplication*, GApplicationCommandLine*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);

  void start();
  void fire(RunEvent& ev);
  void handle_shell_command(GtkShellWindow& window, std::string_view command, const Payload& payload,
                            Responder& responder);

  AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupFn setup_;
  InvokeHandler invoke_;
  RunEventFn on_event_;

  GtkApplication* gapp_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  bool started_ = false;
  int exit_code_ = 0;
  // std::less<> allows lookup by the std::string_view labels that get_window and emit_to receive,
  // without building a std::string.
  std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> windows_;
  std::set<std::string, std::less<>> automation_given_;
  // A shared_ptr<void> keeps an object of any type alive and still runs that object's own deleter
  // when released.
  std::vector<std::shared_ptr<void>> trays_;
};

}  // namespace shell::gtk
