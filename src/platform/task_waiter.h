#pragma once
// What a caller of MainThread::invoke waits on, for the implementations of the main thread: the
// main thread finishes it when the task has run (or thrown), or as not run when the loop ended.
#include <condition_variable>
#include <exception>
#include <mutex>

#include "platform/main_thread.h"

namespace qado::platform {

class TaskWaiter {
 public:
  void finish(bool ran, std::exception_ptr thrown = nullptr) {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      ran_ = ran;
      failure_ = thrown;
    }
    done_cv_.notify_one();
  }

  // Blocks until finished; the task's exception belongs to the caller, not to the loop.
  Result<void> wait() {
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [&] { return done_; });
    if (!ran_) return fail(MAIN_LOOP_ENDED);
    if (failure_) std::rethrow_exception(failure_);
    return {};
  }

  // Runs the task and finishes with its outcome.
  template <class F>
  void run(F&& task) {
    std::exception_ptr failure;
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    finish(true, failure);
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool ran_ = false;
  std::exception_ptr failure_;
};

}  // namespace qado::platform
