// The benchmarks' floor for a tray program with web pages: GTK 3, one WebKit context with two
// views (the second related to the first, so both share one web process) in two hidden windows,
// and a StatusNotifierItem on the session bus that registers with the watcher. Nothing else: what
// the measured program costs above this is its own.
//
//   reference_tray_webkit [--minimized]
//
// The first window is shown at start unless --minimized; the item's Activate shows it. When
// QADO_MEASURE_PAINT names a file, the first draw of the first view after its load appends
// "main MICROSECONDS-SINCE-EPOCH" to it, as the measured program does.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  </interface>
</node>)xml";

constexpr const char* PAGE =
    "<!doctype html><html><body><h1>Reference</h1><p>A page.</p></body></html>";

GtkWidget* main_window = nullptr;
gulong draw_handler = 0;

gboolean on_draw(GtkWidget* view, cairo_t*, gpointer) {
  g_signal_handler_disconnect(view, draw_handler);
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string line = "main " + std::to_string(now) + "\n";
  const int fd = open(std::getenv("QADO_MEASURE_PAINT"),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    (void)!write(fd, line.data(), line.size());
    close(fd);
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || draw_handler != 0) return;
  draw_handler = g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                       GError**, gpointer) {
  if (std::strcmp(name, "Category") == 0) return g_variant_new_string("ApplicationStatus");
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("Active");
  if (std::strcmp(name, "IconName") == 0) return g_variant_new_string("input-keyboard");
  return g_variant_new_string("reference");
}

void call_method(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer) {
  gtk_widget_show_all(main_window);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void on_watcher(GDBusConnection* bus, const char*, const char*, gpointer name) {
  g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                         g_variant_new("(s)", static_cast<const char*>(name)), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void on_bus(GDBusConnection* bus, const char* name, gpointer) {
  static const GDBusInterfaceVTable vtable{call_method, get_property, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, nullptr);
  g_dbus_connection_register_object(bus, "/StatusNotifierItem", node->interfaces[0], &vtable,
                                    nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  g_bus_watch_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                 G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher, nullptr, g_strdup(name),
                                 g_free);
}

GtkWidget* page_window(WebKitWebContext* context, GtkWidget* related) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_title(GTK_WINDOW(window), "Reference");
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  GtkWidget* view =
      related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, nullptr))
              : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  if (!related && std::getenv("QADO_MEASURE_PAINT"))
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "about:blank");
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  const bool minimized = argc > 1 && std::strcmp(argv[1], "--minimized") == 0;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  main_window = page_window(context, nullptr);
  GtkWidget* second = page_window(context, gtk_bin_get_child(GTK_BIN(main_window)));
  gtk_widget_realize(second);
  if (!minimized) gtk_widget_show_all(main_window);

  const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  g_bus_own_name(G_BUS_TYPE_SESSION, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, on_bus,
                 nullptr, nullptr, nullptr);
  gtk_main();
  return 0;
}
