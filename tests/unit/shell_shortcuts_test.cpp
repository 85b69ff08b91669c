// Registration of the five shortcuts, their status and the handler of presses.
#include <gtest/gtest.h>

#include "app/events.h"
#include "shell/shortcuts.h"
#include "shell_test_support.h"

namespace qado::shell {
namespace {

// Fixture over the shared shell test base: apply runs apply_shortcuts on the app, and status reads
// the five flags the app keeps.
class ShortcutsTest : public testing::ShellTest {
 protected:
  void apply(const settings::Settings& record) { apply_shortcuts(app, record); }
  ShortcutStatus status() { return app.SHORTCUT_FLAGS.get(); }
  static constexpr ShortcutStatus ALL_TRUE{true, true, true, true, true};
};

// Fields come out in the order smart, ar, en, undo, num, matching the struct's initializer order,
// with no spaces.
TEST(ShortcutStatusJson, CompactInFieldOrder) {
  EXPECT_EQ(serialize_shortcut_status({true, true, true, true, false}),
            R"({"smart":true,"ar":true,"en":true,"undo":true,"num":false})");
  EXPECT_EQ(serialize_shortcut_status({false, true, false, true, true}),
            R"({"smart":false,"ar":true,"en":false,"undo":true,"num":true})");
}

TEST_F(ShortcutsTest, DefaultsRegisterThreeAndAnnounce) {
  apply(settings::default_settings());
  // The defaults register three of the five shortcuts, and every flag stays true.
  EXPECT_EQ(fake.registered_shortcuts().size(), 3u);
  EXPECT_EQ(status(), ALL_TRUE);
  EXPECT_EQ(
      events(app::EVENT_SHORTCUT_STATUS),
      std::vector<std::string>{R"({"smart":true,"ar":true,"en":true,"undo":true,"num":true})"});
}

TEST_F(ShortcutsTest, NothingRegisteredWhileOffPausedOrPausedForFullScreen) {
  struct Case {
    const char* name;
    bool enabled;
    std::int64_t paused_for;
    bool pause_fullscreen;
    bool fullscreen;
    std::size_t registered;
  };
  for (const Case& c :
       {Case{"off", false, 0, true, false, 0}, Case{"paused", true, 60, true, false, 0},
        Case{"full screen", true, 0, true, true, 0},
        Case{"full screen, not pausing", true, 0, false, true, 3}}) {
    SCOPED_TRACE(c.name);
    // Each case first registers the defaults, so a count of 0 shows that apply also removes
    // existing registrations when off, paused, or paused for full screen.
    apply(settings::default_settings());  // registered before
    settings::Settings record;
    record.enabled = c.enabled;
    record.paused_until = c.paused_for ? settings::now_secs() + c.paused_for : 0;
    record.pause_fullscreen = c.pause_fullscreen;
    // Full screen in front matters only when pause_fullscreen is on; with it off all three
    // shortcuts stay registered.
    app.FULLSCREEN_IN_FRONT = c.fullscreen;
    apply(record);
    EXPECT_EQ(fake.registered_shortcuts().size(), c.registered);
    EXPECT_EQ(status(), ALL_TRUE);
  }
}

TEST_F(ShortcutsTest, RejectedTextFailsQuietly) {
  settings::Settings record;
  record.shortcut_num = "Ctrl+Alt+Nope";
  apply(record);
  // A text the parser rejects clears only its own flag and writes nothing to the log, unlike a
  // registration the desktop refuses.
  EXPECT_EQ(status(), (ShortcutStatus{true, true, true, true, false}));
  EXPECT_EQ(fake.registered_shortcuts().size(), 2u);
  EXPECT_EQ(log_text(), "");
}

TEST_F(ShortcutsTest, HeldOrRepeatedCombinationFailsWithALogLine) {
  ASSERT_TRUE(fake.hold_by_other("Ctrl+Alt+Z"));
  settings::Settings record;
  record.shortcut_ar = "ctrl+alt+k";  // the main shortcut's combination in other words
  apply(record);
  // ar fails because its combination is already taken by the main shortcut, and undo fails because
  // another program holds it; each failure is logged with its text as given.
  EXPECT_EQ(status(), (ShortcutStatus{true, false, true, false, true}));
  const std::string log = log_text();
  EXPECT_NE(log.find("register ctrl+alt+k failed: "), std::string::npos);
  EXPECT_NE(log.find("register Ctrl+Alt+Z failed: "), std::string::npos);
}

TEST_F(ShortcutsTest, TrayFollowsEveryRegistration) {
  ASSERT_TRUE(fake.tray().create("main", icon, "Qado", {}, {}, {}).ok());
  ASSERT_TRUE(fake.hold_by_other("Ctrl+Alt+K"));
  apply(settings::default_settings());
  // The tray exists first, so applying the shortcuts updates its tooltip when the main one is
  // held.
  EXPECT_EQ(fake.tray_state()->tooltip, "Qado · Ctrl+Alt+K is taken by another app");
}

TEST_F(ShortcutsTest, CallsFromAnotherThreadRunOnTheMainThread) {
  std::thread worker([&] { apply(settings::default_settings()); });
  worker.join();
  // apply is called from a worker thread, and the registrations and flags still come out as they
  // do from the main thread.
  EXPECT_EQ(fake.registered_shortcuts().size(), 3u);
  EXPECT_EQ(status(), ALL_TRUE);
}

TEST_F(ShortcutsTest, PressMatchesTheFirstFieldByCombination) {
  const auto& service = fake.shortcuts();
  const auto combo = [&](std::string_view text) { return service.parse(text).value(); };
  settings::Settings record;
  record.shortcut_ar = "Ctrl+Alt+K";    // same as the main shortcut: the main one wins
  record.shortcut_en = "ctrl+shift+e";  // any spelling the parser takes
  record.shortcut_num = "Bogus+N";
  struct Case {
    const char* pressed;
    std::optional<fixer::FixMode> mode;
  };
  for (const Case& c :
       {Case{"Ctrl+Alt+K", fixer::FixMode::Auto}, Case{"Ctrl+Shift+E", fixer::FixMode::ToEnglish},
        Case{"Ctrl+Alt+Z", fixer::FixMode::Undo}, Case{"Ctrl+Alt+N", std::nullopt},
        Case{"Ctrl+Alt+Q", std::nullopt}}) {
    SCOPED_TRACE(c.pressed);
    // A press is matched by parsed combination, with main checked before ar. So Ctrl+Alt+K gives
    // Auto although ar has the same text, and differently cased field text still matches. A num
    // field that does not parse matches nothing, and neither does an unused combination.
    EXPECT_EQ(fix_mode_for(record, service, combo(c.pressed)), c.mode);
  }
  record.shortcut.clear();
  // With the main shortcut empty, the same press falls through to the ar field and gives ToArabic.
  EXPECT_EQ(fix_mode_for(record, service, combo("Ctrl+Alt+K")), fixer::FixMode::ToArabic);
}

}  // namespace
}  // namespace qado::shell
