// The tray menu in both languages and every state, its tooltip and its handlers.
#include <gtest/gtest.h>

#include "app/events.h"
#include "fixer/recent.h"
#include "shell/tray.h"
#include "shell_test_support.h"

namespace qado::shell {
namespace {

using platform::MenuItem;

// "id|label|enabled" per entry, submenu children indented by "  ".
std::vector<std::string> describe(const Menu& menu, const std::string& indent = "") {
  // The walk is depth first, so a submenu's children follow their parent line directly, one indent
  // step deeper. A separator becomes "---" and its children are never visited.
  std::vector<std::string> lines;
  for (const MenuItem& item : menu) {
    if (item.kind == MenuItem::Kind::Separator) {
      lines.push_back(indent + "---");
      continue;
    }
    // Only a disabled entry gets a suffix, so "open|Open Qado" means enabled; a header with no id
    // starts with "|".
    lines.push_back(indent + item.id + "|" + item.label + (item.enabled ? "" : "|disabled"));
    for (const auto& line : describe(item.children, indent + "  ")) lines.push_back(line);
  }
  return lines;
}

// The tray is made with the real menu and icon handlers, so the fake's clicks and icon events run
// the program's own code. The shared 16×16 icon is passed because the desktop refuses a tray icon
// without one.
class TrayTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(fake.tray()
                    .create(
                        "main", icon, "Qado", {},
                        [this](std::string_view id) { on_tray_menu_event(app, id); },
                        [this](const platform::TrayIconEvent& e) { on_tray_icon_event(app, e); })
                    .ok());
  }
  std::vector<std::string> menu() { return describe(fake.tray_state()->menu); }
  void add_recent(std::string after) {
    // push_front puts the newest entry first, so the last entry added is "recent:0"; only the
    // "after" text changes between calls.
    app.RECENT_LIST.push_front({"x", std::move(after), 1700000000, fixer::RECENT_KIND_ARABIC});
  }
};

struct MenuCase {
  const char* name;
  std::string lang;
  bool enabled;
  bool paused;
  std::vector<std::string> lines;
};

class TrayMenuTest : public TrayTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(TrayMenuTest, LabelsOrderAndStates) {
  const MenuCase& c = GetParam();
  // A pause counts only while paused_until is in the future, so a pause is made by setting it 600
  // seconds from now.
  change([&](auto& s) {
    s.lang = c.lang;
    s.enabled = c.enabled;
    s.paused_until = c.paused ? settings::now_secs() + 600 : 0;
  });
  refresh_tray(app);
  EXPECT_EQ(menu(), c.lines);
  // Laid out as its labels read: right to left unless English.
  EXPECT_EQ(fake.tray_state()->direction, c.lang == "en" ? platform::TextDirection::LeftToRight
                                                         : platform::TextDirection::RightToLeft);
}

// "EN" gets the Arabic menu, so the language check is case sensitive and anything other than "en"
// reads as Arabic. Off or paused, the pause60 entry turns into resume, and the rest of the menu
// stays the same.
INSTANTIATE_TEST_SUITE_P(
    LanguagesAndStates, TrayMenuTest,
    ::testing::Values(
        MenuCase{"English",
                 "en",
                 true,
                 false,
                 {"open|Open Qado", "undo|Undo last fix", "|Recent fixes (click to copy)",
                  "  recent-none|Nothing yet|disabled", "---", "pause60|Pause for 1 hour", "---",
                  "quit|Quit"}},
        MenuCase{"Arabic",
                 "ar",
                 true,
                 false,
                 {"open|فتح قدو", "undo|تراجع عن آخر تصحيح", "|آخر التصحيحات (اضغط للنسخ)",
                  "  recent-none|ما فيه شيء للحين|disabled", "---", "pause60|إيقاف لمدة ساعة",
                  "---", "quit|إنهاء"}},
        MenuCase{"UpperCaseEnIsArabic",
                 "EN",
                 false,
                 false,
                 {"open|فتح قدو", "undo|تراجع عن آخر تصحيح", "|آخر التصحيحات (اضغط للنسخ)",
                  "  recent-none|ما فيه شيء للحين|disabled", "---", "resume|تشغيل قدو", "---",
                  "quit|إنهاء"}},
        MenuCase{"EnglishPaused",
                 "en",
                 true,
                 true,
                 {"open|Open Qado", "undo|Undo last fix", "|Recent fixes (click to copy)",
                  "  recent-none|Nothing yet|disabled", "---", "resume|Resume Qado", "---",
                  "quit|Quit"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(TrayTest, RecentItemsNewestFirstShortenedWithAmpersandsDoubled) {
  add_recent("older");
  add_recent("Tom & Jerry");
  add_recent(std::string(40, 'z'));
  refresh_tray(app);
  const auto lines = menu();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "  recent:0|" + std::string(33, 'z') + "…");
  EXPECT_EQ(lines[4], "  recent:1|Tom && Jerry");
  EXPECT_EQ(lines[5], "  recent:2|older");
}

// The cases are in rule order, and each one makes every earlier rule false. Off wins even while
// paused. "Shortcut taken" needs fullscreen without the fullscreen pause, and double_shift only
// changes the last two texts.
TEST_F(TrayTest, TooltipByTheFirstRuleThatHolds) {
  struct Case {
    const char* tooltip;
    bool enabled, paused, pause_fullscreen, fullscreen, smart, double_shift;
  };
  for (const Case& c : {
           Case{"Qado · off", false, true, true, true, false, true},
           Case{"Qado · paused", true, true, true, true, false, true},
           Case{"Qado · paused for full-screen app", true, false, true, true, false, true},
           Case{"Qado · Ctrl+Alt+K is taken by another app", true, false, false, true, false, true},
           Case{"Qado · Shift ×2 or Ctrl+Alt+K", true, false, true, false, true, true},
           Case{"Qado · Ctrl+Alt+K", true, false, true, false, true, false},
       }) {
    SCOPED_TRACE(c.tooltip);
    settings::Settings record;
    record.enabled = c.enabled;
    // With 999 passed as now, 1000 is one second in the future, so the pause is still running.
    record.paused_until = c.paused ? 1000 : 0;
    record.pause_fullscreen = c.pause_fullscreen;
    record.double_shift = c.double_shift;
    EXPECT_EQ(tray_tooltip(record, c.smart, c.fullscreen, 999), c.tooltip);
  }
}

// Pausing for a full-screen app changes the tooltip but not the menu, so entry 5 still offers the
// one-hour pause.
TEST_F(TrayTest, FullScreenPauseStillOffersThePause) {
  app.FULLSCREEN_IN_FRONT = true;
  app.SHORTCUT_FLAGS.set({true, true, true, true, true});
  refresh_tray(app);
  EXPECT_EQ(menu()[5].substr(0, 8), "pause60|");
  EXPECT_EQ(fake.tray_state()->tooltip, "Qado · paused for full-screen app");
}

// The clipboard gets the stored text as it is, with "&" not doubled, and the copy is kept out of
// clipboard history.
TEST_F(TrayTest, RecentClickCopiesTheTextUnchangedAndNotifies) {
  change([](auto& s) { s.lang = "en"; });
  add_recent("Tom & Jerry");
  fake.click_tray_item("recent:0");
  EXPECT_EQ(fake.clipboard_text(), "Tom & Jerry");
  EXPECT_TRUE(fake.clipboard_excluded_from_history());
  const auto toasts = events(app::EVENT_TOAST);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_NE(toasts[0].find(
                R"("kind":"ok","title":"Copied","detail":"","before":"","after":"Tom & Jerry")"),
            std::string::npos);
}

// The "Copied" notice is sent even when the clipboard write fails, and in Arabic, the default
// language. "recent:+0" is read as index 0.
TEST_F(TrayTest, CopiedNoticeFollowsAFailedClipboardWrite) {
  add_recent("نص");
  fake.set_clipboard_write_failure(true);
  fake.click_tray_item("recent:+0");
  const auto toasts = events(app::EVENT_TOAST);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_NE(toasts[0].find(R"("title":"انتسخ")"), std::string::npos);
}

// Each id is refused: an index past the one entry, an empty or signed index, a trailing space, an
// overflowing number, the empty placeholder, the wrong case and an unknown id. No clipboard write
// and no event may follow from any of them.
TEST_F(TrayTest, MalformedOrStaleRecentIdsDoNothing) {
  add_recent("one");
  for (const char* id : {"recent:1", "recent:", "recent:x", "recent:-0", "recent:++0", "recent:0 ",
                         "recent:99999999999999999999999", "recent-none", "Recent:0", "other"}) {
    SCOPED_TRACE(id);
    fake.click_tray_item(id);
  }
  EXPECT_TRUE(fake.clipboard_writes().empty());
  EXPECT_TRUE(fake.emitted().empty());
}

// The default language is Arabic, so the resume entry reads in Arabic. Pausing and resuming each
// send shortcut-status and then settings-changed.
TEST_F(TrayTest, MenuItems) {
  fake.click_tray_item("open");
  EXPECT_TRUE(fake.web_window("main")->visible);
  EXPECT_TRUE(fake.web_window("main")->focused);

  fake.click_tray_item("pause60");
  EXPECT_GT(stored().paused_until, settings::now_secs() + 3500);
  EXPECT_EQ(menu()[5], "resume|تشغيل قدو");
  fake.click_tray_item("resume");
  EXPECT_EQ(stored().paused_until, 0);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"shortcut-status", "settings-changed",
                                                     "shortcut-status", "settings-changed"}));

  fake.click_tray_item("quit");
  const auto calls = fake.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "app.quit 0"), calls.end());
}

// Every other button, press, double click or hover must leave the window hidden; only a left
// release shows it.
TEST_F(TrayTest, OnlyALeftButtonReleaseShowsTheWindow) {
  using E = platform::TrayIconEvent;
  for (const E& e : {E{E::Kind::Click, E::Button::Left, E::State::Down},
                     E{E::Kind::Click, E::Button::Right, E::State::Up},
                     E{E::Kind::Click, E::Button::Middle, E::State::Up},
                     E{E::Kind::DoubleClick, E::Button::Left, E::State::Up},
                     E{E::Kind::Enter, E::Button::Left, E::State::Up}})
    fake.tray_icon_event(e);
  EXPECT_FALSE(fake.web_window("main")->visible);
  fake.tray_icon_event({E::Kind::Click, E::Button::Left, E::State::Up});
  EXPECT_TRUE(fake.web_window("main")->visible);
}

// When the desktop refuses the new menu, the old menu stays, and the tooltip still changes to
// "off".
TEST_F(TrayTest, RefusedMenuKeepsTheOldOneAndStillSetsTheTooltip) {
  refresh_tray(app);
  const auto before = fake.tray_state()->menu;
  fake.set_tray_failure("refused");
  change([](auto& s) { s.enabled = false; });
  refresh_tray(app);
  EXPECT_EQ(describe(fake.tray_state()->menu), describe(before));
  EXPECT_EQ(fake.tray_state()->tooltip, "Qado · off");
}

}  // namespace
}  // namespace qado::shell
