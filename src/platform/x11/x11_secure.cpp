// The focused accessible's role, followed on the accessibility bus (AT-SPI over D-Bus) from the
// focus events the applications send, on a thread of its own: the role is asked once per focus
// change, never per key.
#include "platform/x11/x11_secure.h"

#include <gio/gio.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "base/thread_name.h"
#include "platform/x11/x11_connection.h"

namespace qado::platform::x11 {
namespace {

// The role AT-SPI gives a text field whose text is hidden.
constexpr guint32 ROLE_PASSWORD_TEXT = 40;
// How long an application may take to say the focused object's role; until then the field is
// taken for a password field.
constexpr int ROLE_TIMEOUT_MS = 500;
// The accessibility bus may come up after the program (at login): it is looked for this often.
constexpr guint RETRY_SECONDS = 2;

constexpr const char* REGISTRY = "org.a11y.atspi.Registry";
constexpr const char* REGISTRY_PATH = "/org/a11y/atspi/registry";
constexpr const char* FOCUS_EVENT = "object:state-changed:focused";

}  // namespace

struct SecureInput::Bus {
  explicit Bus(SecureInput& owner)
      : owner(owner),
        context(g_main_context_new()),
        loop(g_main_loop_new(context, FALSE)),
        cancellable(g_cancellable_new()) {
    // Read here, not on the bus thread: the environment is not safe to read beside a setenv.
    if (const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS")) session_address = session;
    thread = std::thread([this] {
      base::name_this_thread("secure input");
      run();
    });
  }

  ~Bus() {
    // The thread may not have reached its loop yet, or wait in a connection being made: the quit
    // is queued on its context, and what it waits for is called off.
    g_cancellable_cancel(cancellable);
    GSource* stop = g_idle_source_new();
    g_source_set_callback(
        stop,
        [](gpointer main_loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(main_loop));
          return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(stop, context);
    g_source_unref(stop);
    if (thread.joinable()) thread.join();
    g_object_unref(cancellable);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void run() {
    g_main_context_push_thread_default(context);
    connect();
    if (!connection) start_retry();
    g_main_loop_run(loop);
    stop_retry();
    // Calls still out end now, with their callbacks run here.
    g_cancellable_cancel(cancellable);
    while (pending_calls > 0) g_main_context_iteration(context, TRUE);
    drop_connection();
    g_main_context_pop_thread_default(context);
  }

  // The bus's address: the root window's AT_SPI_BUS property, which the bus launcher sets on the
  // display, else what the session bus's launcher says (only when a session bus is named: GLib
  // would otherwise start one).
  std::string address() {
    if (!display) display = open_display(nullptr);
    if (display) {
      Display* d = display.get();
      if (auto p = read_property(d, DefaultRootWindow(d), intern(d, "AT_SPI_BUS"));
          p && p->format == 8 && !p->bytes.empty())
        return std::string(p->bytes.begin(), p->bytes.end());
    }
    if (session_address.empty() || session_address.starts_with("disabled:")) return {};
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return {};
    std::string out;
    if (GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr)) {
      const gchar* value = nullptr;
      g_variant_get(reply, "(&s)", &value);
      if (value) out = value;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
    return out;
  }

  // While there is no connection the bus is looked for again every few seconds; a connection that
  // is up needs no timer (its closing starts the looking again).
  void start_retry() {
    if (retry) return;
    retry = g_timeout_source_new_seconds(RETRY_SECONDS);
    g_source_set_callback(
        retry,
        [](gpointer self) -> gboolean {
          auto* bus = static_cast<Bus*>(self);
          bus->connect();
          if (!bus->connection) return G_SOURCE_CONTINUE;
          g_source_unref(bus->retry);
          bus->retry = nullptr;
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(retry, context);
  }

  void stop_retry() {
    if (!retry) return;
    g_source_destroy(retry);
    g_source_unref(retry);
    retry = nullptr;
  }

  void connect() {
    if (connection && !g_dbus_connection_is_closed(connection)) return;
    if (connection) drop_connection();
    const std::string where = address();
    if (where.empty()) return;
    connection = g_dbus_connection_new_for_address_sync(
        where.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, nullptr);
    if (!connection) return;
    closed_handler = g_signal_connect(connection, "closed", G_CALLBACK(&Bus::on_closed), this);
    subscription = g_dbus_connection_signal_subscribe(
        connection, nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr, "focused",
        G_DBUS_SIGNAL_FLAGS_NONE, &Bus::on_state_changed, this, nullptr);
    // Applications send focus events only while someone has asked the registry for them.
    register_event(true);
  }

  // The bus went away (it is restarted with the session, say): it is looked for again.
  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer self) {
    auto* bus = static_cast<Bus*>(self);
    bus->drop_connection();
    bus->start_retry();
  }

  void drop_connection() {
    if (sender_watch) g_bus_unwatch_name(sender_watch);
    sender_watch = 0;
    focused_sender.clear();
    focused_path.clear();
    if (!connection) return;
    if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
    subscription = 0;
    if (closed_handler) g_signal_handler_disconnect(connection, closed_handler);
    closed_handler = 0;
    g_object_unref(connection);
    connection = nullptr;
    ++generation;
    owner.password_ = false;
  }

  // Today's registry takes the event with the properties wanted and the listener's bus name;
  // older ones take the event alone.
  void register_event(bool current_form) {
    const gchar* const no_properties[] = {nullptr};
    GVariant* args = current_form ? g_variant_new("(s^ass)", FOCUS_EVENT, no_properties, "")
                                  : g_variant_new("(s)", FOCUS_EVENT);
    auto* call = new Call{this, 0, current_form};
    ++pending_calls;
    g_dbus_connection_call(connection, REGISTRY, REGISTRY_PATH, REGISTRY, "RegisterEvent", args,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &Bus::on_registered,
                           call);
  }

  struct Call {
    Bus* bus;
    std::uint64_t generation;
    bool current_form;
  };

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    Bus* bus = call->bus;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    --bus->pending_calls;
    if (reply) g_variant_unref(reply);
    const bool retry = !reply && call->current_form &&
                       g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS) &&
                       bus->connection == G_DBUS_CONNECTION(source);
    if (error) g_error_free(error);
    delete call;
    if (retry) bus->register_event(false);
  }

  static void on_state_changed(GDBusConnection* connection, const gchar* sender, const gchar* path,
                               const gchar*, const gchar*, GVariant* params, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    if (!sender || !path || !g_variant_is_of_type(params, G_VARIANT_TYPE_TUPLE) ||
        g_variant_n_children(params) < 2)
      return;
    GVariant* detail = g_variant_get_child_value(params, 1);
    const bool gained =
        g_variant_is_of_type(detail, G_VARIANT_TYPE_INT32) && g_variant_get_int32(detail) != 0;
    g_variant_unref(detail);
    if (!gained) {
      if (bus->focused_sender == sender && bus->focused_path == path) {
        ++bus->generation;
        bus->focused_sender.clear();
        bus->focused_path.clear();
        bus->owner.password_ = false;
      }
      return;
    }
    if (bus->focused_sender != sender) bus->watch_sender(sender);
    bus->focused_sender = sender;
    bus->focused_path = path;
    // A secret may be typed before the answer comes: until then the field counts as one.
    bus->owner.password_ = true;
    auto* call = new Call{bus, ++bus->generation, true};
    ++bus->pending_calls;
    g_dbus_connection_call(connection, sender, path, "org.a11y.atspi.Accessible", "GetRole",
                           nullptr, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           ROLE_TIMEOUT_MS, bus->cancellable, &Bus::on_role, call);
  }

  // An application that ends with the focus in its password field tells of no focus lost.
  void watch_sender(const gchar* sender) {
    if (sender_watch) g_bus_unwatch_name(sender_watch);
    sender_watch = g_bus_watch_name_on_connection(
        connection, sender, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar* name, gpointer data) {
          auto* bus = static_cast<Bus*>(data);
          if (bus->focused_sender != name) return;
          ++bus->generation;
          bus->focused_sender.clear();
          bus->focused_path.clear();
          bus->owner.password_ = false;
        },
        this, nullptr);
  }

  static void on_role(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    Bus* bus = call->bus;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    --bus->pending_calls;
    guint32 role = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &role);
      g_variant_unref(reply);
    }
    if (call->generation == bus->generation) bus->owner.password_ = role == ROLE_PASSWORD_TEXT;
    delete call;
  }

  SecureInput& owner;
  GMainContext* context;
  GMainLoop* loop;
  GCancellable* cancellable;
  std::string session_address;
  std::thread thread;
  DisplayPtr display;
  GDBusConnection* connection = nullptr;
  guint subscription = 0;
  gulong closed_handler = 0;
  GSource* retry = nullptr;  // while no connection is up
  guint sender_watch = 0;    // the application whose object has the focus
  int pending_calls = 0;
  std::uint64_t generation = 0;  // of the focused object; a role answered for an older is dropped
  std::string focused_sender, focused_path;
};

SecureInput::SecureInput() : bus_(std::make_unique<Bus>(*this)) {}

SecureInput::~SecureInput() {
  bus_.reset();
}

std::shared_ptr<SecureInput> SecureInput::shared() {
  static std::mutex mutex;
  static std::weak_ptr<SecureInput> current;
  std::lock_guard lock(mutex);
  if (auto live = current.lock()) return live;
  std::shared_ptr<SecureInput> made(new SecureInput());
  current = made;
  return made;
}

}  // namespace qado::platform::x11
