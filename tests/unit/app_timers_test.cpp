// The timer service on a clock the test moves: order, cancellation, stop, and the threads the
// application's thread group owns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/threads.h"
#include "app/timers.h"

namespace qado::app {
namespace {

using namespace std::chrono_literals;
using Clock = TimerService::Clock;

// Records step names under a lock, because tasks may run on the service's own thread while the
// test reads the steps.
class Trace {
 public:
  void add(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  std::vector<std::string> steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> steps_;
};

TEST(TimerService, RunsByDueTimeThenInTheOrderScheduled) {
  TimerService timers(Clock::Manual);
  Trace trace;
  timers.schedule(300ms, [&] { trace.add("c"); });
  timers.schedule(100ms, [&] { trace.add("a"); });
  timers.schedule(300ms, [&] { trace.add("d"); });
  timers.schedule(200ms, [&] {
    trace.add("b");
    // A timer a task sets, due by the time the clock was moved to, runs in the same advance.
    timers.schedule(50ms, [&] { trace.add("b+50"); });
  });
  // pending lists due times on the manual clock in ascending order. Equal times, as with the two
  // 300ms timers, both appear.
  EXPECT_EQ(timers.pending(), (std::vector<std::chrono::milliseconds>{100ms, 200ms, 300ms, 300ms}));

  timers.advance(99ms);
  EXPECT_TRUE(trace.steps().empty());
  // The clock reaches 300ms in total. "a" runs at 100 and "b" at 200. The timer that "b" sets
  // falls due at 250, before "c" and "d" at 300, and those two run in the order they were
  // scheduled.
  timers.advance(201ms);
  EXPECT_EQ(trace.steps(), (std::vector<std::string>{"a", "b", "b+50", "c", "d"}));
  EXPECT_TRUE(timers.pending().empty());
}

TEST(TimerService, ACancelledTimerNeverRunsAndARunningOneSeesItsToken) {
  TimerService timers(Clock::Manual);
  Trace trace;
  const TimerId dropped = timers.schedule(100ms, [&] { trace.add("dropped"); });
  TimerId self = NO_TIMER;
  bool seen_cancelled = false;
  self = timers.schedule(200ms, [&](const CancelToken& token) {
    EXPECT_FALSE(timers.cancel(self));  // already begun: not removed, only marked
    seen_cancelled = token.cancelled();
  });
  // Cancelling a pending timer succeeds once. A second cancel, or a cancel of NO_TIMER, returns
  // false.
  EXPECT_TRUE(timers.cancel(dropped));
  EXPECT_FALSE(timers.cancel(dropped));
  EXPECT_FALSE(timers.cancel(NO_TIMER));
  timers.advance(1s);
  EXPECT_TRUE(trace.steps().empty());
  // The running task's cancel returned false, yet its token still shows the mark.
  EXPECT_TRUE(seen_cancelled);
}

TEST(TimerService, StopCancelsEverythingAndEndsTheThreadAtOnce) {
  const std::size_t before = threads_alive();
  std::atomic<int> ran = 0;
  CancelToken kept;
  {
    TimerService timers;  // the real clock: nothing is due for a day or for ever
    timers.schedule(24h, [&](const CancelToken& token) {
      kept = token;
      ++ran;
    });
    timers.schedule(std::chrono::milliseconds::max(), [&] { ++ran; });
    // The service on the real clock runs one thread of its own.
    EXPECT_EQ(threads_alive(), before + 1);
    timers.stop();
    EXPECT_TRUE(timers.stopped());
    // A stopped service refuses new timers and returns NO_TIMER.
    EXPECT_EQ(timers.schedule(0ms, [&] { ++ran; }), NO_TIMER);
    EXPECT_TRUE(timers.pending().empty());
  }
  EXPECT_EQ(ran.load(), 0);
  // Neither task ran, and leaving the scope brought the thread count back to its value before the
  // service existed.
  EXPECT_EQ(threads_alive(), before);
}

TEST(TimerService, AThrowingTaskLeavesTheServiceRunning) {
  TimerService timers(Clock::Manual);
  Trace trace;
  timers.schedule(10ms, [] { throw std::runtime_error("broken"); });
  timers.schedule(20ms, [&] { trace.add("next"); });
  // The first task throws at 10ms, and the second still runs at 20ms in the same advance.
  timers.advance(20ms);
  EXPECT_EQ(trace.steps(), std::vector<std::string>{"next"});
}

TEST(TimerService, ADueTimeBeyondTheClockIsTheEndOfTime) {
  TimerService timers(Clock::Manual);
  timers.advance(1000h);
  // 1000h plus almost the largest duration overflows, so the due time reported is clamped to the
  // largest value.
  timers.schedule(std::chrono::milliseconds::max() - 1ms, [] {});
  ASSERT_EQ(timers.pending().size(), 1u);
  EXPECT_EQ(timers.pending()[0], std::chrono::milliseconds::max());
}

TEST(ThreadGroup, ThreadsAreJoinedAndWhatTheyThrowIsCaught) {
  const std::size_t before = threads_alive();
  std::atomic<int> ran = 0;
  {
    ThreadGroup threads;
    threads.start("a worker", [&] { ++ran; });
    threads.start("a failing worker", [] { throw std::runtime_error("broken"); });
    // A thread started from inside the group is also covered by wait_all and by the join at the
    // end of the scope.
    threads.start("a worker that starts another",
                  [&] { threads.start("the other", [&] { ++ran; }); });
    ASSERT_TRUE(threads.wait_all(std::chrono::steady_clock::now() + 5min));
    EXPECT_EQ(threads.running(), 0u);
  }
  // The two plain workers count; the failing one counts nothing, and its exception does not leave
  // the group.
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(threads_alive(), before);
}

}  // namespace
}  // namespace qado::app
