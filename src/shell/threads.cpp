/*
 * Runs tasks on counted detached threads, runs one task on a thread with a chosen stack size, and
 * sends every sleep through a replaceable function. One mutex guards both installed sleepers.
 * Callers copy the function under the lock and call it only after releasing it, so a long sleep
 * never holds the lock and a test can swap sleepers in the meantime.
 */
#include "shell/threads.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "settings/log.h"

namespace qado::shell {

namespace {

std::atomic<std::size_t> running_threads{0};
std::mutex sleeper_mutex;
Sleeper installed_sleeper;
LoopSleeper installed_loop_sleeper;

}  // namespace

void spawn_detached(std::function<void()> task) {
  try {
    // The count rises before the thread exists, so a waiting test cannot see zero between the
    // start and the run. It falls only after the task returns.
    running_threads.fetch_add(1);
    std::thread([task = std::move(task)] {
      task();
      running_threads.fetch_sub(1);
    }).detach();
  } catch (const std::system_error& error) {
    settings::log_line(std::string("unable to start a thread: ") + error.what());
    std::fprintf(stderr, "unable to start a thread: %s\n", error.what());
    std::abort();
  }
}

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& task) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  // A stack size the system refuses, such as one below PTHREAD_STACK_MIN, means no thread is
  // started and the result is false.
  const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
  pthread_t thread{};
  const auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The task is passed by address; pthread_join below keeps the caller, and so the task, alive
  // until the thread ends.
  const bool started = sized && pthread_create(&thread, &attributes, body,
                                               const_cast<std::function<void()>*>(&task)) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

std::size_t detached_threads_running() {
  return running_threads.load();
}

void sleep_for(std::chrono::milliseconds duration) {
  Sleeper sleeper;
  {
    std::lock_guard lock(sleeper_mutex);
    sleeper = installed_sleeper;
  }
  if (sleeper)
    sleeper(duration);
  else
    std::this_thread::sleep_for(duration);
}

void set_sleeper(Sleeper sleeper) {
  std::lock_guard lock(sleeper_mutex);
  installed_sleeper = std::move(sleeper);
}

bool loop_sleep(std::chrono::milliseconds duration) {
  LoopSleeper sleeper;
  {
    std::lock_guard lock(sleeper_mutex);
    sleeper = installed_loop_sleeper;
  }
  // Without a loop sleeper the wait uses sleep_for, so a sleeper set with set_sleeper still
  // applies here.
  if (sleeper) return sleeper(duration);
  sleep_for(duration);
  return true;
}

void set_loop_sleeper_for_tests(LoopSleeper sleeper) {
  std::lock_guard lock(sleeper_mutex);
  installed_loop_sleeper = std::move(sleeper);
}

}  // namespace qado::shell
