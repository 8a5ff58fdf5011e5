/*
 * Builds and drives one GTK application window that holds a single WebKit web view, configured in
 * realize from the stored WindowConfig. realize connects GTK and WebKit signals to static
 * callbacks, which recover the window from their user-data pointer and forward closing,
 * destruction and page messages to GtkShellApp. Navigation is limited to the program's origin and
 * about:blank, and pop-up views are refused. Once GTK destroys the window, window_ and web_view_
 * are null, and most methods then return "window is gone", do nothing or report no monitor.
 */
#include "shell/gtk/gtk_window.h"

#include <string_view>

#include "shell/gtk/gtk_app.h"

namespace shell::gtk {

// Only stores its arguments; no widget exists until realize runs, so destroyed() is true until
// then.
GtkShellWindow::GtkShellWindow(GtkShellApp& app, WindowConfig config, std::string token)
    : app_(app), config_(std::move(config)), token_(std::move(token)) {}

GtkShellWindow::~GtkShellWindow() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

// Window properties come first. The user script is then added to the content manager before the
// web view is built from it, and the page load starts last, once every signal is connected.
vernel::Result<void> GtkShellWindow::realize(GtkApplication* gapp, WebKitWebContext* web_context, bool automation) {
  GtkWidget* win = gtk_application_window_new(gapp);
  if (!win) return vernel::err("cannot create the window");
  window_ = GTK_WINDOW(win);
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_decorated(window_, config_.decorations);
  gtk_window_set_deletable(window_, config_.closable);
  gtk_window_set_resizable(window_, config_.resizable);
  gtk_window_set_keep_above(window_, config_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, config_.skip_taskbar);
  // A window that is not focusable, or not asked to take focus, does not grab focus when it is
  // mapped.
  if (!config_.focusable || !config_.focus) {
    gtk_window_set_focus_on_map(window_, FALSE);
  }
  if (!config_.focusable) {
    // Overlays float above the application the text goes to and never take its focus.
    gtk_window_set_accept_focus(window_, FALSE);
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  if (config_.all_workspaces) gtk_window_stick(window_);
  // A non-resizable GTK window takes its size from its contents' requests, so the configured size
  // is also set as the request; the default size alone serves resizable windows.
  if (!config_.resizable) {
    gtk_widget_set_size_request(win, static_cast<int>(config_.width), static_cast<int>(config_.height));
  }
  gtk_window_set_default_size(window_, static_cast<int>(config_.width), static_cast<int>(config_.height));
  // The window is moved only when both coordinates are set; a lone x or y is ignored.
  if (config_.x && config_.y) gtk_window_move(window_, static_cast<int>(*config_.x), static_cast<int>(*config_.y));
  if (config_.transparent) {
    // Per-pixel transparency needs an RGBA visual; if the screen offers none, the default visual
    // stays. Making the window app-paintable stops GTK from painting its background.
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
    gtk_widget_set_app_paintable(win, TRUE);
  }

  content_ = webkit_user_content_manager_new();
  // Registers the "shell" handler in the default script world with reply support, so
  // window.webkit.messageHandlers.shell.postMessage in the page returns a promise that resolves
  // with the reply.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "shell", nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::shell", G_CALLBACK(on_script_message), this);
  // Only the top frame of the program's own pages gets the interface and its secret.
  const std::string allow = std::string(kOrigin) + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  std::string script = app_.init_script_for(*this);
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, us);
  webkit_user_script_unref(us);

  // is-controlled-by-automation can only be given at construction, so the view is built with
  // g_object_new and its properties.
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                           content_, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                           nullptr));
  // The web view now holds the content manager, so content_ is a borrowed pointer from here on.
  g_object_unref(content_);
  WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
  webkit_settings_set_enable_developer_extras(settings, automation);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (config_.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_view_, &clear);
  }
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(web_view_));

  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), this);

  std::string url = config_.url;
  while (!url.empty() && url.front() == '/') url.erase(0, 1);
  webkit_web_view_load_uri(web_view_, (std::string(kOrigin) + "/" + url).c_str());
  gtk_widget_show(GTK_WIDGET(web_view_));
  if (config_.visible) {
    gtk_widget_show(win);
    if (config_.focus && config_.focusable) gtk_window_present(window_);
  } else {
    // A hidden window is still realized, so it has a GdkWindow that current_monitor can use before
    // it is first shown.
    gtk_widget_realize(win);
  }
  return {};
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // TRUE keeps the window.
  return w->app_.on_close_requested(w->config_.label) ? TRUE : FALSE;
}

// Runs however the window goes away. The pointers are cleared first, so any call made during
// on_window_destroyed sees destroyed() as true.
void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  w->window_ = nullptr;
  w->web_view_ = nullptr;
  auto keep = w->shared_from_this();  // the app drops its reference below
  w->app_.on_window_destroyed(w->config_.label);
}

// is_minimized reads this flag, so it reflects the last state event received; returning FALSE lets
// other handlers see the event too.
gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  w->minimized_ = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// A non-string message is forwarded as empty text. Returning TRUE claims the message and leaves
// its reply to handle_message; after destroy, FALSE is returned and the app never sees the
// message.
gboolean GtkShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (!w->web_view_) return FALSE;
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  auto keep = w->shared_from_this();
  w->app_.handle_message(*w, text, jsc_value_get_context(value), reply);
  return TRUE;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  // Only navigations are filtered here; other decision types get WebKit's default handling, and
  // new-window requests are refused by on_create.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  // The windows show the program's pages only.
  if (is_app_uri(uri) || (uri && std::string_view(uri) == "about:blank")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no pop-up windows
}

// The event and payload are passed as the arguments e and p of the function body rather than
// spliced into its source, so quotes or code in them stay plain strings. payload_json must be JSON
// text, because the page drops any payload that fails to parse; the call's result is not awaited.
void GtkShellWindow::dispatch_event(const std::string& event, const std::string& payload_json) {
  if (!web_view_) return;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "e", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&b, "{sv}", "p", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(web_view_, "if (window.__shell) window.__shell.__dispatch(e, p);", -1,
                                                 g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

vernel::Result<void> GtkShellWindow::show() {
  if (!window_) return vernel::err("window is gone");
  gtk_widget_show(GTK_WIDGET(window_));
  if (config_.focusable) gtk_window_present(window_);
  return {};
}

vernel::Result<void> GtkShellWindow::hide() {
  if (!window_) return vernel::err("window is gone");
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

vernel::Result<bool> GtkShellWindow::is_visible() {
  if (!window_) return vernel::err("window is gone");
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

vernel::Result<bool> GtkShellWindow::is_minimized() {
  if (!window_) return vernel::err("window is gone");
  return minimized_;
}

vernel::Result<void> GtkShellWindow::unminimize() {
  if (!window_) return vernel::err("window is gone");
  gtk_window_deiconify(window_);
  return {};
}

vernel::Result<void> GtkShellWindow::set_focus() {
  if (!window_) return vernel::err("window is gone");
  if (!config_.focusable) return {};
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  return {};
}

vernel::Result<void> GtkShellWindow::set_always_on_top(bool on) {
  if (!window_) return vernel::err("window is gone");
  gtk_window_set_keep_above(window_, on);
  return {};
}

vernel::Result<void> GtkShellWindow::set_position(Position p) {
  if (!window_) return vernel::err("window is gone");
  gtk_window_move(window_, static_cast<int>(p.x), static_cast<int>(p.y));
  return {};
}

vernel::Result<void> GtkShellWindow::set_size(Size s) {
  if (!window_) return vernel::err("window is gone");
  gtk_window_resize(window_, static_cast<int>(s.width), static_cast<int>(s.height));
  return {};
}

vernel::Result<Size> GtkShellWindow::inner_size() {
  if (!window_) return vernel::err("window is gone");
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return Size{static_cast<double>(w), static_cast<double>(h)};
}

vernel::Result<Position> GtkShellWindow::outer_position() {
  if (!window_) return vernel::err("window is gone");
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return Position{static_cast<double>(x), static_cast<double>(y)};
}

namespace {
// Geometry covers the whole monitor, and the workarea is the part left free by panels, both in GDK
// logical pixels; scale_factor is the number of device pixels per logical pixel, for example 2 on
// a doubled display.
Monitor describe(GdkMonitor* m) {
  GdkRectangle geo{}, work{};
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  Monitor out;
  out.position = {static_cast<double>(geo.x), static_cast<double>(geo.y)};
  out.size = {static_cast<double>(geo.width), static_cast<double>(geo.height)};
  out.work_position = {static_cast<double>(work.x), static_cast<double>(work.y)};
  out.work_size = {static_cast<double>(work.width), static_cast<double>(work.height)};
  out.scale_factor = gdk_monitor_get_scale_factor(m);
  return out;
}
}  // namespace

std::optional<Monitor> GtkShellWindow::current_monitor() {
  if (!window_) return std::nullopt;
  GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  // Without a GdkWindow the primary monitor is reported instead; a destroyed window reports no
  // monitor.
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : gdk_display_get_primary_monitor(d);
  if (!m) return std::nullopt;
  return describe(m);
}

std::optional<Monitor> GtkShellWindow::primary_monitor() {
  GdkDisplay* d = window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  // When a display marks no monitor as primary, the first monitor is used; a display with no
  // monitors gives nullopt.
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::nullopt;
  return describe(m);
}

void GtkShellWindow::close() {
  // Destroying the widget directly skips delete-event, so on_close_requested is not asked; the
  // destroy handler then tells the app.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace shell::gtk
