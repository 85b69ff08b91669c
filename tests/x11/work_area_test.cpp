// The settings window on a small screen with a panel: 1366x768 under openbox, a 28-pixel panel
// along the bottom. A window asking for 1040x720 must keep its whole frame in the work area.
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"

namespace {

using namespace qado::platform;

constexpr int SCREEN_WIDTH = 1366;
constexpr int PANEL_HEIGHT = 28;
constexpr int WORK_BOTTOM = 768 - PANEL_HEIGHT;

// A dock along the bottom of the screen that reserves its strip, as a desktop panel does.
bool make_panel() {
  GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_type_hint(GTK_WINDOW(panel), GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_window_set_decorated(GTK_WINDOW(panel), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(panel), SCREEN_WIDTH, PANEL_HEIGHT);
  gtk_window_move(GTK_WINDOW(panel), 0, WORK_BOTTOM);
  gtk_widget_realize(panel);
  // left, right, top, bottom, then the start and end of each strip.
  const long strut[12] = {0, 0, 0, PANEL_HEIGHT, 0, 0, 0, 0, 0, 0, 0, SCREEN_WIDTH - 1};
  gdk_property_change(gtk_widget_get_window(panel), gdk_atom_intern("_NET_WM_STRUT_PARTIAL", FALSE),
                      gdk_atom_intern("CARDINAL", FALSE), 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(strut), 12);
  gtk_widget_show(panel);
  return true;
}

[[maybe_unused]] const auto* const test_display = qado::testing::use_display(
    {.screen = "1366x768x24", .prepare = [] { return x11::init_toolkit() && make_panel(); }});

bool pump_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    x11::run_pending_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class NoLauncher final : public Launcher {
 public:
  Status reveal_file(const std::filesystem::path&) override { return fail("not used"); }
  Status open_mail_link(std::string_view) override { return fail("not used"); }
  Status open_web_link(std::string_view) override { return fail("not used"); }
  Status start_installer(const std::filesystem::path&) override { return fail("not used"); }
};

TEST(WorkArea, TheSettingsWindowFitsAboveThePanel) {
  auto& session = qado::testing::display();
  // The window manager has taken the panel's strip off the work area.
  ASSERT_TRUE(pump_until([&] {
    auto r = session.run({"xprop", "-root", "_NET_WORKAREA"});
    return r.out.find("= 0, 0, 1366, 740") != std::string::npos;
  }));

  auto main_thread = x11::make_main_thread();
  NoLauncher launcher;
  auto windows = x11::make_web_windows(*main_thread, launcher);
  WebHandlers handlers;
  handlers.scheme = [](std::string_view) {
    SchemeResponse response;
    const std::string page = "<!doctype html><title>x</title>";
    response.body.assign(page.begin(), page.end());
    response.content_type = "text/html";
    return response;
  };
  handlers.command = [](const PageCall&, PageReply reply) { reply(true, "null"); };
  handlers.close_requested = [](std::string_view) { return true; };
  WebWindowOptions main;
  main.label = "main";
  main.page = "index.html";
  main.title = "qado-work-area-test";
  main.size = {1040, 720};
  main.min_size = Size{900, 600};
  main.centered = true;
  ASSERT_TRUE(windows->create({main}, handlers, std::nullopt).ok());
  ASSERT_TRUE(windows->show("main"));
  ASSERT_TRUE(session.wait_for_window("^qado-work-area-test$").has_value());

  // Framed, placed and fitted: the whole frame, title bar included, lies in the work area.
  Point at;
  Size size;
  const bool inside = pump_until([&] {
    at = windows->outer_position("main").value_or(Point{});
    size = windows->outer_size("main").value_or(Size{});
    return size.height > 720 - 1 - 100 && at.x >= 0 && at.y >= 0 &&
           at.x + size.width <= SCREEN_WIDTH && at.y + size.height <= WORK_BOTTOM;
  });
  EXPECT_TRUE(inside) << "frame at " << at.x << "," << at.y << " size " << size.width << "x"
                      << size.height;
  EXPECT_GE(size.width, 1040);  // only the height had to give way
  windows.reset();
}

}  // namespace
