// What the shell costs the main thread, on the in-memory desktop: a notice shown from a worker (the
// main thread's time and the trips to it per notice, and how long the worker is held), and a page
// command carrying 10 MB (the main thread's time per command, and the time until its reply).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "app/notice.h"
#include "bench_shell.h"

namespace {

using namespace qado;
using Clock = std::chrono::steady_clock;

using bench::Shell;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void BM_NoticeFromAWorker(benchmark::State& state) {
  Shell shell;
  std::size_t notices = 0;
  Clock::duration held{};
  const auto hops_before = shell.desktop.main_thread_hops();
  const auto busy_before = shell.desktop.main_thread_busy();
  for (auto _ : state) {
    std::thread worker([&] {
      const auto start = Clock::now();
      app::notify(shell.app, app::NoticeKind::Ok, "Fixed", "", "hgsghl", "السلام");
      held += Clock::now() - start;
    });
    worker.join();
    shell.desktop.drain_main_thread();
    ++notices;
  }
  const double n = static_cast<double>(notices);
  state.counters["main_hops_per_notice"] =
      static_cast<double>(shell.desktop.main_thread_hops() - hops_before) / n;
  state.counters["main_us_per_notice"] = micros(shell.desktop.main_thread_busy() - busy_before) / n;
  state.counters["worker_us_per_notice"] = micros(held) / n;
}
BENCHMARK(BM_NoticeFromAWorker)->Iterations(200)->UseRealTime();

void BM_TenMegabytePageCommand(benchmark::State& state) {
  Shell shell;
  // One word of 10 MB, which the command refuses after normalising it.
  const std::string args = R"({"words":[")" + std::string(10'000'000, 'a') + R"("]})";
  std::size_t commands = 0;
  Clock::duration answered{};
  const auto busy_before = shell.desktop.main_thread_busy();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer =
        shell.desktop.call_from_page("main", "set_ignored", args, std::chrono::seconds(120));
    answered += Clock::now() - start;
    if (!answer) state.SkipWithError("no answer");
    ++commands;
  }
  const double n = static_cast<double>(commands);
  state.counters["main_ms_per_command"] =
      micros(shell.desktop.main_thread_busy() - busy_before) / 1000 / n;
  state.counters["reply_ms_per_command"] = micros(answered) / 1000 / n;
}
BENCHMARK(BM_TenMegabytePageCommand)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
