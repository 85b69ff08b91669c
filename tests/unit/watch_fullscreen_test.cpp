// The full-screen watch: its transitions, what each tells the pages, and the shortcuts it
// re-applies.
#include "watch_test_support.h"

namespace qado::watch::testing {
namespace {

class FullscreenTest : public WatchTest {
 public:
  void SetUp() override {
    WatchTest::SetUp();
    game = fake.add_window({.title = "game", .process = "game", .fullscreen = true});
    app.apply_shortcuts(stored());
    ASSERT_FALSE(fake.registered_shortcuts().empty());
  }
  std::size_t lines(std::string_view line) const {
    const std::string log = log_text();
    std::size_t count = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  }
  WindowId game = platform::NO_WINDOW;
};

TEST_F(FullscreenTest, EachChangeActsOnce) {
  const std::size_t statuses = events(app::EVENT_SHORTCUT_STATUS).size();
  fake.set_foreground(game);
  check_fullscreen(app);
  check_fullscreen(app);
  EXPECT_TRUE(app.FULLSCREEN_IN_FRONT.load());
  EXPECT_EQ(lines("full-screen app in front"), 1u);
  EXPECT_TRUE(fake.registered_shortcuts().empty());
  EXPECT_EQ(events(app::EVENT_FULLSCREEN_CHANGED), std::vector<std::string>{"true"});
  EXPECT_EQ(events(app::EVENT_SHORTCUT_STATUS).size(), statuses + 1);

  fake.set_foreground(editor);
  check_fullscreen(app);
  check_fullscreen(app);
  EXPECT_FALSE(app.FULLSCREEN_IN_FRONT.load());
  EXPECT_EQ(lines("full-screen app gone"), 1u);
  EXPECT_FALSE(fake.registered_shortcuts().empty());
  EXPECT_EQ(events(app::EVENT_FULLSCREEN_CHANGED), (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(events(app::EVENT_SHORTCUT_STATUS).size(), statuses + 2);
}

TEST_F(FullscreenTest, NotPausingStillLogsAndTellsThePages) {
  change([](settings::Settings& s) { s.pause_fullscreen = false; });
  show_layout_hint(app, "a", "b");
  const std::size_t statuses = events(app::EVENT_SHORTCUT_STATUS).size();
  fake.set_foreground(game);
  check_fullscreen(app);
  EXPECT_TRUE(app.FULLSCREEN_IN_FRONT.load());
  EXPECT_EQ(lines("full-screen app in front"), 1u);
  EXPECT_EQ(events(app::EVENT_FULLSCREEN_CHANGED), std::vector<std::string>{"true"});
  EXPECT_FALSE(fake.registered_shortcuts().empty());
  EXPECT_EQ(events(app::EVENT_SHORTCUT_STATUS).size(), statuses);
  EXPECT_TRUE(fake.web_window("toast")->visible);
}

TEST_F(FullscreenTest, GoingFullScreenHidesTheHintAndDisarmsItsCard) {
  show_layout_hint(app, "a", "b");
  app.TOAST_HIT_AREA.set({app::HIT_CARD, {}, {0, 0, 100, 100}});
  fake.set_foreground(game);
  check_fullscreen(app);
  EXPECT_FALSE(fake.web_window("toast")->visible);
  platform::InputEvent click;
  click.kind = platform::InputEvent::Kind::Button;
  click.position = platform::Point{10, 10};
  EXPECT_EQ(hook_event_for(app, click)->code, MOUSE_BUTTON_CODE);  // reaches the application
}

TEST_F(FullscreenTest, UnreadableStateCountsAsGoneOnce) {
  fake.set_foreground(game);
  check_fullscreen(app);
  fake.set_fullscreen_unreadable(true);
  check_fullscreen(app);
  check_fullscreen(app);
  EXPECT_FALSE(app.FULLSCREEN_IN_FRONT.load());
  EXPECT_EQ(lines("full-screen app gone"), 1u);
  EXPECT_EQ(events(app::EVENT_FULLSCREEN_CHANGED), (std::vector<std::string>{"true", "false"}));
}

TEST_F(FullscreenTest, BackFromFullScreenWhilePausedKeepsTheShortcutsOff) {
  fake.set_foreground(game);
  check_fullscreen(app);
  change([](settings::Settings& s) { s.paused_until = settings::now_secs() + 600; });
  fake.set_foreground(editor);
  check_fullscreen(app);
  EXPECT_FALSE(app.FULLSCREEN_IN_FRONT.load());
  EXPECT_TRUE(fake.registered_shortcuts().empty());
}

TEST_F(FullscreenTest, PollChecksAtOnceAndThenEverySecond) {
  poll_fullscreen(app);
  advance(0ms);
  EXPECT_EQ(pending(), std::vector<std::chrono::milliseconds>{1s});
  EXPECT_TRUE(events(app::EVENT_FULLSCREEN_CHANGED).empty());
  fake.set_foreground(game);
  advance(1s);
  EXPECT_EQ(pending(), std::vector<std::chrono::milliseconds>{1s});
  EXPECT_TRUE(app.FULLSCREEN_IN_FRONT.load());
  EXPECT_EQ(events(app::EVENT_FULLSCREEN_CHANGED), std::vector<std::string>{"true"});
}

TEST_F(FullscreenTest, TheWatchersCheckAndThePollRunInTurn) {
  // Both go through the timer thread, so each change is seen and told once, in order.
  poll_fullscreen(app);
  fake.set_foreground(game);
  request_fullscreen_check(app);
  request_fullscreen_check(app);
  advance(0ms);
  fake.set_foreground(editor);
  request_fullscreen_check(app);
  advance(1s);
  EXPECT_EQ(lines("full-screen app in front"), 1u);
  EXPECT_EQ(lines("full-screen app gone"), 1u);
  EXPECT_EQ(events(app::EVENT_FULLSCREEN_CHANGED), (std::vector<std::string>{"true", "false"}));
}

}  // namespace
}  // namespace qado::watch::testing
