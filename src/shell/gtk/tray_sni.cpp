// The tray icon as a StatusNotifierItem on the session bus, its menu over
// D-Bus with libdbusmenu. Activate (the primary click) arrives as a released
// left click; the menu opens on the host's secondary click.
#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "shell/gtk/gtk_app.h"

namespace shell::gtk {
namespace {

// The object paths exported on the session bus: the item itself, and the menu that the Menu
// property points to.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";

// Introspection data for the one exported interface; only interfaces[0] is registered, so the
// interface must stay first in this XML.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Everything one tray icon owns. The shared_ptr deleter in create_tray releases each non-null
// handle, and the raw pointer handed to the GLib callbacks is kept alive by the copy pushed into
// trays_.
struct Tray {
  GtkShellApp* app = nullptr;
  TrayConfig config;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  // registration, name_id and watcher_id are GLib ids where 0 means not set; the deleter skips any
  // that are still 0.
  guint registration = 0;
  guint name_id = 0;
  std::string bus_name;
  DbusmenuServer* menu_server = nullptr;
  DbusmenuMenuitem* menu_root = nullptr;
  guint watcher_id = 0;
};

// The icon's pixels as the protocol wants them: ARGB32 in network byte order.
GVariant* icon_pixmaps(const Icon& icon) {
  // An empty a(iiay) array is returned when the icon is unusable, so IconPixmap always has a valid
  // value.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // Only a buffer of exactly width*height*4 bytes is converted; e.g. a 2x2 icon needs 16 bytes,
  // and any other size gives no pixmap.
  if (icon.width && icon.height && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    std::string argb(icon.rgba.size(), '\0');
    // Moves alpha to the front of each pixel: bytes R=10 G=20 B=30 A=255 come out as 255,10,20,30.
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
      argb[i] = static_cast<char>(icon.rgba[i + 3]);
      argb[i + 1] = static_cast<char>(icon.rgba[i]);
      argb[i + 2] = static_cast<char>(icon.rgba[i + 1]);
      argb[i + 3] = static_cast<char>(icon.rgba[i + 2]);
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(icon.width), static_cast<gint32>(icon.height), bytes);
  }
  return g_variant_builder_end(&list);
}

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
  // data is the Tray registered in create_tray.
  auto* tray = static_cast<Tray*>(data);
  std::string m(method);
  // Replies with an empty result before any handler runs, so the host is never kept waiting, even
  // when no handler is set or the method is Scroll.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!tray->config.on_icon) return;
  // kind stays Click, its default.
  TrayIconEvent ev;
  if (m == "Activate") {
    // The host reports a finished primary click; give the handler both halves.
    ev.button = MouseButton::Left;
    ev.state = MouseButtonState::Down;
    tray->config.on_icon(*tray->app, ev);
    ev.state = MouseButtonState::Up;
    tray->config.on_icon(*tray->app, ev);
  } else if (m == "SecondaryActivate") {
    // The secondary click is passed on as a middle-button event with state at its default, Up.
    ev.button = MouseButton::Middle;
    tray->config.on_icon(*tray->app, ev);
  } else if (m == "ContextMenu") {
    // The context-menu request is passed on as a right-button event; the menu itself is served
    // separately by the dbusmenu server.
    ev.button = MouseButton::Right;
    tray->config.on_icon(*tray->app, ev);
  }
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                      gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  std::string p(property);
  // Category, Status, WindowId and IconName are fixed; the icon is sent only as pixels, never by
  // name.
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(tray->config.id.c_str());
  if (p == "Title") return g_variant_new_string(tray->config.title.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string("");
  if (p == "IconPixmap") return icon_pixmaps(tray->config.icon);
  if (p == "ToolTip") {
    // Only the tooltip text comes from the config; the other tooltip fields are blank and its
    // pixmap array is empty.
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         tray->config.tooltip.c_str(), "");
  }
  // The config flag is published as ItemIsMenu, which tells the host to open the menu on a primary
  // click.
  if (p == "ItemIsMenu") return g_variant_new_boolean(tray->config.menu_on_left_click);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  // Any property not listed above gets no value.
  return nullptr;
}

// Methods and reads only; there is no set-property handler, as every property is declared
// read-only.
const GDBusInterfaceVTable kVTable = {on_method, on_property, nullptr, {nullptr}};

// Runs each time the watcher name gains an owner. It registers our own bus name with that owner as
// a one-way call with a 5000 ms timeout and no reply callback, so a failure goes unnoticed.
void register_with_watcher(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                         "RegisterStatusNotifierItem", g_variant_new("(s)", tray->bus_name.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
}

void on_menu_item(DbusmenuMenuitem* item, guint, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  // The id is the copy attached to the item in create_tray; the menu root carries none, so it is
  // skipped.
  const gchar* id = static_cast<const gchar*>(g_object_get_data(G_OBJECT(item), "tray-item-id"));
  if (id && tray->config.on_menu) tray->config.on_menu(*tray->app, id);
}

}  // namespace

vernel::Result<void> GtkShellApp::create_tray(TrayConfig config) {
  // Custom deleter: on any early return below, the partly built tray is released here, and the
  // handles still 0 or null are skipped.
  auto tray = std::shared_ptr<Tray>(new Tray, [](Tray* t) {
    if (t->registration && t->bus) g_dbus_connection_unregister_object(t->bus, t->registration);
    if (t->name_id) g_bus_unown_name(t->name_id);
    if (t->watcher_id) g_bus_unwatch_name(t->watcher_id);
    if (t->menu_server) g_object_unref(t->menu_server);
    if (t->menu_root) g_object_unref(t->menu_root);
    if (t->node) g_dbus_node_info_unref(t->node);
    if (t->bus) g_object_unref(t->bus);
    delete t;
  });
  tray->app = this;
  tray->config = std::move(config);

  GError* error = nullptr;
  // Failure here leaves tray->bus null; the error text is used when present.
  tray->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!tray->bus) {
    std::string msg = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return vernel::err("tray icon: " + msg);
  }

  tray->menu_root = dbusmenu_menuitem_new();
  // Items are added in config order; the menu is fixed at creation, and later config changes are
  // not reflected.
  for (const auto& item : tray->config.menu) {
    DbusmenuMenuitem* mi = dbusmenu_menuitem_new();
    if (!mi) return vernel::err("tray menu item " + item.id + ": cannot be created");
    dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
    dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
    dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
    // Each item owns its id string; g_free releases it together with the item.
    g_object_set_data_full(G_OBJECT(mi), "tray-item-id", g_strdup(item.id.c_str()), g_free);
    // The handler gets the raw Tray pointer, which stays valid for as long as trays_ holds the
    // shared_ptr.
    g_signal_connect(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_item), tray.get());
    dbusmenu_menuitem_child_append(tray->menu_root, mi);
    // The local reference is dropped once the item sits under menu_root.
    g_object_unref(mi);
  }
  tray->menu_server = dbusmenu_server_new(kMenuPath);
  // The menu is exported at kMenuPath, the same path the Menu property reports.
  dbusmenu_server_set_root(tray->menu_server, tray->menu_root);

  tray->node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!tray->node) {
    std::string msg = error ? error->message : "bad interface";
    if (error) g_error_free(error);
    return vernel::err("tray icon: " + msg);
  }
  // The Tray is passed as user data with no destroy notify; the deleter unregisters the object
  // before the Tray is freed.
  tray->registration = g_dbus_connection_register_object(tray->bus, kItemPath, tray->node->interfaces[0], &kVTable,
                                                         tray.get(), nullptr, &error);
  if (!tray->registration) {
    std::string msg = error ? error->message : "cannot export the icon";
    if (error) g_error_free(error);
    return vernel::err("tray icon: " + msg);
  }
  static std::atomic<int> counter{0};
  // The pid plus a per-process counter makes each name unique, e.g. the second tray of process
  // 4321 is "org.kde.StatusNotifierItem-4321-2".
  tray->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  // Name acquisition runs with no callbacks, so a failure to own the name is not reported.
  tray->name_id = g_bus_own_name_on_connection(tray->bus, tray->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                               nullptr, nullptr, nullptr, nullptr);
  // A panel that comes later still finds the icon.
  tray->watcher_id = g_bus_watch_name_on_connection(tray->bus, "org.kde.StatusNotifierWatcher",
                                                    G_BUS_NAME_WATCHER_FLAGS_NONE, register_with_watcher, nullptr,
                                                    tray.get(), nullptr);
  // Only a fully set-up tray is stored; this copy keeps it alive after create_tray returns.
  trays_.push_back(tray);
  return {};
}

}  // namespace shell::gtk
