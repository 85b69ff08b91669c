// Fixes timed in real applications, the built program on a private desktop as the end-to-end tests
// run it (Xvfb with openbox, a private session bus, a fresh home folder), layouts us,ara.
//
//   fix_bench [--runs N]
//
// Editor: the main shortcut over a selection in mousepad, from the release of its last key (sent
// with XTest by this program, the server synced) until mousepad marks its title modified, which
// it does when the paste lands; shown whole and without the fixed waits the worker makes before
// the paste (30 ms after the modifiers are up, 20 ms after the copy, 30 ms before Ctrl+V), and
// without the editor's own answer to Ctrl+C as the worker logs it.
// Terminal: a selection of 100 Arabic letters in xterm fixed into 100 ASCII characters, which the
// program types at the cursor of a `cat` in raw mode; from the first character's arrival to the
// last (the typing itself), and from the key release to the last less the 30 ms modifier wait.
// Burst: 1,000 presses of the shortcut as fast as XTest sends them; how many workers ran (one at
// a time, the rest dropped), and whether the next press afterwards is taken (the busy flag was
// cleared).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fix_title_probe.h"
#include "program_session.h"

namespace {

using namespace qado::testing;
using namespace std::chrono_literals;
using Clock = TitleProbe::Clock;

constexpr double EDITOR_FIXED_WAITS_MS = 30 + 20 + 30;
constexpr double TERMINAL_FIXED_WAITS_MS = 30;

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
      activate(editor_);
      key({"ctrl+a"});
      x().run({"xdotool", "type", "--delay", "20", "hgsghl ugd;l"});
      // Saved, so the paste is what marks the title modified.
      wait_until([&] {
        key({"ctrl+s"});
        std::this_thread::sleep_for(50ms);
        return !probe_->title(editor_).starts_with("*");
      });
      key({"ctrl+a"});
      probe_->follow(editor_);  // what came before does not count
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
    // 100 letters of the Arabic layout that come out as 100 ASCII characters.
    std::string word;
    for (int i = 0; i < 100; ++i) word += "\u0634";  // the A key's letter
    std::vector<double> typing, beyond_waits;
    for (int run = 0; run < std::min(runs_, 5); ++run) {
      const std::filesystem::path out =
          session_.folder() / ("typed-" + std::to_string(run) + ".txt");
      const std::string title = "bench-term-" + std::to_string(run);
      const pid_t term = x().spawn(
          {"xterm", "-T", title, "-e", "sh", "-c",
           "printf '%s\\n' '" + word + "'; stty raw -echo; exec cat > '" + out.string() + "'"},
          {"LC_ALL=C.UTF-8"});
      auto window = x().wait_for_window("^" + title + "$", 30s);
      if (!window || !wait_until([&] { return std::filesystem::exists(out); })) {
        std::printf("terminal: xterm did not start\n");
        x().stop(term);
        continue;
      }
      activate(*window);
      x().run({"xdotool", "mousemove", "--window", std::to_string(*window), "14", "8", "click",
               "--repeat", "2", "1"});
      std::this_thread::sleep_for(200ms);  // the selection is taken
      const auto released = probe_->press_ctrl_alt_k();
      std::optional<Clock::time_point> first, last;
      const auto end = released + 10s;
      while (!last && Clock::now() < end) {
        struct stat st {};
        if (::stat(out.c_str(), &st) == 0) {
          if (st.st_size > 0 && !first) first = Clock::now();
          if (st.st_size >= 100) last = Clock::now();
        }
        std::this_thread::sleep_for(200us);
      }
      if (first && last) {
        typing.push_back(ms_between(*first, *last));
        beyond_waits.push_back(ms_between(released, *last) - TERMINAL_FIXED_WAITS_MS);
      } else {
        std::printf("terminal: run %d typed %zu of 100 characters\n", run, read_text(out).size());
      }
      x().stop(term);
    }
    report("terminal: 100 ASCII characters, first to last", typing);
    report("terminal: key release to the last, beyond waits", beyond_waits);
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
  int runs = 10;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "mousepad", "xterm", "setxkbmap"})
    if (!have_program(tool)) {
      std::printf("fix_bench: %s is not installed; nothing measured\n", tool);
      return 0;
    }
  Bench bench(runs);
  if (!bench.start()) return 1;
  bench.editor();
  bench.terminal();
  bench.burst();
  return 0;
}
