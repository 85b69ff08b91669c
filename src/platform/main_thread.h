#pragma once
// The main loop of the program and calls into it from other threads.
#include <functional>

#include "platform/result.h"

namespace qado::platform {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs the task on the main thread and waits for it to finish; runs it at once on the main
  // thread. From another thread it fails with "the main loop has ended" once end() was called,
  // without waiting, and also when the loop ends before the task ran. Never hold a lock across
  // this call that a main-thread task may take.
  virtual Result<void> invoke(const std::function<void()>& task) = 0;
  // Queues the task for the main thread and returns at once. A task that will never run (the loop
  // has ended) is destroyed, and with it what it captured.
  virtual void post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
  // The main loop has returned for good: tasks still queued are destroyed without running, their
  // waiting callers get the error, and later calls from other threads fail at once. The one that
  // runs the loop calls this when it returns.
  virtual void end() = 0;
};

// The error of invoke once the loop has ended.
inline constexpr const char* MAIN_LOOP_ENDED = "the main loop has ended";

}  // namespace qado::platform
