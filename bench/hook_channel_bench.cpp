// The hook channel under a burst: 10,000 key events a second for 2 s sent from one thread and
// received on another, as the input watch and the keyboard watcher use it. Reports the CPU time of
// the process per event, beside a plain queue measured in the same run: one lock and one wake per
// event on both sides, the channel's shape without its batching.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "watch/hook_channel.h"

namespace {

using namespace qado;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 10'000;  // events a second
constexpr int SECONDS = 2;

double process_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// The baseline: every push takes the lock and wakes the receiver, every pop takes the lock.
class PlainQueue {
 public:
  void push(const watch::HookEvent& event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  std::optional<watch::HookEvent> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !events_.empty() || closed_; });
    if (events_.empty()) return std::nullopt;
    watch::HookEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<watch::HookEvent> events_;
  bool closed_ = false;
};

// Sends the burst: each millisecond's ten events at once, as the X server hands them over.
template <typename Send>
void send_burst(Send&& send) {
  const Clock::time_point start = Clock::now();
  for (int ms = 0; ms < SECONDS * 1000; ++ms) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
    for (int i = 0; i < RATE / 1000; ++i) {
      watch::HookEvent event;
      event.time = Clock::now();
      event.code = 0x41 + static_cast<std::uint32_t>(i);
      event.down = i % 2 == 0;
      if (event.down) event.text = "a";
      send(event);
    }
  }
}

void report(benchmark::State& state, double cpu_us, std::size_t received) {
  const double events = static_cast<double>(RATE) * SECONDS;
  state.counters["cpu_us_per_event"] = cpu_us / events;
  state.counters["all_received"] = received == static_cast<std::size_t>(events) ? 1 : 0;
}

void BM_HookChannelBurst(benchmark::State& state) {
  for (auto _ : state) {
    auto [sender, receiver] = watch::make_hook_channel();
    std::size_t received = 0;
    const double before = process_cpu_us();
    std::thread watcher([&, r = receiver] {
      while (r.receive()) ++received;
    });
    send_burst([&](const watch::HookEvent& e) { sender.send(e); });
    { auto last = std::move(sender); }
    watcher.join();
    report(state, process_cpu_us() - before, received);
  }
}
BENCHMARK(BM_HookChannelBurst)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainQueueBurst(benchmark::State& state) {
  for (auto _ : state) {
    PlainQueue queue;
    std::size_t received = 0;
    const double before = process_cpu_us();
    std::thread watcher([&] {
      while (queue.pop()) ++received;
    });
    send_burst([&](const watch::HookEvent& e) { queue.push(e); });
    queue.close();
    watcher.join();
    report(state, process_cpu_us() - before, received);
  }
}
BENCHMARK(BM_PlainQueueBurst)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
