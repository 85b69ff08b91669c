#pragma once
// A private X display for one test program: Xvfb on a free display number, optionally openbox, and
// any X clients the test starts. Everything started is ended by process id when the session ends.
// The test suites share one per program through xvfb_display.h.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qado::testing {

struct CommandResult {
  int exit_code = -1;
  std::string out;
};

class XvfbSession {
 public:
  // Starts Xvfb with one screen of that size (width x height x depth) and, when asked, openbox;
  // sets DISPLAY for this process.
  explicit XvfbSession(bool window_manager = true, const std::string& screen = "1280x800x24");
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }

  // Starts a client in the background on this display; it is ended with the session.
  pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
  // Runs a command to completion on this display (standard output captured, bounded by timeout).
  CommandResult run(const std::vector<std::string>& argv,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10),
                    const std::string& input = {});
  void stop(pid_t pid);

  // The id of the first window whose name matches (xdotool search --name), waiting up to timeout
  // (a loaded machine may take many seconds to start a terminal).
  std::optional<unsigned long> wait_for_window(
      const std::string& name_regex, std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  bool ok_ = false;
  std::string display_;
  std::string previous_display_;
  bool had_display_ = false;
  std::vector<pid_t> children_;
};

// Polls the condition every 10 ms until it holds or the timeout passes; returns its last value. The
// default is generous: a loaded machine may take seconds to map a window, and success returns at
// once.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Whether the program exists on PATH.
bool have_program(const std::string& name);

}  // namespace qado::testing
