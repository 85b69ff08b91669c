// The main thread is the one that owns GLib's default main context (the GTK loop). Tasks from other
// threads are queued on that context; invoke waits for its task on a condition variable.
#include <glib.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/linux_factories.h"

namespace qado::platform::linux_desktop {
namespace {

struct PostedTask {
  std::function<void()> task;
};

gboolean run_posted(gpointer data) {
  std::unique_ptr<PostedTask> posted(static_cast<PostedTask*>(data));
  posted->task();
  return G_SOURCE_REMOVE;
}

struct WaitedTask {
  const std::function<void()>* task = nullptr;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::exception_ptr failure;
};

gboolean run_waited(gpointer data) {
  auto* waited = static_cast<WaitedTask*>(data);
  std::exception_ptr failure;
  try {
    (*waited->task)();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(waited->mutex);
    waited->failure = failure;
    waited->done = true;
  }
  waited->done_cv.notify_one();
  return G_SOURCE_REMOVE;
}

class GlibMainThread final : public MainThread {
 public:
  GlibMainThread() : main_id_(std::this_thread::get_id()) {}

  void invoke(const std::function<void()>& task) override {
    if (is_main_thread()) {
      task();
      return;
    }
    WaitedTask waited;
    waited.task = &task;
    // An idle source, not g_main_context_invoke: that one runs the task on the calling thread
    // whenever the loop is not iterating at that moment. Idle sources also keep post/invoke order.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_waited, &waited, nullptr);
    std::unique_lock lock(waited.mutex);
    waited.done_cv.wait(lock, [&] { return waited.done; });
    // The task's exception belongs to the caller, not to the loop.
    if (waited.failure) std::rethrow_exception(waited.failure);
  }

  void post(std::function<void()> task) override {
    auto posted = std::make_unique<PostedTask>(PostedTask{std::move(task)});
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted.release(), nullptr);
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_id_; }

 private:
  std::thread::id main_id_;
};

}  // namespace

std::unique_ptr<MainThread> make_main_thread() {
  return std::make_unique<GlibMainThread>();
}

}  // namespace qado::platform::linux_desktop
