// Pause, resume and the expiry timer with its generations.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "app/events.h"
#include "settings/settings_file.h"
#include "shell/pause.h"
#include "shell_test_support.h"

namespace qado::shell {
namespace {

using namespace std::chrono_literals;

// pause runs apply_pause on the main thread and returns the settings it replies with. saved reads
// the settings file back from disk, so replies can be checked against both memory and storage.
class PauseTest : public testing::ShellTest {
 protected:
  settings::Settings pause(std::int64_t minutes) {
    return on_main([&] { return apply_pause(app, minutes); });
  }
  settings::Settings saved() {
    return settings::deserialize_settings(settings::testing::read_file(store.path)).value();
  }
  static constexpr ShortcutStatus ALL_TRUE{true, true, true, true, true};
};

// This is one row of the transition table, checked by the parameterized test below.
struct PauseCase {
  const char* name;
  bool enabled_before;
  std::int64_t minutes;
  bool enabled_after;
  std::int64_t paused_seconds;  // expected paused_until - now, or 0 for none
  std::size_t registered;       // shortcuts registered afterwards
};

class PauseTransitionTest : public PauseTest, public ::testing::WithParamInterface<PauseCase> {};

// paused_until is checked against a window, because the clock may tick between the reads taken
// before and after the call. Every transition emits shortcut-status and then settings-changed.
TEST_P(PauseTransitionTest, ChangesSavesRegistersAndAnnounces) {
  const PauseCase& c = GetParam();
  change([&](auto& s) { s.enabled = c.enabled_before; });
  const std::int64_t before = settings::now_secs();
  const settings::Settings reply = pause(c.minutes);
  const std::int64_t after = settings::now_secs();

  EXPECT_EQ(reply, stored());
  EXPECT_EQ(saved(), stored());
  EXPECT_EQ(reply.enabled, c.enabled_after);
  if (c.paused_seconds == 0) {
    EXPECT_EQ(reply.paused_until, 0);
  } else {
    EXPECT_GE(reply.paused_until, before + c.paused_seconds);
    EXPECT_LE(reply.paused_until, after + c.paused_seconds);
  }
  EXPECT_EQ(fake.registered_shortcuts().size(), c.registered);
  EXPECT_EQ(app.SHORTCUT_FLAGS.get(), ALL_TRUE);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"shortcut-status", "settings-changed"}));
  EXPECT_EQ(events(app::EVENT_SETTINGS_CHANGED), std::vector{settings::serialize_settings(reply)});
}

// Zero minutes resumes, -1 switches off, and a positive count pauses and also turns the app on.
// Three shortcuts are registered only when the app ends enabled with no pause.
INSTANTIATE_TEST_SUITE_P(Minutes, PauseTransitionTest,
                         ::testing::Values(PauseCase{"ResumeFromOff", false, 0, true, 0, 3},
                                           PauseCase{"SwitchOff", true, -1, false, 0, 0},
                                           PauseCase{"PauseWhileOn", true, 15, true, 900, 0},
                                           PauseCase{"PauseWhileOffTurnsOn", false, 60, true, 3600,
                                                     0}),
                         [](const auto& info) { return info.param.name; });

// A 15-minute pause arms one timer of 900 to 901 s, one second past its end. When it fires it
// clears paused_until in memory and on disk, registers the three shortcuts, and emits the same two
// events.
TEST_F(PauseTest, TimedPauseEndsAfterItsTimePlusOneSecond) {
  pause(15);
  const auto left = pending();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_GE(left[0], 900s);
  EXPECT_LE(left[0], 901s);
  fake.clear_calls();
  const auto emitted_before = fake.emitted().size();

  advance();
  EXPECT_EQ(stored().paused_until, 0);
  EXPECT_TRUE(stored().enabled);
  EXPECT_EQ(saved().paused_until, 0);
  EXPECT_EQ(fake.registered_shortcuts().size(), 3u);
  const auto names = event_names();
  EXPECT_EQ(std::vector<std::string>(names.begin() + emitted_before, names.end()),
            (std::vector<std::string>{"shortcut-status", "settings-changed"}));
}

// A second pause leaves one timer, so after it fires, advancing past the first pause's end emits
// nothing more.
TEST_F(PauseTest, NewPauseSupersedesTheRunningOne) {
  pause(60);
  const settings::Settings second = pause(15);
  ASSERT_EQ(pending().size(), 1u);  // the first pause's timer is gone

  advance();
  EXPECT_EQ(stored().paused_until, 0);
  EXPECT_EQ(fake.registered_shortcuts().size(), 3u);
  EXPECT_NE(second.paused_until, 0);
  const auto emitted = fake.emitted().size();
  advance(3600s);  // past when the first pause would have ended
  EXPECT_EQ(fake.emitted().size(), emitted);
}

TEST_F(PauseTest, ResumeCancelsTheTimer) {
  pause(15);
  // Zero minutes resumes and removes the pending expiry, so the settings stay as they are even
  // past 900 s.
  pause(0);
  EXPECT_TRUE(pending().empty());
  const settings::Settings resumed = stored();
  const auto emitted = fake.emitted().size();
  advance(901s);
  EXPECT_EQ(stored(), resumed);
  EXPECT_EQ(fake.emitted().size(), emitted);
}

TEST_F(PauseTest, PauseChangedWhileTheTimerEndsItStands) {
  pause(15);
  // The timer's task has begun and waits for the store lock while a pause change is made under
  // it; the change must stand.
  std::unique_lock held(store.mutex);
  // The timer thread takes the due task and then blocks on the held store lock. Pending becomes
  // empty as soon as the task is taken.
  std::thread timer([&] { app.timers.advance(901s); });
  while (!pending().empty()) std::this_thread::yield();  // the task has begun
  app.timers.cancel(app.pause_timer.load());  // what a pause change does under the same lock
  store.record.paused_until = 12345;
  held.unlock();
  timer.join();
  // Any main-thread work posted by the timer task runs before the check.
  fake.drain_main_thread();
  EXPECT_EQ(stored().paused_until, 12345);
}

// The maximum minute count saturates paused_until at the int64 maximum instead of overflowing, and
// it still arms one timer, more than 1000 years out.
TEST_F(PauseTest, PauseBeyondTheClockLastsUntilTheEndOfTime) {
  const settings::Settings reply = pause(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(reply.paused_until, std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(reply.enabled);
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_GT(pending()[0], std::chrono::hours(24 * 365 * 1000));
}

// A paused_until of zero, in the past, equal to now or at the int64 minimum arms no timer and is
// left unchanged.
TEST_F(PauseTest, OffOrEndedPauseStartsNoTimer) {
  const std::int64_t now = settings::now_secs();
  for (const std::int64_t until :
       {std::int64_t{0}, now - 5, now, std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(until);
    change([&](auto& s) { s.paused_until = until; });
    on_main([&] { schedule_pause_expiry(app); });
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(stored().paused_until, until);
  }
}

}  // namespace
}  // namespace qado::shell
