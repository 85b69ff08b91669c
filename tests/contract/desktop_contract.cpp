// Other applications' windows: foreground, process name, the visible list, layout switching,
// full-screen state and monitors.
#include <algorithm>

#include "contract/harness.h"

namespace qado::contract {
namespace {

using platform::LANG_ARABIC;
using platform::LANG_ENGLISH;

TEST_P(DesktopContract, ForegroundWindowIsNamedAndListed) {
  const auto window = h().open_text_window("contract-desktop");
  auto& desktop = h().desktop();
  ASSERT_TRUE(eventually(h(), [&] { return desktop.foreground_window() == window; }));
  EXPECT_EQ(desktop.window_process_name(window), h().text_window_process());
  const auto listed = desktop.visible_titled_windows();
  EXPECT_NE(std::find(listed.begin(), listed.end(), window), listed.end());
  // Another application's window is not the program's own, and its process no shell of the
  // desktop's.
  EXPECT_FALSE(desktop.is_own_window(window));
  EXPECT_FALSE(desktop.is_own_window(platform::NO_WINDOW));
  const auto shell = desktop.desktop_shell_processes();
  EXPECT_EQ(std::find(shell.begin(), shell.end(), h().text_window_process()), shell.end());
  EXPECT_EQ(desktop.window_process_name(0x7ffffff1), std::nullopt);  // no such window
}

TEST_P(DesktopContract, LayoutRequestMakesTheWindowLanguageFollow) {
  const auto window = h().open_text_window("contract-layout");
  auto& desktop = h().desktop();
  const auto layouts = desktop.installed_layouts();
  const auto find = [&](int language) {
    return std::find_if(layouts.begin(), layouts.end(),
                        [&](const auto& l) { return l.language == language; });
  };
  ASSERT_NE(find(LANG_ARABIC), layouts.end());
  ASSERT_NE(find(LANG_ENGLISH), layouts.end());

  desktop.request_layout(window, find(LANG_ARABIC)->id);
  EXPECT_TRUE(
      eventually(h(), [&] { return desktop.window_layout_language(window) == LANG_ARABIC; }));
  desktop.request_layout(window, find(LANG_ENGLISH)->id);
  EXPECT_TRUE(
      eventually(h(), [&] { return desktop.window_layout_language(window) == LANG_ENGLISH; }));
}

TEST_P(DesktopContract, FullScreenStateFollowsTheWindowInFront) {
  const auto window = h().open_text_window("contract-fullscreen");
  auto& desktop = h().desktop();
  ASSERT_TRUE(eventually(h(), [&] { return desktop.foreground_window() == window; }));
  EXPECT_TRUE(eventually(h(), [&] { return desktop.fullscreen_in_front() == false; }));
  h().set_fullscreen(window, true);
  EXPECT_TRUE(eventually(h(), [&] { return desktop.fullscreen_in_front() == true; }));
  h().set_fullscreen(window, false);
  EXPECT_TRUE(eventually(h(), [&] { return desktop.fullscreen_in_front() == false; }));
}

TEST_P(DesktopContract, EveryWindowHasAMonitorWithAWorkArea) {
  const auto window = h().open_text_window("contract-monitor");
  for (const auto id : {window, platform::NO_WINDOW}) {
    const auto monitor = h().desktop().monitor_of_window(id);
    ASSERT_TRUE(monitor.has_value()) << id;
    const auto& b = monitor->bounds;
    const auto& w = monitor->work_area;
    EXPECT_LT(b.left, b.right);
    EXPECT_LT(b.top, b.bottom);
    EXPECT_TRUE(b.left <= w.left && w.left < w.right && w.right <= b.right);
    EXPECT_TRUE(b.top <= w.top && w.top < w.bottom && w.bottom <= b.bottom);
  }
}

}  // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DesktopContract);

}  // namespace qado::contract
