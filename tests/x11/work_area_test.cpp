// The settings window on a small screen at twice the size: 1366x768 with GDK_SCALE=2 leaves
// 683x384 logical pixels. A window asking for 1040x720 must keep its whole frame on the monitor.
// No window manager: it would move and shrink the window itself, where some desktops' managers
// do not. (Under a manager the work area, less its panels, is what GDK reports for the monitor.)
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"
#include "toolkit_loop.h"
#include "xvfb_display.h"

namespace {

using namespace qado::platform;
using qado::testing::NoLauncher;
using qado::testing::pump_until;

constexpr int SCREEN_WIDTH = 1366;
constexpr int SCREEN_HEIGHT = 768;

[[maybe_unused]] const auto* const test_display =
    qado::testing::use_display({.window_manager = false, .screen = "1366x768x24", .prepare = [] {
                                  ::setenv("GDK_SCALE", "2", 1);
                                  return x11::init_toolkit();
                                }});

TEST(WorkArea, TheSettingsWindowFitsASmallScreenAtTwiceTheSize) {
  auto& session = qado::testing::display();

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

  // Placed and fitted: the whole frame lies on the monitor (physical pixels).
  Point at;
  Size size;
  const bool inside = pump_until([&] {
    at = windows->outer_position("main").value_or(Point{});
    size = windows->outer_size("main").value_or(Size{});
    return size.height > 0 && at.x >= 0 && at.y >= 0 && at.x + size.width <= SCREEN_WIDTH &&
           at.y + size.height <= SCREEN_HEIGHT;
  });
  EXPECT_TRUE(inside) << "frame at " << at.x << "," << at.y << " size " << size.width << "x"
                      << size.height;
  EXPECT_EQ(size.width, SCREEN_WIDTH);
  EXPECT_EQ(size.height, SCREEN_HEIGHT);
  windows.reset();
}

}  // namespace
