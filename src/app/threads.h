#pragma once
// The threads the program starts besides the timer service: each is owned here until it has ended,
// and each body's exception is caught and logged, so no thread can end the program or go unseen.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace qado::app {

// Counts a thread from its start until it is destroyed (see threads_alive).
class ThreadCount {
 public:
  ThreadCount();
  ~ThreadCount();
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;
};

// Names the calling thread after its name in the log, without its article.
void name_this_thread(std::string_view name);

// Runs the body, logging what it throws under the thread's name.
void run_guarded(std::string_view name, const std::function<void()>& body);

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup();  // join_all()
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts the body on a thread of the group. Throws what starting a thread throws
  // (std::system_error, std::bad_alloc); the body then never runs.
  void start(std::string_view name, std::function<void()> body);
  // Waits until every thread of the group has ended or the deadline has come: true when none runs.
  bool wait_all(std::chrono::steady_clock::time_point deadline);
  // Waits for every thread of the group, however long it takes, and joins it.
  void join_all();
  // Threads started and not yet ended.
  std::size_t running() const;

 private:
  struct Member {
    std::thread thread;
    bool done = false;
  };
  void reap_locked(std::list<Member>& ended);

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::list<Member> members_;
};

// Runs tasks one at a time in the order they were queued, on a thread of the group that is started
// when a task arrives and ends once none is left, so nothing waits idle. When no thread can be
// started, the caller runs what is queued itself rather than lose it.
class SerialWorker {
 public:
  SerialWorker(ThreadGroup& group, std::string name) : group_(group), name_(std::move(name)) {}
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Any thread; returns at once (unless no thread could be started). What a task throws is logged.
  void post(std::function<void()> task);

 private:
  void drain();

  ThreadGroup& group_;
  const std::string name_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;  // a thread is draining the queue
};

// Threads of every ThreadGroup and TimerService of the process that have not yet ended: after the
// application is gone, what it started is no longer counted.
std::size_t threads_alive();

// Runs the task on a new thread with a stack of `stack_bytes` and waits for it; false when no such
// thread could be started.
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& task);

}  // namespace qado::app
