// The tray icon with no StatusNotifier host on the display: it is made, its menu and tooltip are
// replaced, and nothing crashes.
#include <gtest/gtest.h>

#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_session.h"

namespace {

using namespace qado::platform;

std::vector<MenuItem> menu_with(std::string label) {
  MenuItem open{MenuItem::Kind::Normal, "open", std::move(label), true, {}};
  MenuItem separator{MenuItem::Kind::Separator, "", "", true, {}};
  MenuItem pause{MenuItem::Kind::Submenu,
                 "",
                 "Pause",
                 true,
                 {{MenuItem::Kind::Normal, "pause_30", "30 min", true, {}},
                  {MenuItem::Kind::Normal, "pause_60", "1 h", false, {}}}};
  MenuItem quit{MenuItem::Kind::Normal, "quit", "Quit", true, {}};
  return {open, separator, pause, quit};
}

TEST(Tray, CreatesAndReplacesMenuAndTooltipWithoutAHost) {
  qado::testing::XvfbSession session;
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(x11::init_toolkit());
  auto main_thread = x11::make_main_thread();
  auto tray = x11::make_tray(*main_thread);
  RgbaImage icon{std::vector<std::uint8_t>(32 * 32 * 4, 0x80), 32, 32};

  EXPECT_FALSE(tray->exists("main"));
  auto error = tray->create(
      "main", icon, "Qado", menu_with("Open && settings"), [](std::string_view) {},
      [](const TrayIconEvent&) {});
  ASSERT_TRUE(error.ok()) << error.error();
  EXPECT_TRUE(tray->exists("main"));
  EXPECT_FALSE(tray->create("main", icon, "Qado", {}, {}, {}).ok());
  EXPECT_FALSE(tray->create("bad", RgbaImage{{1, 2, 3}, 4, 4}, "Qado", {}, {}, {}).ok());

  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(tray->set_menu("main", menu_with("Open " + std::to_string(i))).ok());
    x11::run_pending_events();
  }
  EXPECT_TRUE(tray->set_tooltip("main", "Qado: paused").ok());
  EXPECT_FALSE(tray->set_menu("other", {}).ok());
  EXPECT_FALSE(tray->set_tooltip("other", "x").ok());
  x11::run_pending_events();
  tray.reset();
  x11::run_pending_events();
}

}  // namespace
