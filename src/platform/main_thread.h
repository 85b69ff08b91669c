#pragma once
// The main loop of the program and calls into it from other threads.
#include <functional>

namespace qado::platform {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs the task on the main thread and waits for it to finish; runs it at once on the main
  // thread. Never hold a lock across this call that a main-thread task may take.
  virtual void invoke(const std::function<void()>& task) = 0;
  // Queues the task for the main thread and returns at once.
  virtual void post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
};

}  // namespace qado::platform
