#pragma once
// A main thread of its own that runs posted tasks in order, so that "carried out on the main thread
// while the caller waits" behaves as on a real desktop, deadlocks included.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"

namespace qado::fake {

class FakeMainThread final : public platform::MainThread {
 public:
  FakeMainThread();
  ~FakeMainThread() override;  // runs what is queued, then stops
  FakeMainThread(const FakeMainThread&) = delete;
  FakeMainThread& operator=(const FakeMainThread&) = delete;

  void invoke(const std::function<void()>& task) override;
  void post(std::function<void()> task) override;
  bool is_main_thread() const override;

  // Returns once every task posted before the call has run (at once on the main thread itself).
  void drain();

 private:
  void loop();
  bool enqueue(std::function<void()> task);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Runs the task on the main thread and hands back its result (a default value when the main thread
// has stopped).
template <class F>
auto on_main(FakeMainThread& main, F&& task) {
  decltype(task()) result{};
  main.invoke([&] { result = task(); });
  return result;
}

}  // namespace qado::fake
