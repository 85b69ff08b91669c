#pragma once
// A main thread of its own that runs posted tasks in order, so that "carried out on the main thread
// while the caller waits" behaves as on a real desktop, deadlocks included.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/main_thread.h"
#include "platform/task_waiter.h"

namespace qado::fake {

class FakeMainThread final : public platform::MainThread {
 public:
  FakeMainThread();
  ~FakeMainThread() override;  // runs what is queued (unless ended), then stops
  FakeMainThread(const FakeMainThread&) = delete;
  FakeMainThread& operator=(const FakeMainThread&) = delete;

  platform::Status invoke(const std::function<void()>& task) override;
  void post(std::function<void()> task) override;
  bool is_main_thread() const override;
  void end() override;

  // Returns once every task posted before the call has run (at once on the main thread itself, or
  // when the loop has ended).
  void drain();

 private:
  struct Task {
    std::function<void()> run;
    std::shared_ptr<platform::TaskWaiter>
        waiter;  // invoke: released with the error when the task never runs
    Task(std::function<void()> r, std::shared_ptr<platform::TaskWaiter> w);
    Task(Task&&) noexcept;
    Task& operator=(Task&&) noexcept;
    ~Task();
  };

  void loop();
  bool enqueue(Task task);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Runs the task on the main thread and hands back its result (a default value when the loop has
// ended).
template <class F>
auto on_main(FakeMainThread& main, F&& task) {
  decltype(task()) result{};
  (void)main.invoke([&] { result = task(); });
  return result;
}

// For a task that returns its error (none on success): the loop's own error when it has ended.
template <class F>
std::optional<std::string> on_main_or_error(FakeMainThread& main, F&& task) {
  std::optional<std::string> error;
  if (auto done = main.invoke([&] { error = task(); }); !done) return done.error();
  return error;
}

}  // namespace qado::fake
