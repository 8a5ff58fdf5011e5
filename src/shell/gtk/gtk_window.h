// A GTK window holding one WebKit web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/window.h"

namespace shell::gtk {

// Only declared here; each window keeps a reference to the app and calls back into it.
class GtkShellApp;

// Must be owned by a std::shared_ptr, because the destroy and script-message handlers call
// shared_from_this.
class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  GtkShellWindow(GtkShellApp& app, WindowConfig config, std::string token);
  ~GtkShellWindow() override;

  // Builds the widgets and starts loading the page. Main thread.
  vernel::Result<void> realize(GtkApplication* gapp, WebKitWebContext* web_context, bool automation);

  const std::string& label() const override { return config_.label; }
  vernel::Result<void> show() override;
  vernel::Result<void> hide() override;
  vernel::Result<bool> is_visible() override;
  vernel::Result<bool> is_minimized() override;
  vernel::Result<void> unminimize() override;
  vernel::Result<void> set_focus() override;
  vernel::Result<void> set_always_on_top(bool on) override;
  vernel::Result<void> set_position(Position logical) override;
  vernel::Result<void> set_size(Size logical) override;
  vernel::Result<Size> inner_size() override;
  vernel::Result<Position> outer_position() override;
  std::optional<Monitor> current_monitor() override;
  std::optional<Monitor> primary_monitor() override;
  void close() override;

  // Delivers an event to this window's page.
  void dispatch_event(const std::string& event, const std::string& payload_json);

  // Null before realize and again once GTK destroys the window.
  WebKitWebView* web_view() const { return web_view_; }
  GtkWindow* gtk_window() const { return window_; }
  const std::string& token() const { return token_; }
  // True both before realize and after destruction, since window_ is null in each case.
  bool destroyed() const { return window_ == nullptr; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);

  // The app must outlive the window, because the signal handlers reach it through this reference.
  GtkShellApp& app_;
  WindowConfig config_;
  std::string token_;
  // Set by realize and cleared by the destroy handler; most Window methods check it first.
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  // Not owned after realize; the web view keeps the content manager alive.
  WebKitUserContentManager* content_ = nullptr;
  // Updated by window-state events and read by is_minimized.
  bool minimized_ = false;
};

}  // namespace shell::gtk
