#pragma once
// The timer service: every delayed or periodic task of the program runs on its one thread, in the
// order of the tasks' due times (ties in the order they were scheduled). A timer can be cancelled
// until it has run; a task that has already begun sees the cancellation through its token. Tests
// make the service with a clock of their own and move it by hand.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qado::app {

using TimerId = std::uint64_t;  // 0 is no timer
inline constexpr TimerId NO_TIMER = 0;

// Set once the timer it came with is cancelled; shared by the task and the service.
class CancelToken {
 public:
  CancelToken() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
  bool cancelled() const { return cancelled_->load(); }
  void cancel() const { cancelled_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

class TimerService {
 public:
  using Duration = std::chrono::milliseconds;
  using Task = std::function<void(const CancelToken&)>;

  enum class Clock { Real, Manual };
  // With the manual clock the service's time stands still until `advance` moves it.
  explicit TimerService(Clock clock = Clock::Real);
  ~TimerService();  // stop()
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Runs the task once `delay` has passed; NO_TIMER (and the task never runs) once stopped.
  TimerId schedule(Duration delay, Task task);
  TimerId schedule(Duration delay, std::function<void()> task);
  // Removes the timer when it has not yet begun and sets its token either way; false when it
  // had already begun (or is unknown). Never waits for a running task.
  bool cancel(TimerId id);
  // Cancels every timer, waits for a task that is running and ends the thread; later schedules
  // do nothing. Must not be called from a task.
  void stop();
  bool stopped() const;

  // Tests (manual clock only): moves the time on, through the due time of each timer on the way,
  // and returns once every task due by then has run.
  void advance(Duration by);
  // Tests: the time left until each pending timer, soonest first.
  std::vector<Duration> pending() const;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Entry {
    TimerId id;
    Task task;
    CancelToken token;
  };
  TimePoint now_locked() const;
  TimePoint due_after(Duration delay) const;
  void loop();

  const Clock clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the thread: a new timer, a cancellation, stop, advance
  std::condition_variable idle_;  // advance: the thread has run what was due
  std::multimap<TimePoint, Entry> queue_;
  TimePoint manual_now_{};
  TimePoint manual_target_{};  // where advance moves the manual clock to
  TimerId next_id_ = 1;
  TimerId running_ = NO_TIMER;
  CancelToken running_token_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qado::app
