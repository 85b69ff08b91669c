#include "app/threads.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <utility>

#include "base/thread_name.h"
#include "settings/log.h"

namespace qado::app {

namespace {
std::atomic<std::size_t> alive{0};
}  // namespace

ThreadCount::ThreadCount() {
  alive.fetch_add(1);
}
ThreadCount::~ThreadCount() {
  alive.fetch_sub(1);
}

std::size_t threads_alive() {
  return alive.load();
}

void name_this_thread(std::string_view name) {
  // What logs call "the fix" is "fix" to top and /proc.
  for (std::string_view article : {"the ", "an ", "a "})
    if (name.starts_with(article)) {
      name.remove_prefix(article.size());
      break;
    }
  base::name_this_thread(name);
}

void run_guarded(std::string_view name, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    settings::log_line(std::string(name) + " failed: " + error.what());
  } catch (...) {
    settings::log_line(std::string(name) + " failed");
  }
}

ThreadGroup::~ThreadGroup() {
  join_all();
}

void ThreadGroup::reap_locked(std::list<Member>& ended) {
  for (auto it = members_.begin(); it != members_.end();) {
    auto next = std::next(it);
    if (it->done) ended.splice(ended.end(), members_, it);
    it = next;
  }
}

void ThreadGroup::start(std::string_view name, std::function<void()> body) {
  std::list<Member> ended;
  {
    std::lock_guard lock(mutex_);
    reap_locked(ended);
    members_.emplace_back();
    Member* member = &members_.back();
    try {
      member->thread = std::thread([this, member, name = std::string(name), body = std::move(body),
                                    counted = std::make_unique<ThreadCount>()]() mutable {
        name_this_thread(name);
        run_guarded(name, body);
        counted.reset();
        body = nullptr;  // what it captured goes while the group still waits for it
        {
          std::lock_guard done_lock(mutex_);
          member->done = true;
        }
        ended_.notify_all();
      });
    } catch (...) {
      members_.pop_back();
      throw;
    }
  }
  for (Member& m : ended) m.thread.join();
}

void SerialWorker::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (running_) return;
    running_ = true;
  }
  try {
    group_.start(name_, [this] { drain(); });
  } catch (const std::exception&) {
    drain();
  }
}

void SerialWorker::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        running_ = false;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(name_, task);
  }
}

bool ThreadGroup::wait_all(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return ended_.wait_until(lock, deadline, [&] {
    for (const Member& m : members_)
      if (!m.done) return false;
    return true;
  });
}

void ThreadGroup::join_all() {
  for (;;) {
    std::list<Member> taken;
    {
      std::lock_guard lock(mutex_);
      if (members_.empty()) return;
      taken.swap(members_);
    }
    // A thread that ends here may start another one (a worker's own follow-up): the loop takes it.
    for (Member& m : taken)
      if (m.thread.joinable()) m.thread.join();
  }
}

std::size_t ThreadGroup::running() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const Member& m : members_)
    if (!m.done) ++count;
  return count;
}

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& task) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
  pthread_t thread{};
  const auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const bool started = sized && pthread_create(&thread, &attributes, body,
                                               const_cast<std::function<void()>*>(&task)) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace qado::app
