// The benchmarks' floor for a tray program with web pages: GTK 3, one WebKit context with two
// views (the second related to the first, so both share one web process) in two hidden windows,
// and a StatusNotifierItem on the session bus that registers with the watcher. Nothing else: what
// the measured program costs above this is its own.
//
//   reference_tray_webkit [--minimized] [--rebuild] [--dark]
//
// The first window is shown at start unless --minimized; the item's Activate shows it. With
// --dark the windows prefer GTK's dark theme from the first one's load on, as a program whose
// window is dark from its creation (GTK 3 styles everything again with the dark theme, after the
// default one its first window was made with). With
// --rebuild its page is one of about the settings page's size and kind that, each time it is
// shown, redraws its status and rebuilds a chart and a list of ten rows, as the settings page
// does, with nothing between the page and WebKit: what the program's web process grows by over
// openings beyond this one's is the program's own. When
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

// About 1,200 nodes in six sections, one shown; when shown, the status and figures are redrawn
// and the hidden chart (14 columns) and list (ten rows with a copy button each) are built anew,
// the way the settings page refreshes, and a 30 s refresh runs until it is hidden again.
constexpr const char* REBUILD_PAGE = R"html(<!doctype html><html><head><meta charset="utf-8"><style>
body { margin: 0; font: 14px sans-serif; background: #1c1d21; color: #eee; display: flex; }
nav { width: 200px; padding: 12px; } nav button { display: block; width: 100%; margin: 4px 0;
  border-radius: 8px; border: 0; padding: 8px; background: #2a2b31; color: inherit;
  transition: background 0.15s; }
main { flex: 1; padding: 16px; overflow: auto; height: 100vh; box-sizing: border-box; }
.card { border-radius: 12px; background: #26272c; box-shadow: 0 1px 3px #0008; padding: 12px;
  margin: 8px 0; } .row { display: flex; gap: 8px; align-items: center; padding: 6px 0; }
.hint { color: #aaa; font-size: 12px; } .dot { width: 8px; height: 8px; border-radius: 50%;
  background: #4c4; } .chart { display: flex; gap: 4px; height: 120px; }
.col { flex: 1; display: flex; flex-direction: column; } .track { flex: 1; display: flex;
  align-items: flex-end; } .bar { width: 100%; background: #58f; border-radius: 4px 4px 0 0;
  animation: grow 0.32s ease-out; } @keyframes grow { from { transform: scaleY(0); } }
.fix { display: flex; gap: 8px; padding: 6px; border-radius: 8px; background: #2a2b31; }
.chip { border-radius: 999px; padding: 2px 8px; background: #345; }
</style></head><body><nav id="nav"></nav><main id="main"></main><script>
const el = (tag, cls, text) => { const n = document.createElement(tag);
  if (cls) n.className = cls; if (text !== undefined) n.textContent = text; return n; };
const icon = () => { const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 24 24'); svg.setAttribute('width', '16');
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  path.setAttribute('d', 'M8 8h10v12H8zM4 4h10v2H6v10H4z'); svg.append(path); return svg; };
for (let i = 0; i < 6; i++) document.getElementById('nav').append(el('button', '', 'Section ' + i));
const sections = [];
for (let s = 0; s < 6; s++) {
  const section = el('section'); section.hidden = s !== 0;
  for (let c = 0; c < 12; c++) {
    const card = el('div', 'card');
    for (let r = 0; r < 4; r++) {
      const row = el('div', 'row'); const texts = el('div');
      texts.append(el('div', '', 'Row title ' + r), el('div', 'hint', 'A hint for the row.'));
      const input = el('input'); input.type = 'checkbox';
      row.append(el('span', 'dot'), texts, input); card.append(row);
    }
    section.append(card);
  }
  sections.push(section); document.getElementById('main').append(section);
}
const status = el('span', '', ''); const today = el('span', '', '0');
sections[0].prepend(status, today);
const chart = el('div', 'chart'); const recent = el('div'); sections[2].prepend(chart, recent);
let refreshes = 0;
function refresh() {
  refreshes++;
  status.textContent = 'Active ' + refreshes; today.textContent = String(refreshes);
  chart.replaceChildren(...Array.from({length: 14}, (_, i) => {
    const col = el('div', 'col'); const bar = el('div', 'bar');
    bar.style.height = ((refreshes + i) % 10) * 10 + '%';
    const track = el('div', 'track'); track.append(bar);
    col.append(el('div', '', String(i)), track, el('div', '', 'Mon')); return col; }));
  recent.replaceChildren(...Array.from({length: 10}, (_, i) => {
    const row = el('div', 'fix'); const texts = el('div');
    texts.append(el('div', '', '\u0627\u0644\u0633\u0644\u0627\u0645 ' + i), el('div', '', 'hgsghl'));
    const copy = el('button'); copy.append(icon());
    copy.addEventListener('click', () => navigator.clipboard.writeText(String(i)));
    row.append(el('span', 'chip', 'To Arabic'), texts, el('span', '', refreshes + ' min'), copy);
    return row; }));
}
let timer = 0;
document.addEventListener('visibilitychange', () => {
  clearInterval(timer); timer = 0;
  if (document.hidden) return;
  refresh(); timer = setInterval(refresh, 30000);
});
</script></body></html>)html";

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

GtkWidget* page_window(WebKitWebContext* context, GtkWidget* related, const char* page) {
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
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  bool minimized = false;
  bool rebuild = false;
  bool dark = false;
  for (int i = 1; i < argc; ++i) {
    minimized = minimized || std::strcmp(argv[i], "--minimized") == 0;
    rebuild = rebuild || std::strcmp(argv[i], "--rebuild") == 0;
    dark = dark || std::strcmp(argv[i], "--dark") == 0;
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  main_window = page_window(context, nullptr, rebuild ? REBUILD_PAGE : PAGE);
  if (dark)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkWidget* second = page_window(context, gtk_bin_get_child(GTK_BIN(main_window)), PAGE);
  gtk_widget_realize(second);
  if (!minimized) gtk_widget_show_all(main_window);

  const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  g_bus_own_name(G_BUS_TYPE_SESSION, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, on_bus,
                 nullptr, nullptr, nullptr);
  gtk_main();
  return 0;
}
