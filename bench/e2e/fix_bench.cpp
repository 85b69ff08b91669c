// Fixes timed in real applications, the built program on a private desktop as the end-to-end tests
// run it (Xvfb with openbox, a private session bus, a fresh home folder), layouts us,ara.
//
//   fix_bench [--runs N] [--fixes N] [--openings N] [--rebuilding-reference]
//
// Editor: the main shortcut over a selection in mousepad, from the release of its last key (sent
// with XTest by this program, the server synced) until mousepad marks its title modified, which
// it does when the paste lands; shown whole and without the fixed waits the worker makes before
// the paste (30 ms after the modifiers are up, 20 ms after the copy, 30 ms before Ctrl+V), and
// without the editor's own answer to Ctrl+C as the worker logs it.
// Terminal: 100 Arabic letters typed in xterm and selected with a double click, fixed into 100
// ASCII characters, which the program types at the cursor of a `cat` that reads each byte as it
// comes, after erasing the letters; from the first character's arrival to the last (the typing
// itself), and from the key release to the last less the fixed waits (30 ms after the modifiers
// are up, 25 ms between the erasing and the typing).
// QADO_BENCH_PROGRAM names another build to measure.
// Tail: from the text landing in mousepad (the X server's time of its title change) until the
// next press of the shortcut is taken (the worker's "shortcut pressed", the middle of its logged
// millisecond), pressing it every millisecond from 350 ms on (without waiting for the server
// each time) and reading only the lines added to the log meanwhile, less the 400 ms the worker
// waits before it gives the clipboard back; with the "fix dropped: busy" lines each fix wrote for
// the presses it dropped. Memory: anonymous memory (smaps_rollup) of the program and of its web
// processes, each on its own, before and over `--fixes N` fixes in mousepad (1,000 by default;
// after 50 and every 100) and `--openings N` openings of the settings window through the tray item
// (100; every 10), each closed again; beside it reference_tray_webkit, its window opened and closed
// with the program's, for the floor WebKit itself reaches (with --rebuilding-reference its page,
// when shown, does the DOM work the settings page does when shown, with no program code between).
// Burst: 1,000 presses of the shortcut as fast as XTest sends them; how many workers ran (one at a
// time, the rest dropped), and whether the next press afterwards is taken (the busy flag was
// cleared).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fix_title_probe.h"
#include "program_session.h"

namespace {

using namespace qado::testing;
using namespace std::chrono_literals;
using Clock = TitleProbe::Clock;

constexpr double EDITOR_FIXED_WAITS_MS = 30 + 20 + 30;
constexpr double TERMINAL_FIXED_WAITS_MS = 30 + 25;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// The moment of a log stamp ("HH:MM:SS.mmm", local time of day, the millisecond rounded down) on
// the steady clock: the middle of its millisecond, against a reading of both clocks taken now.
Clock::time_point steady_of_stamp(int h, int m, int sec, int ms) {
  const auto wall = std::chrono::system_clock::now();
  const auto steady = Clock::now();
  const std::time_t whole = std::chrono::system_clock::to_time_t(wall);
  std::tm local{};
  localtime_r(&whole, &local);
  const double now_ms = ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 +
                        std::chrono::duration<double, std::milli>(
                            wall - std::chrono::system_clock::from_time_t(whole))
                            .count();
  double stamp_ms = ((h * 60.0 + m) * 60.0 + sec) * 1000.0 + ms + 0.5;
  if (stamp_ms > now_ms + 12 * 3600e3) stamp_ms -= 24 * 3600e3;  // written before midnight
  return steady - std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double, std::milli>(now_ms - stamp_ms));
}

// The moment of the last log line ending in the message, on the steady clock.
std::optional<Clock::time_point> last_stamp(const std::string& log, const std::string& message) {
  const auto at = log.rfind(" " + message + "\n");
  if (at == std::string::npos) return std::nullopt;
  const auto line = log.rfind('\n', at);
  const std::size_t start = line == std::string::npos ? 0 : line + 1;
  int h = 0, m = 0, sec = 0, ms = 0;
  if (std::sscanf(log.c_str() + start, "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4) return std::nullopt;
  return steady_of_stamp(h, m, sec, ms);
}

// The log's lines as they are written, each read once: a wait on the log costs what was added
// since the last look, not the whole file.
class LogFollower {
 public:
  explicit LogFollower(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code error;
    offset_ = std::filesystem::file_size(path_, error);
    if (error) offset_ = 0;
  }
  // The whole lines added since the last call.
  std::string added() {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto end = text.rfind('\n');
    if (end == std::string::npos) return {};
    text.resize(end + 1);  // a line still being written is read next time
    offset_ += text.size();
    return text;
  }

 private:
  std::filesystem::path path_;
  std::uintmax_t offset_ = 0;
};

// Anonymous memory of the process and, separately, of its children (the web processes), in MB.
std::pair<double, double> anonymous_mb(pid_t pid) {
  const auto anonymous_kb = [](pid_t of) {
    std::ifstream in("/proc/" + std::to_string(of) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("Anonymous:")) return std::atof(line.c_str() + 10);
    return 0.0;
  };
  double children = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) children += anonymous_kb(child);
  }
  return {anonymous_kb(pid) / 1024.0, children / 1024.0};
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void report(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-46s no samples\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-46s n=%zu  min %.1f  median %.1f  max %.1f ms\n", what, ms.size(), ms.front(),
              ms[ms.size() / 2], ms.back());
}

class Bench {
 public:
  explicit Bench(int runs) : runs_(runs) {}

  bool start() {
    if (!session_.problem().empty()) {
      std::fprintf(stderr, "fix_bench: %s\n", session_.problem().c_str());
      return false;
    }
    x().run({"setxkbmap", "-layout", "us,ara"});
    program_ = &session_.start({"--minimized"});
    if (!session_.wait_registered() || !logged("keyboard watcher on", 1)) {
      std::fprintf(stderr, "fix_bench: the program did not start\n%s\n",
                   session_.diagnostics().c_str());
      return false;
    }
    probe_ = std::make_unique<TitleProbe>();
    return probe_->ok();
  }

  void editor() {
    const std::filesystem::path file = session_.folder() / "bench.txt";
    std::ofstream(file).flush();
    x().spawn({"mousepad", "--disable-server", file.string()}, {"LC_ALL=C.UTF-8"});
    auto window = x().wait_for_window("bench\\.txt", 30s);
    if (!window) {
      std::printf("editor: mousepad did not open\n");
      return;
    }
    editor_ = *window;
    std::vector<double> whole, beyond_waits, copy_ms, beyond_copy;
    for (int run = 0; run < runs_; ++run) {
      select_fresh_text();
      const std::size_t fixed_before = count_of(log(), "fixed -> ");
      const auto released = probe_->press_ctrl_alt_k();
      const auto landed = probe_->wait_title_prefix(editor_, "*", 10s);
      if (!landed || !logged("fixed -> ", fixed_before + 1)) {
        std::printf("editor: run %d did not fix (title %s)\n", run, probe_->title(editor_).c_str());
        continue;
      }
      whole.push_back(ms_between(released, *landed));
      beyond_waits.push_back(whole.back() - EDITOR_FIXED_WAITS_MS);
      // The copy, as the worker logged it: Ctrl+C until the clipboard changed, plus its 20 ms.
      const std::string text = log();
      const auto at = text.rfind("copy ok after ");
      if (at != std::string::npos) {
        const double copy = std::atof(text.c_str() + at + 14) - 20;
        copy_ms.push_back(copy);
        beyond_copy.push_back(beyond_waits.back() - copy);
      }
    }
    report("editor: key release to the text, whole", whole);
    report("editor: key release to the text, beyond waits", beyond_waits);
    report("editor: of which the editor's copy", copy_ms);
    report("editor: beyond the waits and the copy", beyond_copy);
  }

  void terminal() {
    // 100 keys typed on the Arabic layout, each one letter, fixed into 100 ASCII characters. Only
    // the end of what was typed in a terminal is replaced, so the letters are typed, not printed.
    // The `cat` reads each byte as it comes (no line editing) while the terminal still shows what
    // is typed, for the double click to select: the file then holds the letters, the Backspaces
    // (DEL) and the typed characters, in that order.
    const std::vector<std::string> letters(100, "Arabic_sheen");  // the A key's letter
    std::string sheen_run, erased_run(100, '\x7f'), fixed_run(100, 'a');
    for (int i = 0; i < 100; ++i) sheen_run += "\u0634";
    std::vector<double> typing, beyond_waits;
    for (int run = 0; run < std::min(runs_, 5); ++run) {
      const std::filesystem::path out =
          session_.folder() / ("typed-" + std::to_string(run) + ".txt");
      const std::string title = "bench-term-" + std::to_string(run);
      const pid_t term = x().spawn({"xterm", "-geometry", "120x5", "-T", title, "-e", "sh", "-c",
                                    "stty -icanon; exec cat > '" + out.string() + "'"},
                                   {"LC_ALL=C.UTF-8"});
      auto window = x().wait_for_window("^" + title + "$", 30s);
      if (!window || !wait_until([&] { return std::filesystem::exists(out); })) {
        std::printf("terminal: xterm did not start\n");
        x().stop(term);
        continue;
      }
      activate(*window);
      probe_->lock_group(1);
      std::vector<std::string> argv{"xdotool", "key", "--delay", "5"};
      argv.insert(argv.end(), letters.begin(), letters.end());
      x().run(argv);
      const std::size_t typed_bytes = sheen_run.size();
      if (!wait_until([&] { return read_text(out).size() >= typed_bytes; })) {
        std::printf("terminal: run %d: the letters did not reach the terminal\n", run);
        x().stop(term);
        continue;
      }
      // The editor may own the primary selection: the terminal's is a change of owner.
      const unsigned long owner_before = probe_->selection_owner("PRIMARY");
      x().run({"xdotool", "mousemove", "--window", std::to_string(*window), "14", "8", "click",
               "--repeat", "2", "1"});
      if (!wait_until([&] { return probe_->selection_owner("PRIMARY") != owner_before; })) {
        std::printf("terminal: run %d: nothing selected\n", run);
        x().stop(term);
        continue;
      }
      const std::size_t fixed_before = count_of(log(), "fixed -> ");
      const auto released = probe_->press_ctrl_alt_k();
      std::optional<Clock::time_point> first, last;
      const auto end = released + 10s;
      while (!last && Clock::now() < end) {
        struct stat st {};
        if (::stat(out.c_str(), &st) == 0) {
          const auto size = static_cast<std::size_t>(st.st_size);
          if (size > typed_bytes + erased_run.size() && !first) first = Clock::now();
          if (size >= typed_bytes + erased_run.size() + fixed_run.size()) last = Clock::now();
        }
        std::this_thread::sleep_for(200us);
      }
      const std::string text = read_text(out);
      if (first && last && text == sheen_run + erased_run + fixed_run) {
        typing.push_back(ms_between(*first, *last));
        beyond_waits.push_back(ms_between(released, *last) - TERMINAL_FIXED_WAITS_MS);
      } else if (text.starts_with(sheen_run + erased_run)) {
        std::printf("terminal: run %d typed %zu of 100 characters\n", run,
                    text.size() - typed_bytes - erased_run.size());
      } else {
        std::printf(
            "terminal: run %d: the terminal read %zu bytes, not the letters, 100 erases "
            "and 100 characters\n",
            run, text.size());
      }
      logged("fixed -> ", fixed_before + 1);
      x().stop(term);
    }
    report("terminal: 100 ASCII characters, first to last", typing);
    report("terminal: key release to the last, beyond waits", beyond_waits);
  }

  void tail() {
    if (!editor_) return;
    std::vector<double> beyond_restore, drop_lines;
    for (int run = 0; run < runs_; ++run) {
      select_fresh_text();
      LogFollower follower(session_.log_file());
      probe_->press_ctrl_alt_k();
      const auto landed = probe_->wait_title_prefix(editor_, "*", 10s);
      std::string text;
      const auto follow_until = [&](const std::string& line, std::size_t times) {
        return wait_until([&] {
          text += follower.added();
          return count_of(text, line) >= times;
        });
      };
      if (!landed || !follow_until("shortcut pressed", 1)) continue;
      std::this_thread::sleep_until(*landed + 350ms);
      // Pressed until the next fix starts; each look at the log reads only what was added.
      const auto give_up = Clock::now() + 5s;
      while (Clock::now() < give_up) {
        probe_->send_ctrl_alt_k();
        text += follower.added();
        if (count_of(text, "shortcut pressed") >= 2) break;
        std::this_thread::sleep_for(1ms);
      }
      const auto taken = last_stamp(text, "shortcut pressed");
      if (!taken || count_of(text, "shortcut pressed") < 2) continue;
      beyond_restore.push_back(ms_between(*landed, *taken) - 400);
      // The lines the first fix wrote for the presses it dropped, all before its last line.
      const std::string first_fix = text.substr(0, text.find("fixed -> "));
      drop_lines.push_back(static_cast<double>(count_of(first_fix, "fix dropped: busy")));
      // The fix taken ends before the next run.
      follow_until("fixed -> ", 2);
      std::this_thread::sleep_for(300ms);
    }
    report("tail: text landing to next press taken, -400", beyond_restore);
    std::vector<double> lines = drop_lines;
    std::sort(lines.begin(), lines.end());
    if (!lines.empty())
      std::printf("tail: \"fix dropped: busy\" lines per fix: min %.0f  max %.0f\n", lines.front(),
                  lines.back());
  }

  void memory(int fixes, int openings, bool rebuilding_reference) {
    if (!editor_) return;
    // The floor: GTK with two WebKit views and a tray item, opened and closed as the program is.
    std::vector<std::string> reference_argv{std::string(QADO_BENCH_DIR) + "/reference_tray_webkit",
                                            "--minimized"};
    if (rebuilding_reference) reference_argv.push_back("--rebuild");
    Process reference(reference_argv, session_.folder() / "reference.err");
    const std::string reference_item =
        "org.kde.StatusNotifierItem-" + std::to_string(reference.pid()) + "-1";
    wait_until([&] { return session_.watcher_out().find(reference_item) != std::string::npos; });
    std::this_thread::sleep_for(3s);
    const auto [own0, web0] = anonymous_mb(program_->pid());
    const auto [ref0, ref_web0] = anonymous_mb(reference.pid());
    std::printf(
        "memory: at rest, program %.1f MB, web processes %.1f MB; reference %.1f MB, its web "
        "processes %.1f MB\n",
        own0, web0, ref0, ref_web0);
    activate(editor_);
    int done = 0;
    const auto print_growth = [&](const char* what, int n) {
      std::this_thread::sleep_for(3s);  // the last notice is over
      const auto [own, web] = anonymous_mb(program_->pid());
      const auto [ref, ref_web] = anonymous_mb(reference.pid());
      std::printf(
          "memory: after %4d %-9s program %6.1f (%+5.1f) MB, web %6.1f (%+5.1f) MB; reference "
          "%6.1f (%+5.1f) MB, web %6.1f (%+5.1f) MB\n",
          n, what, own, own - own0, web, web - web0, ref, ref - ref0, ref_web, ref_web - ref_web0);
      std::fflush(stdout);
    };
    for (int i = 0; i < fixes; ++i) {
      key({"ctrl+a"});
      x().run({"xdotool", "type", "--delay", "5", i % 2 ? "hgsghl" : "ugd;l"});
      key({"ctrl+a"});
      const std::size_t fixed_before = count_of(log(), "fixed -> ");
      probe_->press_ctrl_alt_k();
      if (logged("fixed -> ", fixed_before + 1)) ++done;
      if (i + 1 == 50 || (i + 1) % 100 == 0 || i + 1 == fixes) print_growth("fixes", done);
    }
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(program_->pid()) + "-1";
    const auto reference_window = [&]() -> std::string {
      const std::string out =
          x().run({"xdotool", "search", "--onlyvisible", "--name", "^Reference$"}).out;
      return out.substr(0, out.find('\n'));
    };
    int opened = 0;
    for (int i = 0; i < openings; ++i) {
      (void)session_.tray({"--item", item, "activate"});
      (void)session_.tray({"--item", reference_item, "activate"});
      std::optional<WindowInfo> main;
      if (!wait_until([&] {
            main = session_.main_window(program_->pid());
            return main && main->mapped && !reference_window().empty();
          }))
        continue;
      x().run({"wmctrl", "-i", "-c", std::to_string(main->id)});
      x().run({"wmctrl", "-i", "-c", reference_window()});
      if (wait_until([&] {
            auto now = session_.main_window(program_->pid());
            return now && !now->mapped && reference_window().empty();
          }))
        ++opened;
      if ((i + 1) % 10 == 0 || i + 1 == openings) print_growth("openings", opened);
    }
  }

  void burst() {
    if (!editor_) return;
    activate(editor_);
    key({"ctrl+a"});
    x().run({"xdotool", "type", "--delay", "20", "hgsghl"});
    key({"ctrl+a"});
    // Whatever ran before has ended: its last line is written.
    std::this_thread::sleep_for(1s);
    const std::size_t before = count_of(log(), "shortcut pressed");
    const auto start = Clock::now();
    for (int i = 0; i < 1000; ++i) probe_->press_ctrl_alt_k();
    const double sent_ms = ms_between(start, Clock::now());
    // The workers end within a few seconds even when each one meets held keys.
    std::this_thread::sleep_for(5s);
    const std::size_t ran = count_of(log(), "shortcut pressed") - before;
    const bool alive = !program_->exited();
    probe_->press_ctrl_alt_k();
    const bool taken_after = logged("shortcut pressed", before + ran + 1);
    std::printf("burst: 1000 presses sent in %.1f ms; workers run: %zu; next press taken: %s%s\n",
                sent_ms, ran, taken_after ? "yes" : "NO", alive ? "" : "; the program ENDED");
  }

 private:
  // The editor holds "hgsghl ugd;l", saved and selected; its title changes from here on are
  // followed, so the paste is what marks it modified.
  void select_fresh_text() {
    activate(editor_);
    key({"ctrl+a"});
    x().run({"xdotool", "type", "--delay", "20", "hgsghl ugd;l"});
    wait_until([&] {
      key({"ctrl+s"});
      std::this_thread::sleep_for(50ms);
      return !probe_->title(editor_).starts_with("*");
    });
    key({"ctrl+a"});
    probe_->follow(editor_);
  }

  XvfbSession& x() { return session_.x(); }
  std::string log() { return read_text(session_.log_file()); }
  bool logged(const std::string& line, std::size_t times) {
    return wait_until([&] { return count_of(log(), line) >= times; });
  }
  void key(const std::vector<std::string>& combos) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "40"};
    argv.insert(argv.end(), combos.begin(), combos.end());
    x().run(argv);
  }
  void activate(unsigned long window) {
    x().run({"xdotool", "windowactivate", "--sync", std::to_string(window)});
  }

  ProgramSession session_;
  int runs_;
  Process* program_ = nullptr;
  std::unique_ptr<TitleProbe> probe_;
  unsigned long editor_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 10, fixes = 1000, openings = 100;
  bool rebuilding_reference = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--rebuilding-reference") == 0) rebuilding_reference = true;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--fixes") == 0) fixes = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--openings") == 0) openings = std::max(1, std::atoi(argv[i + 1]));
  }
  for (const char* tool :
       {"Xvfb", "openbox", "xdotool", "mousepad", "xterm", "setxkbmap", "wmctrl"})
    if (!have_program(tool)) {
      std::printf("fix_bench: %s is not installed; nothing measured\n", tool);
      return 0;
    }
  Bench bench(runs);
  if (!bench.start()) return 1;
  bench.editor();
  bench.terminal();
  bench.tail();
  bench.memory(fixes, openings, rebuilding_reference);
  bench.burst();
  return 0;
}
