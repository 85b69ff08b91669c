// The main thread is the one that owns GLib's default main context (the GTK loop). Each task from
// another thread is an idle source on that context; the thread remembers the sources not yet run,
// so that when the loop ends it can destroy them (and their captures) and release the callers that
// wait for them instead of leaving them blocked for ever.
#include <glib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/linux/linux_factories.h"
#include "platform/task_waiter.h"

namespace qado::platform::linux_desktop {
namespace {

// Shared by the main thread object and its sources, so that a source outliving the object (the
// loop runs after it went) finds the state still there.
struct Pending {
  std::mutex mutex;
  bool ended = false;
  std::set<GSource*> sources;  // each with a reference of ours
};

// One queued task: the data of its idle source, freed by GLib when the source goes, run or not.
struct Queued {
  std::shared_ptr<Pending> pending;
  GSource* source = nullptr;
  std::function<void()> task;                          // post
  const std::function<void()>* waited_task = nullptr;  // invoke: the caller keeps it alive
  std::shared_ptr<TaskWaiter> waiter;                  // invoke
  bool ran = false;
  // Set once the fields above are filled in, before the source is attached. GLib hands the source
  // to the loop under a lock of its own; this makes the hand-over one that every tool sees too.
  std::atomic<bool> published{false};

  Queued() = default;
  Queued(const Queued&) = delete;
  Queued& operator=(const Queued&) = delete;
  ~Queued() {
    if (waiter && !ran) waiter->finish(false);
  }
};

gboolean run_queued(gpointer data) {
  auto* queued = static_cast<Queued*>(data);
  if (!queued->published.load(std::memory_order_acquire)) return G_SOURCE_CONTINUE;
  {
    std::lock_guard lock(queued->pending->mutex);
    // Gone from the set: end() has taken it and is destroying it.
    if (queued->pending->sources.erase(queued->source) == 0) return G_SOURCE_REMOVE;
  }
  g_source_unref(queued->source);
  queued->ran = true;
  if (queued->waiter) {
    queued->waiter->run(*queued->waited_task);
  } else {
    queued->task();
  }
  return G_SOURCE_REMOVE;
}

void free_queued(gpointer data) {
  std::unique_ptr<Queued> owned(static_cast<Queued*>(data));
}

class GlibMainThread final : public MainThread {
 public:
  GlibMainThread() : main_id_(std::this_thread::get_id()), pending_(std::make_shared<Pending>()) {}
  ~GlibMainThread() override { end(); }

  Status invoke(const std::function<void()>& task) override {
    if (is_main_thread()) {
      task();
      return {};
    }
    auto queued = std::make_unique<Queued>();
    queued->waited_task = &task;
    auto waiter = queued->waiter = std::make_shared<TaskWaiter>();
    if (!enqueue(std::move(queued))) return fail(MAIN_LOOP_ENDED);
    return waiter->wait();
  }

  void post(std::function<void()> task) override {
    auto queued = std::make_unique<Queued>();
    queued->task = std::move(task);
    enqueue(std::move(queued));  // refused: freed here, with the task
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_id_; }

  void end() override {
    std::set<GSource*> left;
    {
      std::lock_guard lock(pending_->mutex);
      pending_->ended = true;
      left.swap(pending_->sources);
    }
    // Outside the lock: destroying a source frees its task, whose captures may do anything.
    for (GSource* source : left) {
      g_source_destroy(source);
      g_source_unref(source);
    }
  }

 private:
  // False when the loop has ended; the task is then freed with `queued`.
  bool enqueue(std::unique_ptr<Queued> queued) {
    std::lock_guard lock(pending_->mutex);
    if (pending_->ended) return false;
    // An idle source, not g_main_context_invoke: that one runs the task on the calling thread
    // whenever the loop is not iterating at that moment. Idle sources also keep post/invoke order.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    queued->pending = pending_;
    queued->source = source;
    Queued* raw = queued.get();
    g_source_set_callback(source, run_queued, queued.release(), free_queued);
    pending_->sources.insert(source);  // our reference, from g_idle_source_new
    raw->published.store(true, std::memory_order_release);
    g_source_attach(source, nullptr);
    return true;
  }

  std::thread::id main_id_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace

std::unique_ptr<MainThread> make_main_thread() {
  return std::make_unique<GlibMainThread>();
}

}  // namespace qado::platform::linux_desktop
