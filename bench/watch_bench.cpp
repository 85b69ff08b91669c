// The keyboard watcher under load: 10,000 key events a second for 10 s sent through the hook
// channel from another thread, as the desktop's input watch would, into the watcher on the
// in-memory desktop. Reports whether every event was handled, the p50 and p99 of the time from an
// event's stamp to the end of its handling, and the growth of the resident set over the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app.h"
#include "fake/fake_desktop.h"
#include "settings/settings.h"
#include "watch/hook_channel.h"
#include "watch/watcher.h"

namespace {

using namespace qado;
using Clock = std::chrono::steady_clock;

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Lines of right English words and words neither list knows, so that every blank and Enter runs a
// whole word check while no hint (with its notice) is raised.
constexpr std::string_view TEXT = "the quick brown fox jumps over the lazy dog qzqx zzvq\n";

std::uint32_t key_of(char c) {
  if (c == ' ') return platform::vk::SPACE;
  if (c == '\n') return platform::vk::RETURN;
  return platform::vk::KEY_A + static_cast<std::uint32_t>(c - 'a');
}

void BM_WatcherUnderLoad(benchmark::State& state) {
  constexpr int RATE = 10'000;  // events a second
  constexpr int SECONDS = 10;
  const auto folder =
      std::filesystem::temp_directory_path() / ("qado-watch-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  fake::FakeDesktop desktop;
  settings::Store store{folder / "settings.json", settings::default_settings()};
  config::AppContext context;
  app::App app(store, desktop, context);
  const auto editor = desktop.add_window({.title = "Editor", .process = "gedit"});
  desktop.set_foreground(editor);

  for (auto _ : state) {
    auto [sender, receiver] = watch::make_hook_channel();
    // Filled in place, so that its pages are resident before the run and do not count as growth.
    std::vector<double> latencies_us(RATE * SECONDS, 0.0);
    std::size_t handled = 0;
    std::vector<long> rss;
    std::thread watcher_thread([&, r = receiver] {
      watch::KeyWatcher watcher(app);
      while (auto event = r.receive()) {
        watcher.handle(*event);
        const double us =
            std::chrono::duration<double, std::micro>(Clock::now() - event->time).count();
        if (handled < latencies_us.size()) latencies_us[handled] = us;
        ++handled;
      }
    });
    const Clock::time_point start = Clock::now();
    std::size_t sent = 0;
    for (int ms = 0; ms < SECONDS * 1000; ++ms) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
      for (int i = 0; i < RATE / 1000; ++i, ++sent) {
        // Presses and releases alternate: each key of the text is one press and one release.
        const char c = TEXT[(sent / 2) % TEXT.size()];
        watch::HookEvent event;
        event.time = Clock::now();
        event.code = key_of(c);
        event.down = sent % 2 == 0;
        if (event.down) {
          if (c != '\n') event.text = std::string(1, c);
          event.language = platform::LANG_ENGLISH;
        }
        sender.send(event);
      }
      // The fake's own record of calls is not the watcher's memory.
      if (ms % 10 == 0) desktop.clear_calls();
      if (ms % 1000 == 0) rss.push_back(resident_kib());
    }
    { auto last = std::move(sender); }
    watcher_thread.join();
    rss.push_back(resident_kib());

    latencies_us.resize(std::min(handled, latencies_us.size()));
    std::sort(latencies_us.begin(), latencies_us.end());
    const auto percentile = [&](double p) {
      return latencies_us.empty()
                 ? 0.0
                 : latencies_us[static_cast<std::size_t>(p * (latencies_us.size() - 1))];
    };
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["lost"] = static_cast<double>(sent - handled);
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    // From the end of the first second, once the buffers of the run are in place.
    state.counters["rss_growth_kib"] = static_cast<double>(rss.back() - rss[1]);
    // Second half against the first: near zero when memory is flat rather than growing with time.
    state.counters["rss_growth_late_kib"] = static_cast<double>(rss.back() - rss[rss.size() / 2]);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_WatcherUnderLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
