// The whole program's start-up time, memory and idle wake-ups, on a private desktop as the
// end-to-end tests run it (Xvfb with openbox, a private session bus with the test tray watcher, a
// fresh home folder per run).
//
//   program_bench [--runs N] [--idle-seconds S]
//
// Start-up, from the moment the process is started: the tray icon registered (when the watcher
// prints the registration) and the settings page's first paint when the window is shown at start
// (the first draw of the page's view after its load, written by the program when
// QADO_MEASURE_PAINT names a file). Memory: the proportional set size (smaps_rollup) of the
// program and the web processes it started, with both windows hidden and with the settings window
// shown. Idle: context switches per minute of every thread of those processes over S seconds with
// both windows hidden (every switch is a wake-up; the full-screen poll alone should be awake, once
// a second).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_session.h"

namespace {

using namespace qado::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The process and every process below it (the web and network processes of the web views).
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : parent)
      if (ppid == tree[i]) tree.push_back(pid);
  return tree;
}

std::string process_name(pid_t pid) {
  return trim(read_text("/proc/" + std::to_string(pid) + "/comm"));
}

long field_kb(const std::string& text, const std::string& name) {
  const auto at = text.find(name + ":");
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + name.size() + 1);
}

long report_pss(pid_t root, const char* state) {
  long total = 0;
  std::printf("memory, %s:\n", state);
  for (pid_t pid : process_tree(root)) {
    const std::string rollup = read_text("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const long pss = field_kb(rollup, "Pss");
    const long rss = field_kb(rollup, "Rss");
    total += pss;
    std::printf("  %-22s pid %-7d PSS %7ld kB  RSS %7ld kB\n", process_name(pid).c_str(), pid, pss,
                rss);
  }
  std::printf("  total PSS %.1f MB (goal: at most 200 MB)\n", total / 1024.0);
  return total;
}

// Context switches of every thread, by "process/thread-name[tid]".
std::map<std::string, long> switches(pid_t root) {
  std::map<std::string, long> counts;
  for (pid_t pid : process_tree(root)) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      const std::string status = read_text(task.path() / "status");
      const long n = field_kb(status, "voluntary_ctxt_switches") +
                     field_kb(status, "nonvoluntary_ctxt_switches");
      const std::string key = process_name(pid) + "/" + trim(read_text(task.path() / "comm")) +
                              "[" + task.path().filename().string() + "]";
      counts[key] = n;
    }
  }
  return counts;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time of the watcher's registration line, polled closely.
std::optional<double> wait_tray(ProgramSession& session, Clock::time_point start) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (session.watcher_out().find("registered ") != std::string::npos) return ms_since(start);
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

std::optional<double> wait_paint(const std::filesystem::path& file, Clock::time_point start) {
  std::optional<double> at;
  wait_until(
      [&] {
        std::istringstream lines(read_text(file));
        for (std::string label, micros; lines >> label >> micros;)
          if (label == "main") {
            const auto stamp = Clock::time_point(std::chrono::microseconds(std::stoll(micros)));
            at = std::chrono::duration<double, std::milli>(stamp - start).count();
            return true;
          }
        return false;
      },
      30s);
  return at;
}

void summary(const char* what, std::vector<double> values, double goal) {
  if (values.empty()) {
    std::printf("%s: not measured\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  std::printf("%s: median %.0f ms, min %.0f, max %.0f over %zu runs (goal: within %.0f ms)\n", what,
              values[values.size() / 2], values.front(), values.back(), values.size(), goal);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int idle_seconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--idle-seconds")
      idle_seconds = std::max(1, std::atoi(argv[i + 1]));
  }

  // Start-up: a first untimed run warms the disk cache, as a log-on start finds it.
  std::vector<double> tray_ms, paint_ms, tray_minimized_ms;
  for (int run = 0; run <= runs; ++run) {
    for (bool minimized : {false, true}) {
      ProgramSession session;
      if (!session.problem().empty()) {
        std::fprintf(stderr, "program_bench: %s\n", session.problem().c_str());
        return 1;
      }
      const auto paint_file = session.folder() / "paint";
      setenv("QADO_MEASURE_PAINT", paint_file.c_str(), 1);
      const auto start = Clock::now();
      session.start(minimized ? std::vector<std::string>{"--minimized"}
                              : std::vector<std::string>{});
      const auto tray = wait_tray(session, start);
      const auto paint = minimized ? std::nullopt : wait_paint(paint_file, start);
      unsetenv("QADO_MEASURE_PAINT");
      if (run == 0) continue;
      if (tray) (minimized ? tray_minimized_ms : tray_ms).push_back(*tray);
      if (paint) paint_ms.push_back(*paint);
    }
  }
  summary("tray registered, window shown at start", tray_ms, 600);
  summary("tray registered, started with --minimized", tray_minimized_ms, 600);
  summary("settings page first paint", paint_ms, 900);

  // Memory and idle wake-ups of one program started at log-on.
  ProgramSession session;
  if (!session.problem().empty()) return 1;
  Process& program = session.start({"--minimized"});
  if (!session.wait_registered() ||
      !wait_until([&] { return session.main_window(program.pid()).has_value(); })) {
    std::fprintf(stderr, "program_bench: the program did not start\n%s\n",
                 session.diagnostics().c_str());
    return 1;
  }
  std::this_thread::sleep_for(5s);  // the pages load and settle
  report_pss(program.pid(), "both windows hidden");

  const auto before = switches(program.pid());
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const auto after = switches(program.pid());
  std::printf(
      "idle wake-ups per minute over %d s, both windows hidden (threads with none left out):\n",
      idle_seconds);
  for (const auto& [thread, count] : after) {
    const auto old = before.find(thread);
    const long delta = count - (old == before.end() ? 0 : old->second);
    if (delta > 0) std::printf("  %-50s %7.1f\n", thread.c_str(), delta * 60.0 / idle_seconds);
  }

  (void)session.tray({"click", "open"});
  wait_until([&] {
    auto main = session.main_window(program.pid());
    return main && main->mapped;
  });
  std::this_thread::sleep_for(5s);
  report_pss(program.pid(), "settings window shown");
  return 0;
}
