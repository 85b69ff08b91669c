#pragma once
// The program's short- and long-lived detached threads, and the one way they sleep, which tests
// replace with a scripted clock.
#include <chrono>
#include <cstddef>
#include <functional>

namespace qado::shell {

// Starts the task on a detached thread; when the system refuses a thread the process ends, as
// nothing it was meant to do could happen otherwise.
void spawn_detached(std::function<void()> task);

// Runs the task on a new thread with a stack of `stack_bytes` and waits for it; false when no such
// thread could be started.
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& task);

// How many threads started by spawn_detached have not yet ended; lets tests wait until the timers
// they released have done their work.
std::size_t detached_threads_running();

using Sleeper = std::function<void(std::chrono::milliseconds)>;
// Sleeps through the installed sleeper (the real clock unless a test set another).
void sleep_for(std::chrono::milliseconds duration);
// Tests only; an empty function restores the real clock.
void set_sleeper(Sleeper sleeper);

// The waits of the loops that run for the life of the process (the update check, the full-screen
// poll): true to go on. Without a test's own, it sleeps through `sleep_for` and always goes on.
using LoopSleeper = std::function<bool(std::chrono::milliseconds)>;
bool loop_sleep(std::chrono::milliseconds duration);
// Tests only: a sleeper that returns false ends every such loop at its next wait; an empty function
// restores the default.
void set_loop_sleeper_for_tests(LoopSleeper sleeper);

}  // namespace qado::shell
