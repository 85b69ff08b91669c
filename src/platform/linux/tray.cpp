// The notification-area icon as a StatusNotifierItem on the session bus, its menu exported through
// libdbusmenu-glib. The item owns "org.kde.StatusNotifierItem-PID-N", answers the host's clicks
// (Activate is a left click) and registers with the StatusNotifierWatcher whenever one appears.
// Without a bus or a watcher the icon is kept, menu and tooltip included, and simply not shown.
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/linux_factories.h"
#include "platform/log_sink.h"

namespace qado::platform::linux_desktop {
namespace {

// Names both the interface looked up in ITEM_XML and the interface of every signal emitted, so the
// two always match.
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
// The watcher's bus name also serves as its interface name in the RegisterStatusNotifierItem call.
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
// The platform menu's id of each exported item, read back by hosts and by our click handler.
constexpr const char* ITEM_ID_PROPERTY = "qado-id";

// Introspection data for the exported item: get_item_property and call_item_method answer only
// what is declared here, and emit_item_signal sends the declared signals by name.
constexpr const char* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Tolerates null, as the XML parse in item_interface_info may give no node.
struct DBusNodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const {
    if (info) g_dbus_node_info_unref(info);
  }
};

GDBusInterfaceInfo* item_interface_info() {
  // Parsed once and kept for the life of the process: registrations refer to it.
  static std::unique_ptr<GDBusNodeInfo, DBusNodeInfoUnref> node(
      g_dbus_node_info_new_for_xml(ITEM_XML, nullptr));
  // A failed parse leaves node null, and the interface lookup is then skipped.
  return node ? g_dbus_node_info_lookup_interface(node.get(), ITEM_INTERFACE) : nullptr;
}

// dbusmenu marks mnemonics with "_": the menu's "&&" is one "&", and a literal "_" is doubled.
std::string menu_label(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    // A literal underscore is emitted twice: "snake_case" becomes "snake__case".
    if (label[i] == '_') out += '_';
    out += label[i];
    // For "Save && Quit" the first '&' is kept and the second skipped, giving "Save & Quit"; a
    // lone '&' passes through unchanged.
    if (label[i] == '&' && i + 1 < label.size() && label[i + 1] == '&') ++i;
  }
  return out;
}

// Each live icon takes the lowest free slot; the first one has the conventional object paths.
class Slots {
 public:
  // Scans upward from 1 for the first free number: with slots 1 and 3 taken, take() returns 2. The
  // mutex guards used_ because one set serves every tray in the process.
  int take() {
    std::lock_guard lock(mutex_);
    int slot = 1;
    while (used_.count(slot)) ++slot;
    used_.insert(slot);
    return slot;
  }
  // Releasing a slot that is not held does nothing, as erasing a missing key is a no-op.
  void release(int slot) {
    std::lock_guard lock(mutex_);
    used_.erase(slot);
  }

 private:
  std::mutex mutex_;
  std::set<int> used_;
};
// One set for the whole process, so icons of separate trays never share a bus name or object path.
Slots& icon_slots() {
  static Slots slots;
  return slots;
}

// Shared by the icon and each menu item's closure; the items hold it weakly through WeakHandlers,
// so once withdraw drops the icon's reference a late activation finds nothing to call.
struct Handlers {
  std::function<void(std::string_view)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

// Everything one icon needs on the bus. Its address is the user data of every D-Bus callback, so
// it lives behind a unique_ptr and must stay put until withdraw.
struct TrayIcon {
  std::string key;
  // Zero means no slot is held; withdraw releases it only when non-zero.
  int slot = 0;
  std::string bus_name;
  std::string item_path;
  std::string menu_path;
  std::string title;
  std::string tooltip;
  TextDirection direction = TextDirection::LeftToRight;
  RgbaImage image;
  std::shared_ptr<Handlers> handlers;
  GObjectPtr<DbusmenuMenuitem> root;
  GObjectPtr<DbusmenuServer> server;
  GObjectPtr<GDBusConnection> bus;
  GObjectPtr<GCancellable> cancellable;
  // These three ids are zero while nothing is set up, which withdraw checks before undoing each.
  guint registration = 0;
  guint owner_id = 0;
  guint watch_id = 0;
  // Registration with the watcher needs both flags true; whichever becomes true second triggers
  // it.
  bool name_owned = false;
  bool watcher_present = false;
  // Keeps the no-watcher message to one line per icon, however often the watcher comes and goes.
  bool told_no_watcher = false;
};

// Reorders each four-byte pixel from RGBA into the ARGB order of IconPixmap: the bytes 10 20 30 40
// (r g b a) become 40 10 20 30. The result holds one pixmap of the image's size.
GVariant* pixmaps_variant(const RgbaImage& image) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  std::vector<std::uint8_t> argb(image.rgba.size());
  // The bound stops before an incomplete trailing pixel; create has already checked with
  // valid_image that there is none.
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  g_variant_builder_add(&pixmaps, "(ii@ay)", image.width, image.height, bytes);
  return g_variant_builder_end(&pixmaps);
}

// Each read is answered from the icon's current fields, so a changed tooltip is seen on the host's
// next read; unknown names fail with UnknownProperty.
GVariant* get_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* name, GError** error, gpointer data) {
  const auto& icon = *static_cast<TrayIcon*>(data);
  std::string_view property(name);
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(("qado-" + icon.key).c_str());
  if (property == "Title") return g_variant_new_string(icon.title.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  // Empty, leaving IconPixmap as the icon's only image.
  if (property == "IconName") return g_variant_new_string("");
  if (property == "IconPixmap") return pixmaps_variant(icon.image);
  if (property == "ToolTip") {
    // The tuple is icon name, icon pixmaps, title and text: no tooltip icon, the title as heading
    // and the stored tooltip as body.
    return g_variant_new("(s@a(iiay)ss)", "",
                         g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         icon.title.c_str(), icon.tooltip.c_str());
  }
  if (property == "Menu") return g_variant_new_object_path(icon.menu_path.c_str());
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// Every method is answered with an empty reply. Activate, SecondaryActivate and ContextMenu become
// left, middle and right clicks; Scroll and any other method produce no event.
void call_item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                      gpointer data) {
  // Copying the shared_ptr keeps the Handlers alive through this call even if withdraw resets the
  // icon's reference meanwhile.
  auto handlers = static_cast<TrayIcon*>(data)->handlers;
  // The host shows the exported menu itself; a context-menu request is the right button's click.
  std::optional<TrayIconEvent::Button> button;
  std::string_view name(method);
  if (name == "Activate") button = TrayIconEvent::Button::Left;
  if (name == "SecondaryActivate") button = TrayIconEvent::Button::Middle;
  if (name == "ContextMenu") button = TrayIconEvent::Button::Right;
  // Answer first: the handler may open a window and must not keep the host waiting.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Each click is reported as a single Up state, as the host sends no separate press.
  if (button && handlers && handlers->on_icon) {
    handlers->on_icon(TrayIconEvent{TrayIconEvent::Kind::Click, *button, TrayIconEvent::State::Up});
  }
}

// No property setter: the item's properties are read-only.
const GDBusInterfaceVTable ITEM_VTABLE = {call_item_method, get_item_property, nullptr, {}};

// Does nothing before the object is registered or without a bus.
void emit_item_signal(TrayIcon& icon, const char* name) {
  if (!icon.bus || !icon.registration) return;
  g_dbus_connection_emit_signal(icon.bus.get(), nullptr, icon.item_path.c_str(), ITEM_INTERFACE,
                                name, nullptr, nullptr);
}

// Completes RegisterStatusNotifierItem; success is silent and only a refusal is logged.
void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  GErrorPtr error(raw);
  // A cancelled call belongs to an icon that is gone: data must not be touched.
  if (!error || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto& icon = *static_cast<TrayIcon*>(data);
  log_platform("the StatusNotifierWatcher refused the tray icon " + icon.key + ": " +
               error->message);
}

// Called from on_name_acquired and on_watcher_appeared, so a watcher that restarts gets the icon
// registered again.
void register_with_watcher(TrayIcon& icon) {
  if (!icon.name_owned || !icon.watcher_present) return;
  // The first slot uses the conventional path, which the watcher finds from the name alone.
  const std::string& service = icon.slot == 1 ? icon.bus_name : icon.item_path;
  // Uses the default timeout; withdraw cancels the call through icon.cancellable, so on_registered
  // reads &icon only for a call that was not cancelled.
  g_dbus_connection_call(icon.bus.get(), WATCHER_NAME, WATCHER_PATH, WATCHER_NAME,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", service.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, icon.cancellable.get(), on_registered,
                         &icon);
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  auto& icon = *static_cast<TrayIcon*>(data);
  icon.name_owned = true;
  register_with_watcher(icon);
}

// Registration waits until the name is acquired again; with DO_NOT_QUEUE a name already owned
// elsewhere ends here at once.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
  auto& icon = *static_cast<TrayIcon*>(data);
  icon.name_owned = false;
  log_platform(std::string("the tray icon cannot own the bus name ") + name);
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto& icon = *static_cast<TrayIcon*>(data);
  icon.watcher_present = true;
  register_with_watcher(icon);
}

// GDBus also reports a vanish right after the watch starts when no watcher owns the name, which is
// the usual first message.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto& icon = *static_cast<TrayIcon*>(data);
  icon.watcher_present = false;
  if (icon.told_no_watcher) return;
  icon.told_no_watcher = true;
  log_platform(
      "no StatusNotifierWatcher on the session bus: the tray icon is not shown until "
      "one starts");
}

// Per-item closure data, deleted by free_weak_handlers when the signal connection goes.
struct WeakHandlers {
  std::weak_ptr<Handlers> handlers;
};

// Reads the clicked item's own id; an item created without an id never reaches on_menu.
void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
  auto handlers = static_cast<WeakHandlers*>(data)->handlers.lock();
  const char* id = dbusmenu_menuitem_property_get(item, ITEM_ID_PROPERTY);
  if (handlers && id && handlers->on_menu) handlers->on_menu(id);
}

// The temporary unique_ptr exists only to delete the WeakHandlers.
void free_weak_handlers(gpointer data, GClosure*) {
  std::unique_ptr<WeakHandlers>(static_cast<WeakHandlers*>(data));
}

// Mirrors the MenuItem tree into dbusmenu items recursively: separators get a type instead of a
// label, submenus get their children beneath them, and only Normal items are connected to
// on_item_activated.
void append_items(DbusmenuMenuitem* parent, const std::vector<MenuItem>& items,
                  const std::shared_ptr<Handlers>& handlers) {
  for (const auto& item : items) {
    auto entry = adopt(dbusmenu_menuitem_new());
    if (item.kind == MenuItem::Kind::Separator) {
      dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                     menu_label(item.label).c_str());
    }
    // Set on every kind, separators and submenus included.
    dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
    if (!item.id.empty()) {
      dbusmenu_menuitem_property_set(entry.get(), ITEM_ID_PROPERTY, item.id.c_str());
    }
    if (item.kind == MenuItem::Kind::Submenu) {
      dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                     DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
      append_items(entry.get(), item.children, handlers);
    } else if (item.kind == MenuItem::Kind::Normal) {
      // release() hands ownership of the WeakHandlers to the signal connection.
      auto weak = std::make_unique<WeakHandlers>(WeakHandlers{handlers});
      g_signal_connect_data(entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                            G_CALLBACK(on_item_activated), weak.release(), free_weak_handlers,
                            GConnectFlags(0));
    }
    dbusmenu_menuitem_child_append(parent, entry.get());
  }
}

// An unlabelled root whose children are the top-level entries; the caller keeps it in
// TrayIcon::root.
GObjectPtr<DbusmenuMenuitem> build_root(const std::vector<MenuItem>& items,
                                        const std::shared_ptr<Handlers>& handlers) {
  auto root = adopt(dbusmenu_menuitem_new());
  append_items(root.get(), items, handlers);
  return root;
}

// Said whole to the host, not left to its guess from the process's locale.
void export_direction(TrayIcon& icon) {
  // Without a server (no bus, or before publish) the direction is only stored; publish exports it
  // later.
  if (!icon.server) return;
  dbusmenu_server_set_text_direction(icon.server.get(), icon.direction == TextDirection::RightToLeft
                                                            ? DBUSMENU_TEXT_DIRECTION_RTL
                                                            : DBUSMENU_TEXT_DIRECTION_LTR);
}

// Exactly four bytes per pixel: a 16 by 16 image needs 1024 bytes. The sizes are widened to size_t
// before multiplying.
bool valid_image(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == size_t(image.width) * size_t(image.height) * 4;
}

// All bus work and every access to icons_ run on the main thread through main_thread_.invoke, so
// the map needs no lock of its own.
class StatusNotifierTray final : public Tray {
 public:
  explicit StatusNotifierTray(MainThread& main_thread) : main_thread_(main_thread) {}
  // Withdraws each icon on the main thread before freeing it, since the bus callbacks hold raw
  // pointers to the TrayIcon.
  ~StatusNotifierTray() override {
    (void)main_thread_.invoke([this] {
      for (auto& [key, icon] : icons_) withdraw(*icon);
      icons_.clear();
    });
  }

  // A duplicate id or a malformed image fails before any slot is taken. Otherwise process 4321
  // with slot 2 gets bus name org.kde.StatusNotifierItem-4321-2, item path /StatusNotifierItem/2
  // and menu path /MenuBar/2; slot 1 gets no path suffix.
  Status create(std::string_view id, const RgbaImage& image, std::string_view tooltip,
                const std::vector<MenuItem>& menu, std::function<void(std::string_view)> on_menu,
                std::function<void(const TrayIconEvent&)> on_icon) override {
    Status status;
    const auto done = main_thread_.invoke([&] {
      std::string key(id);
      if (icons_.count(key)) {
        status = fail("the tray icon " + key + " exists already");
        return;
      }
      if (!valid_image(image)) {
        status = fail("the tray icon image is empty or malformed");
        return;
      }
      auto icon = std::make_unique<TrayIcon>();
      icon->key = key;
      icon->title = "Qado";
      icon->tooltip = std::string(tooltip);
      icon->image = image;
      icon->handlers = std::make_shared<Handlers>(Handlers{std::move(on_menu), std::move(on_icon)});
      icon->root = build_root(menu, icon->handlers);
      icon->slot = icon_slots().take();
      auto suffix = icon->slot == 1 ? std::string() : "/" + std::to_string(icon->slot);
      icon->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                       std::to_string(icon->slot);
      icon->item_path = "/StatusNotifierItem" + suffix;
      icon->menu_path = "/MenuBar" + suffix;
      // The TrayIcon's heap address does not change when its unique_ptr moves into icons_, so the
      // pointers given to GDBus here stay valid.
      status = publish(*icon);
      if (!status) {
        // Undoes whatever publish set up and releases the slot before the unique_ptr deletes the
        // icon.
        withdraw(*icon);
        return;
      }
      icons_.emplace(key, std::move(icon));
    });
    // A failed invoke is returned as is; status was then never set.
    if (!done) return done;
    return status;
  }

  bool exists(std::string_view id) override {
    bool found = false;
    (void)main_thread_.invoke([&] { found = icons_.count(std::string(id)) > 0; });
    return found;
  }

  // The new tree uses the same shared Handlers, so menu clicks keep going to the on_menu given at
  // create.
  Status set_menu(std::string_view id, const std::vector<MenuItem>& menu) override {
    return with_icon(id, [&](TrayIcon& icon) {
      auto root = build_root(menu, icon.handlers);
      // Without a server only the stored root changes; the old root is dropped after the server
      // has switched.
      if (icon.server) dbusmenu_server_set_root(icon.server.get(), root.get());
      icon.root = std::move(root);
    });
  }

  // Unchanged text emits nothing; a change emits NewToolTip so hosts read ToolTip again.
  Status set_tooltip(std::string_view id, std::string_view text) override {
    return with_icon(id, [&](TrayIcon& icon) {
      if (icon.tooltip == text) return;
      icon.tooltip = std::string(text);
      emit_item_signal(icon, "NewToolTip");
    });
  }

  Status set_text_direction(std::string_view id, TextDirection direction) override {
    return with_icon(id, [&](TrayIcon& icon) {
      if (icon.direction == direction) return;
      icon.direction = direction;
      export_direction(icon);
    });
  }

 private:
  template <typename F>
  Status with_icon(std::string_view id, F&& action) {
    Status status;
    const auto done = main_thread_.invoke([&] {
      auto it = icons_.find(std::string(id));
      if (it == icons_.end()) {
        status = fail("no tray icon " + std::string(id));
        return;
      }
      action(*it->second);
    });
    if (!done) return done;
    return status;
  }

  // Puts the item and its menu on the session bus; without a bus the icon lives on unseen.
  Status publish(TrayIcon& icon) {
    GError* raw = nullptr;
    // With no session bus publish still succeeds: create keeps the icon, menu and tooltip
    // included.
    icon.bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!icon.bus) {
      log_platform(std::string("no session bus: the tray icon is not shown (") +
                   (error ? error->message : "unknown error") + ")");
      return {};
    }
    raw = nullptr;
    // &icon is the user data for every property read and method call until withdraw unregisters
    // the object.
    icon.registration = g_dbus_connection_register_object(icon.bus.get(), icon.item_path.c_str(),
                                                          item_interface_info(), &ITEM_VTABLE,
                                                          &icon, nullptr, &raw);
    error.reset(raw);
    // Failing here makes create withdraw the icon, with nothing else yet set up.
    if (!icon.registration) {
      return fail("cannot export the tray icon on the session bus: " +
                  std::string(error ? error->message : "unknown error"));
    }
    icon.server = adopt(dbusmenu_server_new(icon.menu_path.c_str()));
    export_direction(icon);
    dbusmenu_server_set_root(icon.server.get(), icon.root.get());
    icon.cancellable = adopt(g_cancellable_new());
    // register_with_watcher, run from these callbacks, uses the cancellable created just above.
    icon.owner_id = g_bus_own_name_on_connection(icon.bus.get(), icon.bus_name.c_str(),
                                                 G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                 on_name_acquired, on_name_lost, &icon, nullptr);
    icon.watch_id =
        g_bus_watch_name_on_connection(icon.bus.get(), WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_watcher_appeared, on_watcher_vanished, &icon, nullptr);
    return {};
  }

  // Takes the icon off the bus; no callback refers to it afterwards.
  static void withdraw(TrayIcon& icon) {
    // Cancelling first makes a pending registration reply end as cancelled, which on_registered
    // ignores without touching the icon.
    if (icon.cancellable) g_cancellable_cancel(icon.cancellable.get());
    if (icon.watch_id) g_bus_unwatch_name(icon.watch_id);
    if (icon.owner_id) g_bus_unown_name(icon.owner_id);
    if (icon.registration) g_dbus_connection_unregister_object(icon.bus.get(), icon.registration);
    // Zeroed, like slot below, so a repeated withdraw undoes nothing twice.
    icon.watch_id = icon.owner_id = icon.registration = 0;
    icon.server.reset();
    icon.root.reset();
    // Leaves the menu items' weak pointers empty, so a late activation is ignored.
    icon.handlers.reset();
    if (icon.slot) icon_slots().release(icon.slot);
    icon.slot = 0;
  }

  MainThread& main_thread_;
  // Keyed by the id given to create; each unique_ptr keeps its TrayIcon at a fixed address for the
  // raw pointers held by GDBus.
  std::map<std::string, std::unique_ptr<TrayIcon>> icons_;
};

}  // namespace

// The tray keeps a reference to main_thread, which must outlive it.
std::unique_ptr<Tray> make_tray(MainThread& main_thread) {
  return std::make_unique<StatusNotifierTray>(main_thread);
}

}  // namespace qado::platform::linux_desktop
