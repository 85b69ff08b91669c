// Calls from worker threads into the main thread never hold a lock that a main-thread handler may
// take: while a worker waits for the main thread, the store and the hit area stay free.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/notice.h"
#include "shell/pause.h"
#include "shell/setup.h"
#include "shell/shortcuts.h"
#include "shell/tray.h"
#include "shell_test_support.h"

namespace qado::shell {
namespace {

using namespace std::chrono_literals;

class WorkerLocksTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(on_main([&] { return setup_app(app, {"--minimized"}); }).ok());
  }

  static bool frees_up(const std::function<bool()>& is_free) {
    for (int i = 0; i < 2000; ++i) {
      if (is_free()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // Runs `work` on a worker thread while the main thread is stopped again and again; each time it
  // is stopped, the worker is either busy or waiting for the main thread, and must then hold
  // neither lock.
  void expect_no_lock_held_while_waiting(const std::function<void()>& work) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
      work();
      done = true;
    });
    int samples = 0;
    while (!done) {
      std::promise<void> release;
      std::promise<void> stopped;
      fake.main_thread().post([&] {
        stopped.set_value();
        release.get_future().wait();
      });
      stopped.get_future().wait();
      std::this_thread::sleep_for(2ms);  // lets the worker run into the stopped main thread
      // A worker merely busy under a lock lets go of it soon; one waiting for the stopped main
      // thread while holding it never does.
      EXPECT_TRUE(frees_up([&] {
        const bool free = store.mutex.try_lock();
        if (free) store.mutex.unlock();
        return free;
      })) << "the store lock is held across a main-thread call";
      EXPECT_TRUE(frees_up([&] { return app.TOAST_HIT_AREA.try_get().has_value(); }))
          << "the hit-area lock is held across a main-thread call";
      release.set_value();
      fake.drain_main_thread();
      ++samples;
    }
    worker.join();
    EXPECT_GT(samples, 0);
  }
};

TEST_F(WorkerLocksTest, ShortcutsTrayAndNotices) {
  expect_no_lock_held_while_waiting([&] {
    apply_shortcuts(app, stored());
    refresh_tray(app);
    notify(app, app::NoticeKind::Info, "x", "", "", "");
    hide_toast(app);
  });
}

TEST_F(WorkerLocksTest, PauseExpiry) {
  on_main([&] { apply_pause(app, 15); });
  expect_no_lock_held_while_waiting([&] { app.timers.advance(901s); });
  fake.drain_main_thread();
  EXPECT_EQ(stored().paused_until, 0);
}

}  // namespace
}  // namespace qado::shell
