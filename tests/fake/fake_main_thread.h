#pragma once
// A main thread of its own that runs posted tasks in order, so that "carried out on the main thread
// while the caller waits" behaves as on a real desktop, deadlocks included.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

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
  // Tasks other threads have handed to the main thread (invoke and post), drain's own left out:
  // each is a trip through the main loop that the desktop would make too.
  std::size_t hops() const;
  // How long the main thread has spent running tasks, for the benchmarks.
  std::chrono::nanoseconds busy() const;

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
  platform::Status invoke_uncounted(const std::function<void()>& task);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::size_t hops_ = 0;
  std::chrono::nanoseconds busy_{0};
  std::thread thread_;
};

// Runs the task on the main thread and hands back its result. When the loop has ended, a task that
// returns a Result or Status gives the loop's error (never a success it did not have); any other
// gives a default value.
template <class F>
auto on_main(FakeMainThread& main, F&& task) -> decltype(task()) {
  using R = decltype(task());
  std::optional<R> result;
  [[maybe_unused]] const auto done = main.invoke([&] { result.emplace(task()); });
  if (result) return std::move(*result);
  if constexpr (std::is_constructible_v<R, platform::Error>) {
    return platform::fail(done.error());
  } else {
    return R{};
  }
}

}  // namespace qado::fake
