#include "fake/fake_main_thread.h"

#include <future>

namespace qado::fake {

FakeMainThread::FakeMainThread() : thread_([this] { loop(); }) {}

FakeMainThread::~FakeMainThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void FakeMainThread::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void FakeMainThread::invoke(const std::function<void()>& task) {
  if (is_main_thread()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  if (!enqueue([&] {
        task();
        done.set_value();
      })) {
    return;  // stopped: nothing runs any more
  }
  finished.wait();
}

void FakeMainThread::post(std::function<void()> task) {
  enqueue(std::move(task));
}

bool FakeMainThread::enqueue(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool FakeMainThread::is_main_thread() const {
  return std::this_thread::get_id() == thread_.get_id();
}

void FakeMainThread::drain() {
  invoke([] {});
}

}  // namespace qado::fake
