// sni_host: a StatusNotifierWatcher and a scriptable host on the session bus named by
// DBUS_SESSION_BUS_ADDRESS, for the tray tests and the end-to-end tests of the whole program.
//
//   sni_host serve              Owns org.kde.StatusNotifierWatcher (reporting a registered host)
//                               and stays up until SIGTERM or SIGINT. Prints "ready" once the name
//                               is owned, then "registered ITEM" and "unregistered ITEM" as items
//                               come and go (an item is unregistered when its bus name loses its
//                               owner), and "SIGNAL ITEM" for each signal a registered item
//                               sends (NewToolTip, NewIcon, NewStatus).
//   sni_host items              The registered items, one a line, as "BUS-NAME/OBJECT-PATH".
//   sni_host tooltip            The text of the item's ToolTip.
//   sni_host icon               The item's first IconPixmap as "WIDTHxHEIGHT AARRGGBB", the
//                               latter the first pixel in hexadecimal.
//   sni_host layout             The item's menu read over dbusmenu: one line per entry, indented
//                               two blanks per submenu level, "ID<TAB>LABEL<TAB>ENABLED" where ID
//                               is the entry's "qado-id" property (empty when it has none), LABEL
//                               has its mnemonic marks removed ("__" shows as "_") and ENABLED is
//                               "true" or "false"; a separator is the line "---".
//   sni_host direction          The menu's TextDirection over dbusmenu ("ltr" or "rtl").
//   sni_host click ID           Sends the dbusmenu "clicked" event to the entry whose "qado-id" is
//   ID. sni_host activate [X Y]     Calls the item's Activate (a left click), at (X, Y) or (0, 0).
//   sni_host context [X Y]      Calls the item's ContextMenu (a right click).
//
// The commands after serve act on the first registered item, which needs a running serve; put
// "--item ITEM" first to name one instead (a bus name, or "BUS-NAME/OBJECT-PATH"). Exit code 0 on
// success, 1 on a failure (its reason on standard error), 2 on a usage error.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_INTERFACE = "com.canonical.dbusmenu";
// The longest wait, in milliseconds, for each synchronous call made by the host commands before
// the call counts as failed.
constexpr int CALL_TIMEOUT_MS = 5000;

// Introspection data for the exported watcher. on_bus_acquired exports its first interface, and
// WATCHER_VTABLE answers the methods and property reads.
constexpr const char* WATCHER_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// Deleters that let unique_ptr release GLib objects, variants, errors and node info when they
// leave scope.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// Used for every runtime failure: prints the reason on standard error and ends the process with
// exit code 1, without unwinding.
[[noreturn]] void fail_with(const std::string& message) {
  std::fprintf(stderr, "sni_host: %s\n", message.c_str());
  std::exit(1);
}

// ---- serve -------------------------------------------------------------------------------------

struct Watcher {
  // Created and run by serve. A stop signal or a lost name quits it.
  GMainLoop* loop = nullptr;
  // Set in on_bus_acquired. Used to emit the watcher's signals and to drop subscriptions.
  GDBusConnection* bus = nullptr;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> info;
  std::vector<std::string> items;  // in registration order
  struct Tracking {
    guint name_watch = 0;    // of the item's bus name
    guint subscription = 0;  // to the item's signals
  };
  // Keyed by the item string "BUS-NAME/OBJECT-PATH". Because an entry exists here for each
  // registered item, a repeated registration does nothing.
  std::map<std::string, Tracking> watches;
  // Becomes 1 when the watcher name is lost. serve returns it.
  int exit_code = 0;
};

// Emits from the watcher's path and interface with no destination, so every listener on the bus
// can receive it. The item string is its single argument.
void emit_watcher_signal(Watcher& watcher, const char* name, const std::string& item) {
  g_dbus_connection_emit_signal(watcher.bus, nullptr, WATCHER_PATH, WATCHER_NAME, name,
                                g_variant_new("(s)", item.c_str()), nullptr);
}

// The name watch owns this as its user data and frees it through its destroy notify.
struct ItemWatch {
  Watcher* watcher;
  std::string item;
};

// Runs when the item's bus name has no owner. It removes the item from the list and from the map,
// drops its name watch and signal subscription, then prints the unregistration and signals it.
void on_item_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* watch = static_cast<ItemWatch*>(data);
  auto& watcher = *watch->watcher;
  std::string item = watch->item;  // the watch (and data) is freed below
  std::erase(watcher.items, item);
  auto it = watcher.watches.find(item);
  // Without a tracking entry there is nothing to unwatch, and nothing is printed or emitted.
  if (it == watcher.watches.end()) return;
  g_bus_unwatch_name(it->second.name_watch);
  g_dbus_connection_signal_unsubscribe(watcher.bus, it->second.subscription);
  watcher.watches.erase(it);
  std::printf("unregistered %s\n", item.c_str());
  emit_watcher_signal(watcher, "StatusNotifierItemUnregistered", item);
}

// Prints the signal's member name and the item it came from. data is the heap copy of the item
// string that the subscription owns.
void on_item_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                    GVariant*, gpointer data) {
  std::printf("%s %s\n", name, static_cast<std::string*>(data)->c_str());
}

// A service beginning with '/' is an object path on the caller's own connection, so the sender's
// unique name becomes the bus name. Anything else is a bus name at the default item path. For
// example, sender ":1.7" passing "/Tray" gives ":1.7/Tray", and passing "a.b.C" gives
// "a.b.C/StatusNotifierItem".
void register_item(Watcher& watcher, GDBusMethodInvocation* invocation, std::string_view service) {
  std::string bus_name, path;
  if (service.starts_with('/')) {
    bus_name = g_dbus_method_invocation_get_sender(invocation);
    path = std::string(service);
  } else {
    bus_name = std::string(service);
    path = ITEM_PATH;
  }
  // Anything that is not a valid bus name or object path gets an InvalidArgs error that quotes the
  // service string as sent. The item is not recorded.
  if (!g_dbus_is_name(bus_name.c_str()) || !g_variant_is_object_path(path.c_str())) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "not a bus name or object path: %.*s",
                                          int(service.size()), service.data());
    return;
  }
  std::string item = bus_name + path;
  // The reply is sent before the duplicate check, so a second registration of the same item also
  // succeeds, but it prints, emits and watches nothing more.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (watcher.watches.count(item)) return;
  watcher.items.push_back(item);
  std::printf("registered %s\n", item.c_str());
  emit_watcher_signal(watcher, "StatusNotifierItemRegistered", item);
  // Ownership passes to the name watch through release(). The lambda given as destroy notify
  // deletes the ItemWatch when the watch is removed.
  auto watch = std::make_unique<ItemWatch>(ItemWatch{&watcher, item});
  auto& tracking = watcher.watches[item];
  // Watching the item's bus name is what unregisters an item: on_item_vanished runs when the name
  // loses its owner.
  tracking.name_watch = g_bus_watch_name_on_connection(
      watcher.bus, bus_name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, on_item_vanished,
      watch.release(),
      [](gpointer data) { std::unique_ptr<ItemWatch>(static_cast<ItemWatch*>(data)); });
  // Subscribes to every signal of the item interface that this bus name sends on this path. Each
  // signal is printed by on_item_signal. The heap copy of the item string is freed when the
  // subscription is dropped.
  tracking.subscription = g_dbus_connection_signal_subscribe(
      watcher.bus, bus_name.c_str(), ITEM_INTERFACE, nullptr, path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_item_signal, std::make_unique<std::string>(item).release(),
      [](gpointer data) { std::unique_ptr<std::string>(static_cast<std::string*>(data)); });
}

// Both watcher methods take one string. Only RegisterStatusNotifierItem acts on it. Any other
// method, such as RegisterStatusNotifierHost, returns success and changes nothing.
void call_watcher(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& watcher = *static_cast<Watcher*>(data);
  const gchar* service = nullptr;
  // The "&s" format borrows the string from parameters, so service stays valid only while this
  // call runs.
  g_variant_get(parameters, "(&s)", &service);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    register_item(watcher, invocation, service);
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Reads of the three declared properties. The item list comes back in registration order, a host
// is always reported as registered, and the protocol version is 0. Any other name gets
// UnknownProperty.
GVariant* get_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError** error, gpointer data) {
  auto& watcher = *static_cast<Watcher*>(data);
  std::string_view property(name);
  if (property == "RegisteredStatusNotifierItems") {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& item : watcher.items) g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
  }
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// Only a method handler and a getter are given. No set handler is given.
const GDBusInterfaceVTable WATCHER_VTABLE = {call_watcher, get_watcher_property, nullptr, {}};

// Exports the watcher object as soon as the connection exists. If exporting fails, the process
// ends.
void on_bus_acquired(GDBusConnection* bus, const gchar*, gpointer data) {
  auto& watcher = *static_cast<Watcher*>(data);
  watcher.bus = bus;
  GError* raw = nullptr;
  if (!g_dbus_connection_register_object(bus, WATCHER_PATH, watcher.info->interfaces[0],
                                         &WATCHER_VTABLE, &watcher, nullptr, &raw)) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    fail_with(std::string("cannot export the watcher: ") + error->message);
  }
}

void on_watcher_name_acquired(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
}

// A null connection means the session bus could not be reached. Otherwise the name is taken:
// DO_NOT_QUEUE makes the request fail at once instead of waiting.
void on_watcher_name_lost(GDBusConnection* bus, const gchar*, gpointer data) {
  auto& watcher = *static_cast<Watcher*>(data);
  std::fprintf(stderr, "sni_host: %s\n",
               bus ? "another StatusNotifierWatcher runs already" : "no session bus");
  watcher.exit_code = 1;
  g_main_loop_quit(watcher.loop);
}

gboolean on_stop_signal(gpointer data) {
  g_main_loop_quit(static_cast<Watcher*>(data)->loop);
  // The handler stays installed, so a repeated SIGTERM or SIGINT only asks the loop to quit again.
  return G_SOURCE_CONTINUE;
}

// Installs the stop handlers, asks for the watcher name without queueing, and runs the loop until
// a signal or a lost name quits it. Then it drops each item's watch and subscription and gives up
// the name before returning the exit code.
int serve() {
  Watcher watcher;
  watcher.info.reset(g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr));
  watcher.loop = g_main_loop_new(nullptr, FALSE);
  // The handlers are in place before the name is requested, so a SIGTERM sent right after "ready"
  // ends the loop and the cleanup below runs.
  g_unix_signal_add(SIGTERM, on_stop_signal, &watcher);
  g_unix_signal_add(SIGINT, on_stop_signal, &watcher);
  guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, WATCHER_NAME,
                               G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus_acquired,
                               on_watcher_name_acquired, on_watcher_name_lost, &watcher, nullptr);
  g_main_loop_run(watcher.loop);
  // Items still registered at exit keep their watches until here. Removing them also frees their
  // ItemWatch and string copies.
  for (auto& [item, tracking] : watcher.watches) {
    g_bus_unwatch_name(tracking.name_watch);
    g_dbus_connection_signal_unsubscribe(watcher.bus, tracking.subscription);
  }
  g_bus_unown_name(owner);
  g_main_loop_unref(watcher.loop);
  return watcher.exit_code;
}

// ---- the host's side ---------------------------------------------------------------------------

struct Item {
  std::string bus_name;
  std::string path;
};

// Splits at the first slash: "NAME/a/b" gives bus name NAME and path "/a/b". Text with no slash is
// a bus name at the default item path.
Item parse_item(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return {std::string(text), ITEM_PATH};
  return {std::string(text.substr(0, slash)), std::string(text.substr(slash))};
}

// Blocks until the reply arrives or the timeout passes. Any error ends the process through
// fail_with, so every caller gets a reply. When reply_type is given, GDBus checks that the reply
// has that type.
Variant call(GDBusConnection* bus, const std::string& name, const std::string& path,
             const char* interface, const char* method, GVariant* parameters,
             const char* reply_type) {
  GError* raw = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, parameters,
                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &raw);
  if (!reply) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    fail_with(std::string(method) + " on " + name + path + ": " + error->message);
  }
  return Variant(reply);
}

// Reads one property through org.freedesktop.DBus.Properties.Get and returns the value inside the
// "(v)" reply as its own reference.
Variant get_property(GDBusConnection* bus, const std::string& name, const std::string& path,
                     const char* interface, const char* property) {
  auto reply = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface, property), "(v)");
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  return Variant(value);
}

// The first entry in the watcher's list is the earliest registered item that is still registered.
Item first_item(GDBusConnection* bus) {
  auto items =
      get_property(bus, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisteredStatusNotifierItems");
  if (g_variant_n_children(items.get()) == 0) fail_with("no item is registered");
  const gchar* first = nullptr;
  g_variant_get_child(items.get(), 0, "&s", &first);
  return parse_item(first);
}

// Removes mnemonic marks: a lone '_' is dropped and "__" shows as one '_'. For example,
// "_Open__File" becomes "Open_File", and a trailing lone '_' disappears.
std::string shown_label(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '_') {
      out += label[i];
    } else if (i + 1 < label.size() && label[i + 1] == '_') {
      out += '_';
      ++i;
    }
  }
  return out;
}

// Returns nullopt when the key is missing, so callers can use value_or or compare against a
// string.
std::optional<std::string> string_property(GVariant* properties, const char* key) {
  const gchar* value = nullptr;
  if (!g_variant_lookup(properties, key, "&s", &value)) return std::nullopt;
  return std::string(value);
}

// Calls visit(menu id, properties, depth) for every entry below the layout node, in order.
template <typename Visit>
void walk_layout(GVariant* node, int depth, Visit& visit) {
  // A layout node is (id, properties, children), and child 2 is the children array, each entry
  // boxed in a variant. Each entry is visited before its own children, which gives the depth-first
  // order a menu reads in from top to bottom.
  Variant children(g_variant_get_child_value(node, 2));
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    Variant boxed(g_variant_get_child_value(children.get(), i));
    Variant child(g_variant_get_variant(boxed.get()));
    gint32 id = 0;
    g_variant_get_child(child.get(), 0, "i", &id);
    Variant properties(g_variant_get_child_value(child.get(), 1));
    visit(id, properties.get(), depth);
    walk_layout(child.get(), depth + 1, visit);
  }
}

// Reads the item's Menu object path into menu_path, which click needs for its Event call. It then
// calls GetLayout from parent 0 with depth -1 and no property filter, and returns the root node.
Variant menu_layout(GDBusConnection* bus, const Item& item, std::string& menu_path) {
  auto menu = get_property(bus, item.bus_name, item.path, ITEM_INTERFACE, "Menu");
  menu_path = g_variant_get_string(menu.get(), nullptr);
  const gchar* no_properties[] = {nullptr};
  auto reply = call(bus, item.bus_name, menu_path, MENU_INTERFACE, "GetLayout",
                    g_variant_new("(ii^as)", 0, -1, no_properties), "(u(ia{sv}av))");
  return Variant(g_variant_get_child_value(reply.get(), 1));
}

int print_layout(GDBusConnection* bus, const Item& item) {
  std::string menu_path;
  auto root = menu_layout(bus, item, menu_path);
  auto visit = [](gint32, GVariant* properties, int depth) {
    std::string indent(size_t(depth) * 2, ' ');
    // A separator prints only "---" at its indentation, with no id, label or enabled field.
    if (string_property(properties, "type") == "separator") {
      std::printf("%s---\n", indent.c_str());
      return;
    }
    // An entry without an "enabled" property counts as enabled.
    gboolean enabled = TRUE;
    g_variant_lookup(properties, "enabled", "b", &enabled);
    std::printf("%s%s\t%s\t%s\n", indent.c_str(),
                string_property(properties, "qado-id").value_or("").c_str(),
                shown_label(string_property(properties, "label").value_or("")).c_str(),
                enabled ? "true" : "false");
  };
  walk_layout(root.get(), 0, visit);
  return 0;
}

// Picks the first entry in layout order whose qado-id matches; later duplicates are ignored. It
// then sends that entry a "clicked" Event with a zero int32 payload and timestamp 0.
int click(GDBusConnection* bus, const Item& item, const std::string& wanted) {
  std::string menu_path;
  auto root = menu_layout(bus, item, menu_path);
  std::optional<gint32> found;
  auto visit = [&](gint32 id, GVariant* properties, int) {
    if (!found && string_property(properties, "qado-id") == wanted) found = id;
  };
  walk_layout(root.get(), 0, visit);
  if (!found) fail_with("no menu entry " + wanted);
  call(bus, item.bus_name, menu_path, MENU_INTERFACE, "Event",
       g_variant_new("(isvu)", *found, "clicked", g_variant_new_int32(0), 0u), nullptr);
  return 0;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: sni_host serve | [--item ITEM] (items | tooltip | icon | layout | direction | "
      "click ID | "
      "activate [X Y] | context [X Y])\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering sends each line that serve prints, such as "ready", as soon as it is complete,
  // even when stdout is a pipe that a test reads.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<Item> named;
  // --item is recognised only as the first two arguments. Elsewhere it leads to a usage error.
  if (args.size() >= 2 && args[0] == "--item") {
    named = parse_item(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  const std::string& command = args[0];
  // serve accepts no further arguments and connects to the bus on its own through g_bus_own_name.
  if (command == "serve") return args.size() == 1 ? serve() : usage();

  GError* raw = nullptr;
  std::unique_ptr<GDBusConnection, Unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    fail_with(std::string("no session bus: ") + error->message);
  }
  if (command == "items" && args.size() == 1) {
    auto items = get_property(bus.get(), WATCHER_NAME, WATCHER_PATH, WATCHER_NAME,
                              "RegisteredStatusNotifierItems");
    for (gsize i = 0; i < g_variant_n_children(items.get()); ++i) {
      const gchar* item = nullptr;
      g_variant_get_child(items.get(), i, "&s", &item);
      std::printf("%s\n", item);
    }
    return 0;
  }
  // Every command below acts on the named item, or on the watcher's first item. first_item fails
  // when no item is registered.
  Item item = named ? *named : first_item(bus.get());
  if (command == "tooltip" && args.size() == 1) {
    auto tooltip = get_property(bus.get(), item.bus_name, item.path, ITEM_INTERFACE, "ToolTip");
    const gchar* text = nullptr;
    // Only field 3 of the ToolTip structure is read and printed.
    g_variant_get_child(tooltip.get(), 3, "&s", &text);
    std::printf("%s\n", text);
    return 0;
  }
  if (command == "icon" && args.size() == 1) {
    auto pixmaps = get_property(bus.get(), item.bus_name, item.path, ITEM_INTERFACE, "IconPixmap");
    if (g_variant_n_children(pixmaps.get()) == 0) fail_with("the item has no IconPixmap");
    Variant first(g_variant_get_child_value(pixmaps.get(), 0));
    gint32 width = 0, height = 0;
    g_variant_get_child(first.get(), 0, "i", &width);
    g_variant_get_child(first.get(), 1, "i", &height);
    Variant bytes(g_variant_get_child_value(first.get(), 2));
    gsize size = 0;
    // Element size 1 gives the pixel data as raw bytes. The first four bytes are printed in the
    // order they arrive, which the usage text calls AARRGGBB.
    const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
    // Fewer than four bytes cannot hold a first pixel.
    if (size < 4) fail_with("the IconPixmap holds no pixel");
    std::printf("%dx%d %02X%02X%02X%02X\n", width, height, argb[0], argb[1], argb[2], argb[3]);
    return 0;
  }
  if (command == "layout" && args.size() == 1) return print_layout(bus.get(), item);
  if (command == "direction" && args.size() == 1) {
    // TextDirection belongs to the menu object, so the item's Menu property is read first to find
    // that object's path.
    auto menu = get_property(bus.get(), item.bus_name, item.path, ITEM_INTERFACE, "Menu");
    auto direction =
        get_property(bus.get(), item.bus_name, g_variant_get_string(menu.get(), nullptr),
                     MENU_INTERFACE, "TextDirection");
    std::printf("%s\n", g_variant_get_string(direction.get(), nullptr));
    return 0;
  }
  if (command == "click" && args.size() == 2) return click(bus.get(), item, args[1]);
  if ((command == "activate" || command == "context") && (args.size() == 1 || args.size() == 3)) {
    // atoi turns text that is not a number into 0, so bad coordinates are sent as 0.
    int x = args.size() == 3 ? std::atoi(args[1].c_str()) : 0;
    int y = args.size() == 3 ? std::atoi(args[2].c_str()) : 0;
    call(bus.get(), item.bus_name, item.path, ITEM_INTERFACE,
         command == "activate" ? "Activate" : "ContextMenu", g_variant_new("(ii)", x, y), nullptr);
    return 0;
  }
  // Reached by an unknown command or by a known command with the wrong number of arguments.
  return usage();
}
