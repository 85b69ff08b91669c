#pragma once
// The whole program on a private desktop: Xvfb with openbox, a private session bus with the test
// tray watcher (sni_host serve) on it, and HOME, XDG_CONFIG_HOME and TMPDIR in a fresh folder, so
// the settings file, the autostart entry and the log belong to this session alone. Everything
// started is ended by its process id when the session ends.
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "xvfb_session.h"

namespace qado::testing {

// A child process with its standard output on a pipe (standard error to a file, when given).
class Process {
 public:
  Process() = default;
  Process(const std::vector<std::string>& argv, const std::filesystem::path& stderr_file = {},
          bool own_group = true);
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Everything printed so far, read without waiting.
  const std::string& out();
  // Whether it has ended (reaping it); code() is then its exit code, or -1 after a signal.
  bool exited();
  int code() const { return code_; }
  // SIGTERM, then SIGKILL after a grace period; waits for it.
  void stop();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool group_ = true;
  std::string out_;
  int code_ = -1;
};

// One X window as xwininfo and xprop describe it.
struct WindowInfo {
  unsigned long id = 0;
  bool mapped = false;
  bool override_redirect = false;
  int width = 0;
  int height = 0;
  pid_t pid = 0;
};

class ProgramSession {
 public:
  ProgramSession();
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  // Empty when everything is up; otherwise what did not start.
  const std::string& problem() const { return problem_; }
  XvfbSession& x() { return x_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path settings_file() const;
  std::filesystem::path log_file() const;

  // Starts the program with the arguments; its standard error goes to a file of the session.
  Process& start(const std::vector<std::string>& args = {});
  // What the program wrote to standard error and its log so far, for failure messages.
  std::string diagnostics() const;

  // Ends the session bus and starts a new one (at a new address, which DBUS_SESSION_BUS_ADDRESS
  // names from then on) with a new tray watcher on it, as when a desktop's bus daemon restarts;
  // false when the new one did not come up.
  bool restart_bus();

  // The watcher's output ("registered ITEM" lines and the signals of items).
  const std::string& watcher_out() { return watcher_.out(); }
  bool wait_registered(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Runs sni_host with a subcommand against the registered item; empty optional when it failed.
  std::optional<std::string> tray(const std::vector<std::string>& args);

  // The program's windows named "Qado", by process id; the main window is the managed one of a
  // page's size, the notice the override-redirect one.
  std::vector<WindowInfo> windows(pid_t pid);
  std::optional<WindowInfo> main_window(pid_t pid);
  std::optional<WindowInfo> toast_window(pid_t pid);
  std::optional<unsigned long> active_window();

  // The settings file's text, or empty when it cannot be read.
  std::string settings_text() const;

  // Saves the window as the X server holds it to build/test/artifacts/screenshots/NAME.png and
  // answers whether it has more than a handful of colours (a blank window has one or two).
  bool screenshot(unsigned long window, const std::string& name, std::string* detail = nullptr);

 private:
  XvfbSession x_;
  std::string problem_;
  std::filesystem::path folder_;
  bool start_bus();
  pid_t bus_pid_ = -1;
  Process watcher_;
  std::deque<Process> programs_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// Paths of the programs the build made, for the sessions.
std::string program_path();
std::string sni_host_path();

}  // namespace qado::testing
