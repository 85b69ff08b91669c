/*
 * Times the first paint of a page window once its page has loaded. probe_first_paint hooks
 * "load-changed". When the first load finishes, on_load_changed connects a draw handler that runs
 * after the default one and queues a draw. On that draw, on_draw disconnects itself and appends
 * the line. A deque keeps element addresses fixed on emplace_back, so the Probe pointers given to
 * the signals stay valid.
 */
#include "platform/linux/paint_probe.h"

#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <deque>

namespace qado::platform::linux_desktop {

namespace {

struct Probe {
  std::string label;
  gulong draw_handler = 0;
};

gboolean on_draw(GtkWidget* view, cairo_t*, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  // The handler disconnects itself first, so each window writes only one line.
  g_signal_handler_disconnect(view, probe->draw_handler);
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string line = probe->label + " " + std::to_string(now) + "\n";
  // With O_APPEND, lines from several windows add up in one file.
  const int fd = open(std::getenv("QADO_MEASURE_PAINT"),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    (void)!write(fd, line.data(), line.size());
    close(fd);
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  // A set handler means the probe already fired, so later loads connect nothing more.
  if (event != WEBKIT_LOAD_FINISHED || probe->draw_handler != 0) return;
  probe->draw_handler = g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), probe);
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

}  // namespace

void probe_first_paint(GtkWidget* view, const std::string& label) {
  const char* file = std::getenv("QADO_MEASURE_PAINT");
  if (!file || !*file) return;
  // One per window, created on the main thread, kept for the life of the process as the windows
  // are.
  static std::deque<Probe> probes;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed),
                   &probes.emplace_back(Probe{label}));
}

}  // namespace qado::platform::linux_desktop
