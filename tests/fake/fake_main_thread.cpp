/*
 * The constructor starts a thread running `loop`, which takes tasks from the queue under `mutex_`,
 * runs each with the lock released and adds its duration to `busy_`. `post` and `invoke` both
 * queue tasks, while calls made on the loop thread itself run `invoke`'s task at once. `invoke`
 * attaches a `TaskWaiter` and blocks on it. `end` and the destructor set `stopping_`, after which
 * `enqueue` refuses. Any `Task` destroyed unrun finishes its waiter with false, so a blocked
 * `invoke` returns.
 */
#include "fake/fake_main_thread.h"

#include <utility>

namespace qado::fake {

FakeMainThread::Task::Task(std::function<void()> r, std::shared_ptr<platform::TaskWaiter> w)
    : run(std::move(r)), waiter(std::move(w)) {}
FakeMainThread::Task::Task(Task&&) noexcept = default;
FakeMainThread::Task& FakeMainThread::Task::operator=(Task&&) noexcept = default;
FakeMainThread::Task::~Task() {
  // Moved-from tasks and tasks that ran have no waiter here, so only unrun ones finish with false.
  if (waiter) waiter->finish(false);  // never ran: the loop ended first
}

FakeMainThread::FakeMainThread() : thread_([this] { loop(); }) {}

FakeMainThread::~FakeMainThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The loop leaves only once the queue is empty, so queued tasks run before the join unless `end`
  // has already taken them away.
  thread_.join();
}

void FakeMainThread::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // The wait ends with an empty queue only when stopping.
    if (queue_.empty()) return;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    // The waiter is taken out so that the Task's destructor does not finish it a second time.
    if (auto waiter = std::exchange(task.waiter, nullptr)) {
      waiter->run(task.run);
    } else {
      task.run();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    lock.lock();
    busy_ += took;
  }
}

platform::Status FakeMainThread::invoke(const std::function<void()>& task) {
  if (is_main_thread()) {
    task();
    return {};
  }
  {
    std::lock_guard lock(mutex_);
    // Only calls from other threads count as hops.
    ++hops_;
  }
  return invoke_uncounted(task);
}

platform::Status FakeMainThread::invoke_uncounted(const std::function<void()>& task) {
  if (is_main_thread()) {
    task();
    return {};
  }
  auto waiter = std::make_shared<platform::TaskWaiter>();
  // `task` is captured by reference, which holds because this call waits on the waiter. A refused
  // task returns `MAIN_LOOP_ENDED`.
  if (!enqueue(Task([&task] { task(); }, waiter))) return platform::fail(platform::MAIN_LOOP_ENDED);
  return waiter->wait();
}

void FakeMainThread::post(std::function<void()> task) {
  if (!is_main_thread()) {
    std::lock_guard lock(mutex_);
    ++hops_;
  }
  // Posted from the main thread too, the task is queued and runs after the current one rather than
  // at once.
  enqueue(Task(std::move(task), nullptr));  // refused: freed here, with its captures
}

bool FakeMainThread::enqueue(Task task) {
  // Notified under the lock: the destructor takes it before the condition goes, so a late caller's
  // notification can never reach a destroyed condition.
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  wake_.notify_one();
  return true;
}

void FakeMainThread::end() {
  std::deque<Task> left;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    left.swap(queue_);
  }
  wake_.notify_all();
  // Destroyed outside the lock: a task's captures may post or invoke again (and be refused).
  left.clear();
}

bool FakeMainThread::is_main_thread() const {
  return std::this_thread::get_id() == thread_.get_id();
}

void FakeMainThread::drain() {
  (void)invoke_uncounted([] {});
}

std::size_t FakeMainThread::hops() const {
  std::lock_guard lock(mutex_);
  return hops_;
}

std::chrono::nanoseconds FakeMainThread::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

}  // namespace qado::fake
