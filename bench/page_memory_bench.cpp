// The memory that large page calls leave in the process, on the in-memory desktop with the page
// commands' own path (the main thread hands the call to the page-command worker, which answers)
// and, when the Linux layer is built, its memory settings and its release of free memory. Three
// calls, as a page could send them: `set_excluded` with 100,000 names and `set_ignored` with a
// word of 10 MB (both refused with their limit), and `convert_text` with 16 MiB (refused with its
// limit). Each round prints the resident memory (VmRSS) before the calls, right after them and a
// settle time later (30 s; QADO_BENCH_SETTLE_SECONDS changes it), against the idle figure of the
// same run, taken before the first round. QADO_BENCH_KEEP_MEMORY=1 leaves the settings and the
// release out, for the figures without them.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <new>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench_shell.h"
#ifdef QADO_BENCH_LINUX_MEMORY
#include "platform/linux/linux_factories.h"
#endif

namespace {

using namespace qado;

// Resident memory of the process in MiB.
double rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

std::chrono::seconds settle_time() {
  const char* given = std::getenv("QADO_BENCH_SETTLE_SECONDS");
  return std::chrono::seconds(given != nullptr ? std::atoi(given) : 30);
}

// Memory straight from the system, for what the page sends: in the program the page's texts live
// in the web process, so the benchmark keeps its own copies out of the heap it measures.
template <class T>
struct PageMemory {
  using value_type = T;
  PageMemory() = default;
  template <class U>
  PageMemory(const PageMemory<U>&) {}
  T* allocate(std::size_t n) {
    void* p =
        ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) { ::munmap(p, n * sizeof(T)); }
  bool operator==(const PageMemory&) const = default;
};
using PageText = std::basic_string<char, std::char_traits<char>, PageMemory<char>>;

// `{"KEY":["` or `{"KEY":"`, then `fill` bytes of one letter, then the closing marks.
PageText page_text(std::string_view start, std::size_t fill, char letter, std::string_view end) {
  PageText text;
  text.reserve(start.size() + fill + end.size());
  text.append(start);
  text.append(fill, letter);
  text.append(end);
  return text;
}

// A page's calls, answered, with the Linux layer's memory settings and release unless told not to.
struct Calls {
  bench::Shell shell;

  Calls() {
#ifdef QADO_BENCH_LINUX_MEMORY
    const char* keep = std::getenv("QADO_BENCH_KEEP_MEMORY");
    if (keep == nullptr || std::string_view(keep) != "1") {
      platform::linux_desktop::keep_little_free_memory();
      shell.desktop.set_memory_release([] { platform::linux_desktop::release_free_memory(); });
    }
#endif
  }

  bool call(std::string_view command, std::string_view args) {
    return shell.desktop.call_from_page("main", command, args, std::chrono::seconds(300))
        .has_value();
  }
};

void BM_LargePageCallsMemory(benchmark::State& state) {
  Calls page;
  // A few small calls first, so that the idle figure holds what any page call sets up.
  for (int i = 0; i < 3; ++i) (void)page.call("get_settings", "{}");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double idle = rss_mib();
  int round = 0;
  for (auto _ : state) {
    ++round;
    const double before = rss_mib();
    bool answered = false;
    {
      PageText names;
      {
        std::vector<std::string> list;
        for (int i = 0; i < 100'000; ++i)
          list.push_back("application-" + std::to_string(i) + ".exe");
        const std::string json = nlohmann::json{{"apps", list}}.dump();
        names.assign(json.begin(), json.end());
      }
      const PageText word = page_text(R"({"words":[")", 10'000'000, 'a', R"("]})");
      const PageText text = page_text(R"({"text":")", 16u << 20, 'h', R"("})");
      answered = page.call("set_excluded", names) && page.call("set_ignored", word) &&
                 page.call("convert_text", text);
    }
    if (!answered) state.SkipWithError("a call was not answered");
    const double after = rss_mib();
    std::this_thread::sleep_for(settle_time());
    const double later = rss_mib();
    const std::string n = std::to_string(round);
    state.counters["idle_MiB"] = idle;
    state.counters["r" + n + "_before_MiB"] = before;
    state.counters["r" + n + "_after_MiB"] = after;
    state.counters["r" + n + "_settled_MiB"] = later;
    state.counters["r" + n + "_settled_per_idle"] = later / idle;
  }
}
BENCHMARK(BM_LargePageCallsMemory)->Iterations(2)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
