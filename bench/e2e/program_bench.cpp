// The whole program against its references, measured in the same run on private desktops as the
// end-to-end tests run it (Xvfb with openbox, a private session bus with the test tray watcher, a
// fresh home folder per session). Every figure is printed with its reference and the ratio of the
// two in each round (median, min and max over the rounds).
//
//   program_bench [--rounds N] [--startup-rounds N] [--idle-seconds S] [--program PATH]
//                 [--startup-only]
//
// --startup-only prints the start-up figures alone, without the minute-long rounds at rest.
// Start-up is measured over --startup-rounds (10), the rest over --rounds (3): a start varies
// more from one round to the next than anything measured at rest.
//
// References: reference_tray_webkit (GTK with two WebKit views and a tray item, nothing else) for
// start-up, memory and idle cost, and for start-up also the same with its window dark from its
// creation (--dark), as the program's settings window is; reference_key_watcher (XInput 2 raw
// keys on the root, nothing else) for the cost of a key.
//
// Start-up, from the moment the process is started: the tray item registered (when the watcher
// prints the registration) and the first page's first paint (the first draw of its view after its
// load, written by the program when QADO_MEASURE_PAINT names a file). Then, in each round, the
// program and both references run side by side on one desktop, started hidden, measured once they
// are at rest (50 s after the start: the start-up's own timers have run):
//   - anonymous memory (smaps_rollup) of each process tree with the windows hidden, and again once
//     the first window is shown through the tray item's Activate;
//   - idle context switches per minute of every thread, of the process alone and of its tree
//     (the web processes included);
//   - keys typed through XTest at 10 keystrokes a second and as a burst of 10,000 events a second:
//     CPU time (schedstat) and context switches of the process per keystroke or event, the idle
//     rate of the same round taken off; and which of the program's threads the keys wake.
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

#include "key_typist.h"
#include "program_session.h"

namespace {

using namespace qado::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

constexpr auto AT_REST_AFTER = 50s;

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

long field_kb(const std::string& text, const std::string& name) {
  const auto at = text.find(name + ":");
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + name.size() + 1);
}

double anonymous_mb(pid_t root) {
  long total = 0;
  for (pid_t pid : process_tree(root))
    total += field_kb(read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"), "Anonymous");
  return total / 1024.0;
}

// Waits until none of the processes is left but as a zombie (web processes outlive the program
// that started them for a moment, and nothing may reap them here).
void wait_gone(const std::vector<pid_t>& pids) {
  wait_until(
      [&] {
        for (pid_t pid : pids) {
          const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
          const auto close = stat.rfind(')');
          if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z')
            return false;
        }
        return true;
      },
      30s);
}

struct Usage {
  double switches = 0;
  double voluntary = 0;  // of the switches, those where the thread waited (not preempted)
  double cpu_ms = 0;
};

// Context switches and CPU time of every thread, by "process-pid/thread-name[tid]".
std::map<std::string, Usage> usage(pid_t root, bool whole_tree) {
  std::map<std::string, Usage> out;
  for (pid_t pid : whole_tree ? process_tree(root) : std::vector<pid_t>{root}) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const std::string process = trim(read_text("/proc/" + std::to_string(pid) + "/comm"));
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      const std::string status = read_text(task.path() / "status");
      Usage u;
      u.voluntary = field_kb(status, "voluntary_ctxt_switches");
      u.switches = u.voluntary + field_kb(status, "nonvoluntary_ctxt_switches");
      u.cpu_ms = std::atof(read_text(task.path() / "schedstat").c_str()) / 1e6;
      out[process + "/" + trim(read_text(task.path() / "comm")) + "[" +
          task.path().filename().string() + "]"] = u;
    }
  }
  return out;
}

// What each thread used between two readings; a thread that came and went counts from zero.
std::map<std::string, Usage> used(const std::map<std::string, Usage>& before,
                                  const std::map<std::string, Usage>& after) {
  std::map<std::string, Usage> out;
  for (const auto& [thread, now] : after) {
    const auto old = before.find(thread);
    Usage d = now;
    if (old != before.end()) {
      d.switches -= old->second.switches;
      d.voluntary -= old->second.voluntary;
      d.cpu_ms -= old->second.cpu_ms;
    }
    out[thread] = d;
  }
  return out;
}

Usage sum(const std::map<std::string, Usage>& threads) {
  Usage total;
  for (const auto& [thread, u] : threads) {
    total.switches += u.switches;
    total.voluntary += u.voluntary;
    total.cpu_ms += u.cpu_ms;
  }
  return total;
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

// One figure: the program's value and its reference's in each round.
struct Figure {
  Figure(std::string n, std::string u) : name(std::move(n)), unit(std::move(u)) {}
  std::string name;
  std::string unit;
  std::vector<double> program, reference;
  void add(double p, double r) {
    program.push_back(p);
    reference.push_back(r);
  }
};

std::string spread(std::vector<double> values) {
  if (values.empty()) return "-";
  std::sort(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.4g (%.4g-%.4g)", values[values.size() / 2], values.front(),
                values.back());
  return text;
}

void print(const std::vector<Figure>& figures) {
  std::printf("\n%-44s %-28s %-28s %s\n", "figure (median (min-max) over rounds)", "Qado",
              "reference", "ratio median (min-max)");
  for (const Figure& f : figures) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < f.program.size(); ++i)
      if (f.reference[i] > 0) ratios.push_back(f.program[i] / f.reference[i]);
    std::string ratio = "-";
    if (!ratios.empty()) {
      std::sort(ratios.begin(), ratios.end());
      char text[64];
      std::snprintf(text, sizeof text, "%.2fx (%.2fx-%.2fx)", ratios[ratios.size() / 2],
                    ratios.front(), ratios.back());
      ratio = text;
    }
    std::printf("%-44s %-28s %-28s %s\n",
                (f.unit.empty() ? f.name : f.name + ", " + f.unit).c_str(),
                spread(f.program).c_str(), spread(f.reference).c_str(), ratio.c_str());
  }
}

std::string reference_path(const char* name) {
  return (std::filesystem::path(QADO_BENCH_DIR) / name).string();
}

bool window_shown(ProgramSession& session, const std::string& title) {
  return !session.x().run({"xdotool", "search", "--onlyvisible", "--name", title}).out.empty();
}

struct Measured {
  Process process;
  std::map<std::string, Usage> idle;  // per thread, over the idle period
  double idle_seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  int startup_rounds = 10;
  int idle_seconds = 20;
  std::string program = program_path();
  bool startup_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--startup-only")
      startup_only = true;
    else if (option == "--rounds" && has_value)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (option == "--startup-rounds" && has_value)
      startup_rounds = std::max(1, std::atoi(argv[++i]));
    else if (option == "--idle-seconds" && has_value)
      idle_seconds = std::max(1, std::atoi(argv[++i]));
    else if (option == "--program" && has_value)
      program = argv[++i];
  }
  const std::string tray_reference = reference_path("reference_tray_webkit");
  const std::string key_reference = reference_path("reference_key_watcher");
  std::printf("program %s\n", program.c_str());

  Figure tray{"exec to tray item registered", "ms"};
  Figure paint{"exec to first page's first paint", "ms"};
  // The same starts against the reference whose window is dark from its creation, as the
  // program's settings window is: the floor with the theme's second styling.
  Figure tray_dark{"tray, dark-window reference", "ms"};
  Figure paint_dark{"first paint, dark-window reference", "ms"};
  // Start-up: a first untimed round warms the disk cache, as a log-on start finds it. The three
  // programs take turns, each on a desktop of its own, and start first in turn, so that none
  // always follows another's teardown.
  const std::vector<std::string> starts[] = {
      {program}, {tray_reference}, {tray_reference, "--dark"}};
  const char* names[] = {"the program", "the reference", "the dark-window reference"};
  for (int round = 0; round <= startup_rounds; ++round) {
    double values[3][2] = {};
    for (int turn : {0, 1, 2}) {
      const int which = (turn + round) % 3;
      std::vector<pid_t> left;  // the turn's processes: the next turn starts once they are gone
      {
        ProgramSession session;
        if (!session.problem().empty()) {
          std::fprintf(stderr, "program_bench: %s\n", session.problem().c_str());
          return 1;
        }
        const auto paint_file = session.folder() / "paint";
        setenv("QADO_MEASURE_PAINT", paint_file.c_str(), 1);
        const auto start = Clock::now();
        Process started(starts[which], session.folder() / "err");
        const auto registered = wait_tray(session, start);
        const auto painted = wait_paint(paint_file, start);
        unsetenv("QADO_MEASURE_PAINT");
        if (!registered || !painted) {
          std::fprintf(stderr, "program_bench: %s did not start\n%s\n", names[which],
                       read_text(session.folder() / "err").c_str());
          return 1;
        }
        values[which][0] = *registered;
        values[which][1] = *painted;
        left = process_tree(getpid());
        left.erase(left.begin());  // the bench itself
      }
      wait_gone(left);
    }
    if (round == 0) continue;
    tray.add(values[0][0], values[1][0]);
    paint.add(values[0][1], values[1][1]);
    tray_dark.add(values[0][0], values[2][0]);
    paint_dark.add(values[0][1], values[2][1]);
  }
  if (startup_only) {
    print({tray, paint, tray_dark, paint_dark});
    return 0;
  }

  Figure memory_hidden{"anonymous memory, windows hidden", "MB"};
  Figure memory_shown{"anonymous memory, first window shown", "MB"};
  Figure idle_process{"idle context switches per minute, process", "/min"};
  Figure idle_tree{"idle context switches per minute, with web", "/min"};
  Figure slow_cpu{"CPU per keystroke at 10 keys/s", "ms"};
  Figure slow_switches{"context switches per keystroke at 10 keys/s", ""};
  // Preemptions grow with the machine's load; the waits are what the program's shape decides.
  Figure slow_voluntary{"of which voluntary (waits)", ""};
  Figure burst_cpu{"CPU per event at 10,000 events/s", "us"};
  Figure burst_switches{"context switches per event at 10,000 events/s", ""};
  std::map<std::string, std::vector<double>> woken;  // the program's threads: switches a keystroke

  for (int round = 0; round < rounds; ++round) {
    ProgramSession session;
    if (!session.problem().empty()) return 1;
    const auto started = std::chrono::steady_clock::now();
    Process qado({program, "--minimized"}, session.folder() / "qado.err");
    Process reference({tray_reference, "--minimized"}, session.folder() / "reference.err");
    Process keys({key_reference}, session.folder() / "keys.err");
    const auto registered = [&](pid_t pid) {
      return session.watcher_out().find("StatusNotifierItem-" + std::to_string(pid) + "-") !=
             std::string::npos;
    };
    if (!wait_until([&] {
          return registered(qado.pid()) && registered(reference.pid()) &&
                 keys.out().find("ready") != std::string::npos;
        })) {
      std::fprintf(stderr, "program_bench: the programs did not start\n%s\n",
                   read_text(session.folder() / "qado.err").c_str());
      return 1;
    }
    // At rest: the pages have loaded and the start-up's own timers have run (the first update
    // check comes 45 s after the start).
    std::this_thread::sleep_until(started + AT_REST_AFTER);
    memory_hidden.add(anonymous_mb(qado.pid()), anonymous_mb(reference.pid()));

    const auto before_q = usage(qado.pid(), true), before_r = usage(reference.pid(), true);
    const auto before_own_q = usage(qado.pid(), false);
    const auto before_own_r = usage(reference.pid(), false);
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const auto idle_q = used(before_q, usage(qado.pid(), true));
    const auto idle_r = used(before_r, usage(reference.pid(), true));
    const auto own_q = used(before_own_q, usage(qado.pid(), false));
    const auto own_r = used(before_own_r, usage(reference.pid(), false));
    const double per_minute = 60.0 / idle_seconds;
    idle_process.add(sum(own_q).switches * per_minute, sum(own_r).switches * per_minute);
    idle_tree.add(sum(idle_q).switches * per_minute, sum(idle_r).switches * per_minute);
    if (round == 0) {
      std::printf("\nidle, the program's threads that woke (switches per minute):\n");
      for (const auto& [thread, u] : idle_q)
        if (u.switches > 0) std::printf("  %-50s %7.1f\n", thread.c_str(), u.switches * per_minute);
    }

    qado::bench::KeyTypist typist(session.x().display());
    if (!typist.ok()) return 1;
    // Keys: the program's own process against the watcher, the program's idle rate taken off.
    const auto measure_keys = [&](int events, double rate, int per, Figure& cpu, Figure& switches,
                                  Figure* voluntary, double scale, bool by_thread) {
      const auto q0 = usage(qado.pid(), false), k0 = usage(keys.pid(), false);
      const auto start = std::chrono::steady_clock::now();
      typist.type(events, rate);
      std::this_thread::sleep_for(300ms);  // the last keys are read
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const auto q = used(q0, usage(qado.pid(), false));
      const auto k = used(k0, usage(keys.pid(), false));
      const double units = static_cast<double>(events) / per;
      const double idle_share = seconds / idle_seconds;
      const Usage idle_own = sum(own_q);
      const Usage q_sum = sum(q), k_sum = sum(k);
      cpu.add(std::max(0.0, q_sum.cpu_ms - idle_own.cpu_ms * idle_share) / units * scale,
              k_sum.cpu_ms / units * scale);
      switches.add(std::max(0.0, q_sum.switches - idle_own.switches * idle_share) / units,
                   k_sum.switches / units);
      if (voluntary)
        voluntary->add(std::max(0.0, q_sum.voluntary - idle_own.voluntary * idle_share) / units,
                       k_sum.voluntary / units);
      if (by_thread)
        for (const auto& [thread, u] : q) {
          const auto at = idle_q.find(thread);
          const double idle = at == idle_q.end() ? 0 : at->second.switches * idle_share;
          woken[thread].push_back(std::max(0.0, u.switches - idle) / units);
        }
    };
    measure_keys(200, 20, 2, slow_cpu, slow_switches, &slow_voluntary, 1, true);
    measure_keys(20000, 10000, 1, burst_cpu, burst_switches, nullptr, 1000, false);

    (void)session.tray(
        {"--item", "org.kde.StatusNotifierItem-" + std::to_string(qado.pid()) + "-1", "activate"});
    (void)session.tray({"--item",
                        "org.kde.StatusNotifierItem-" + std::to_string(reference.pid()) + "-1",
                        "activate"});
    wait_until([&] {
      auto main = session.main_window(qado.pid());
      return main && main->mapped && window_shown(session, "^Reference$");
    });
    std::this_thread::sleep_for(5s);
    memory_shown.add(anonymous_mb(qado.pid()), anonymous_mb(reference.pid()));
  }

  std::printf(
      "\nthe program's threads woken by a keystroke at 10 keys/s (switches a keystroke, the idle "
      "rate taken off; below 0.2 left out):\n");
  for (auto& [thread, values] : woken) {
    std::sort(values.begin(), values.end());
    if (values.back() >= 0.2) std::printf("  %-40s %s\n", thread.c_str(), spread(values).c_str());
  }
  print({idle_process, idle_tree, slow_cpu, slow_switches, slow_voluntary, burst_cpu,
         burst_switches, tray, paint, tray_dark, paint_dark, memory_hidden, memory_shown});
  std::printf(
      "\nabove the reference, anonymous memory: hidden %s MB, shown %s MB\n",
      [&] {
        std::vector<double> d;
        for (std::size_t i = 0; i < memory_hidden.program.size(); ++i)
          d.push_back(memory_hidden.program[i] - memory_hidden.reference[i]);
        return spread(d);
      }()
          .c_str(),
      [&] {
        std::vector<double> d;
        for (std::size_t i = 0; i < memory_shown.program.size(); ++i)
          d.push_back(memory_shown.program[i] - memory_shown.reference[i]);
        return spread(d);
      }()
          .c_str());
  return 0;
}
