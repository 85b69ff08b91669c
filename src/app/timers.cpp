#include "app/timers.h"

#include <algorithm>
#include <exception>
#include <string>

#include "app/threads.h"
#include "settings/log.h"

namespace qado::app {

namespace {

// Waits on the real clock are cut into pieces this long, so a due time far in the future never
// reaches the condition variable's own arithmetic.
constexpr std::chrono::hours LONGEST_WAIT{1};

}  // namespace

TimerService::TimerService(Clock clock) : clock_(clock) {
  thread_ = std::thread([this, counted = std::make_unique<ThreadCount>()]() mutable {
    name_this_thread("timers");
    loop();
    counted.reset();
  });
}

TimerService::~TimerService() {
  stop();
}

TimerService::TimePoint TimerService::now_locked() const {
  return clock_ == Clock::Manual ? manual_now_ : std::chrono::steady_clock::now();
}

TimerService::TimePoint TimerService::due_after(Duration delay) const {
  const TimePoint now = now_locked();
  if (delay <= Duration::zero()) return now;
  // A delay beyond what the clock can count is due at the end of time instead of wrapping.
  const auto room = std::chrono::duration_cast<Duration>(TimePoint::max() - now) - Duration(1);
  if (delay >= room) return TimePoint::max();
  return now + delay;
}

TimerId TimerService::schedule(Duration delay, Task task) {
  TimerId id = NO_TIMER;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return NO_TIMER;
    id = next_id_++;
    queue_.emplace(due_after(delay), Entry{id, std::move(task), CancelToken()});
  }
  wake_.notify_all();
  return id;
}

TimerId TimerService::schedule(Duration delay, std::function<void()> task) {
  return schedule(delay, [task = std::move(task)](const CancelToken&) { task(); });
}

bool TimerService::cancel(TimerId id) {
  if (id == NO_TIMER) return false;
  std::unique_lock lock(mutex_);
  if (running_ == id) {
    running_token_.cancel();
    return false;
  }
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->second.id != id) continue;
    it->second.token.cancel();
    // The task and what it captured go outside the lock.
    Entry removed = std::move(it->second);
    queue_.erase(it);
    lock.unlock();
    wake_.notify_all();
    idle_.notify_all();
    return true;
  }
  return false;
}

void TimerService::stop() {
  std::multimap<TimePoint, Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (running_ != NO_TIMER) running_token_.cancel();
    for (auto& [due, entry] : queue_) entry.token.cancel();
    dropped.swap(queue_);
  }
  wake_.notify_all();
  idle_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TimerService::stopped() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void TimerService::advance(Duration by) {
  std::unique_lock lock(mutex_);
  manual_target_ = manual_now_ + by;
  wake_.notify_all();
  idle_.wait(lock, [&] {
    return stopping_ || (running_ == NO_TIMER && manual_now_ == manual_target_ &&
                         (queue_.empty() || queue_.begin()->first > manual_target_));
  });
}

std::vector<TimerService::Duration> TimerService::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<Duration> left;
  const TimePoint now = now_locked();
  for (const auto& [due, entry] : queue_)
    left.push_back(due == TimePoint::max() ? Duration::max()
                                           : std::chrono::duration_cast<Duration>(due - now));
  return left;
}

void TimerService::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The manual clock steps from one due time to the next up to where the test moved it, so each
    // task sees the time it was due at.
    const TimePoint limit = clock_ == Clock::Manual ? manual_target_ : now_locked();
    if (queue_.empty() || queue_.begin()->first > limit) {
      if (clock_ == Clock::Manual) manual_now_ = manual_target_;
      idle_.notify_all();
      if (queue_.empty() || clock_ == Clock::Manual) {
        wake_.wait(lock);
      } else {
        const TimePoint due = queue_.begin()->first;
        const TimePoint now = now_locked();
        wake_.wait_for(lock, due - now < LONGEST_WAIT
                                 ? std::chrono::duration_cast<std::chrono::nanoseconds>(due - now)
                                 : std::chrono::nanoseconds(LONGEST_WAIT));
      }
      continue;
    }
    auto first = queue_.begin();
    if (clock_ == Clock::Manual) manual_now_ = std::max(manual_now_, first->first);
    Entry entry = std::move(first->second);
    queue_.erase(first);
    running_ = entry.id;
    running_token_ = entry.token;
    lock.unlock();
    try {
      entry.task(entry.token);
    } catch (const std::exception& error) {
      settings::log_line(std::string("a timer task failed: ") + error.what());
    } catch (...) {
      settings::log_line("a timer task failed");
    }
    entry = Entry{};  // what the task captured goes before the lock is taken again
    lock.lock();
    running_ = NO_TIMER;
  }
  idle_.notify_all();
}

}  // namespace qado::app
