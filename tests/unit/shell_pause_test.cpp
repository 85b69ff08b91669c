// Pause, resume and the expiry timer with its generations.
#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "shell/events.h"
#include "shell/pause.h"
#include "shell_test_support.h"

namespace qado::shell {
namespace {

using namespace std::chrono_literals;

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

struct PauseCase {
  const char* name;
  bool enabled_before;
  std::int64_t minutes;
  bool enabled_after;
  std::int64_t paused_seconds;  // expected paused_until - now, or 0 for none
  std::size_t registered;       // shortcuts registered afterwards
};

class PauseTransitionTest : public PauseTest, public ::testing::WithParamInterface<PauseCase> {};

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
  EXPECT_EQ(SHORTCUT_FLAGS.get(), ALL_TRUE);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"shortcut-status", "settings-changed"}));
  EXPECT_EQ(events(EVENT_SETTINGS_CHANGED), std::vector{settings::serialize_settings(reply)});
}

INSTANTIATE_TEST_SUITE_P(Minutes, PauseTransitionTest,
                         ::testing::Values(PauseCase{"ResumeFromOff", false, 0, true, 0, 3},
                                           PauseCase{"SwitchOff", true, -1, false, 0, 0},
                                           PauseCase{"PauseWhileOn", true, 15, true, 900, 0},
                                           PauseCase{"PauseWhileOffTurnsOn", false, 60, true, 3600,
                                                     0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PauseTest, TimedPauseEndsAfterItsTimePlusOneSecond) {
  pause(15);
  ASSERT_TRUE(clock.wait_for_sleeps(1));
  const auto pending = clock.pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_GE(pending[0], 900s);
  EXPECT_LE(pending[0], 901s);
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

TEST_F(PauseTest, NewPauseSupersedesTheRunningOne) {
  pause(60);
  ASSERT_TRUE(clock.wait_for_sleeps(1));
  const settings::Settings second = pause(15);
  ASSERT_TRUE(clock.wait_for_sleeps(2));
  const auto emitted = fake.emitted().size();

  advance();  // the first timer wakes to a newer generation
  EXPECT_EQ(stored().paused_until, second.paused_until);
  EXPECT_EQ(fake.emitted().size(), emitted);
  EXPECT_TRUE(fake.registered_shortcuts().empty());

  advance();
  EXPECT_EQ(stored().paused_until, 0);
  EXPECT_EQ(fake.registered_shortcuts().size(), 3u);
}

TEST_F(PauseTest, ResumeLeavesTheSleepingTimerWithoutEffect) {
  pause(15);
  ASSERT_TRUE(clock.wait_for_sleeps(1));
  pause(0);
  const settings::Settings resumed = stored();
  const auto emitted = fake.emitted().size();
  advance();
  EXPECT_EQ(stored(), resumed);
  EXPECT_EQ(fake.emitted().size(), emitted);
}

TEST_F(PauseTest, PauseChangedWhileTheTimerEndsItStands) {
  pause(15);
  ASSERT_TRUE(clock.wait_for_sleeps(1));
  // The timer has passed its generation test and waits for the store lock while a pause change
  // is made; the change must stand.
  std::unique_lock held(store.mutex);
  clock.release_oldest();
  std::this_thread::sleep_for(20ms);  // let the timer reach the lock (the result holds either way)
  ++PAUSE_GENERATION;                 // what a pause change does under the same lock
  store.record.paused_until = 12345;
  held.unlock();
  settle();
  EXPECT_EQ(stored().paused_until, 12345);
}

TEST_F(PauseTest, PauseBeyondTheClockLastsUntilTheEndOfTime) {
  const settings::Settings reply = pause(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(reply.paused_until, std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(reply.enabled);
  ASSERT_TRUE(clock.wait_for_sleeps(1));
  EXPECT_GT(clock.pending()[0], std::chrono::hours(24 * 365 * 1000));
}

TEST_F(PauseTest, OffOrEndedPauseStartsNoTimer) {
  pause(-1);
  change([](auto& s) { s.paused_until = settings::now_secs() - 5; });
  on_main([&] { schedule_pause_expiry(app); });
  settle();
  EXPECT_EQ(clock.sleeping(), 0u);
  EXPECT_EQ(stored().paused_until < settings::now_secs(), true);
}

}  // namespace
}  // namespace qado::shell
