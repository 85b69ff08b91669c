/*
 * Runs a private Xvfb server and the processes a test starts on it. The constructor picks a
 * display number, starts Xvfb, waits for its socket and for xdpyinfo to answer, sets DISPLAY, and
 * may then start openbox. spawn records background clients in children_, and run captures a
 * command's output under a deadline. The destructor ends the children in reverse order and
 * restores DISPLAY. Each child leads its own process group, so end_process also reaches that
 * child's descendants.
 */
#include "xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace qado::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow from the strings in argv, so argv must outlive the result; the trailing
// nullptr ends the list for execvp.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts argv with stdin from /dev/null (or a pipe) and stdout to out_fd (or /dev/null).
pid_t start_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    int out_fd, int in_fd) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Makes the child the leader of a new process group, so kill(-pid) in end_process signals
  // everything it starts.
  setpgid(0, 0);
  int null_fd = open("/dev/null", O_RDWR);
  dup2(in_fd >= 0 ? in_fd : null_fd, 0);
  dup2(out_fd >= 0 ? out_fd : null_fd, 1);
  dup2(null_fd, 2);
  // The entries are set in the child only, so the parent's environment is unchanged.
  for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
  auto args = c_argv(argv);
  execvp(args[0], args.data());
  // Reached only when exec fails; 127 is the shell's "command not found" code.
  _exit(127);
}

// Sends SIGTERM to the group and the process, then polls up to 100 times at 10 ms (about 1 s)
// before SIGKILL and a blocking waitpid, which reaps the child so no zombie is left.
void end_process(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    // The condition is checked before the deadline, so a zero timeout still tries once.
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // Using <= lets an empty entry after a trailing colon be tried too, e.g. "/usr/bin:" checks
  // "/usr/bin/name" and then "/name".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

XvfbSession::XvfbSession(bool window_manager, const std::string& screen) {
  if (const char* d = std::getenv("DISPLAY")) {
    had_display_ = true;
    previous_display_ = d;
  }
  // Display numbers are spread by process id so parallel test programs do not race for one.
  for (int attempt = 0; attempt < 40 && !ok_; ++attempt) {
    // Gives numbers from 100 to 899, e.g. pid 1000: attempt 0 → 100 + 7000 % 800 = 700, attempt 1
    // → 100 + 7013 % 800 = 713.
    int number = 100 + (getpid() * 7 + attempt * 13) % 800;
    std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    // An existing lock file means another server holds this number, so it is skipped without
    // starting Xvfb.
    if (access(lock.c_str(), F_OK) == 0) continue;
    std::string display = ":" + std::to_string(number);
    pid_t pid = start_process(
        {"Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {}, -1, -1);
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    bool up = wait_until(
        [&] {
          int status = 0;
          if (waitpid(pid, &status, WNOHANG) == pid) return true;  // exited: number taken
          return access(socket.c_str(), F_OK) == 0;
        },
        std::chrono::seconds(10));
    // Covers both a socket that never appeared and a server that exited; kill with signal 0 only
    // tests whether the process still exists.
    if (!up || kill(pid, 0) != 0) {
      end_process(pid);
      continue;
    }
    // A server that does not answer (slow to start on a loaded machine, stuck, or another's that
    // took the number first) is ended, and the next number tried.
    display_ = display;
    // If every attempt fails, DISPLAY keeps the last number tried until the destructor restores
    // it.
    setenv("DISPLAY", display_.c_str(), 1);
    if (!wait_until([&] { return run({"xdpyinfo"}, std::chrono::seconds(5)).exit_code == 0; },
                    std::chrono::seconds(30))) {
      end_process(pid);
      continue;
    }
    // Xvfb goes first in children_, so the reverse-order teardown ends it after its clients.
    children_.push_back(pid);
    ok_ = true;
  }
  if (!ok_) return;
  // Then start the window manager and wait for it to take over.
  if (window_manager) {
    spawn({"openbox", "--sm-disable"});
    // ok_ turns false if no window manager announces itself within 10 s; openbox stays in
    // children_ and is still ended by the destructor.
    ok_ = wait_until(
        [&] {
          auto r = run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, std::chrono::seconds(2));
          return r.exit_code == 0 && r.out.find("window id") != std::string::npos;
        },
        std::chrono::seconds(10));
  }
}

XvfbSession::~XvfbSession() {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) end_process(*it);
  if (had_display_)
    setenv("DISPLAY", previous_display_.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

pid_t XvfbSession::spawn(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_env) {
  std::vector<std::string> env = extra_env;
  // Added after extra_env, so putenv in the child makes this DISPLAY win over any DISPLAY entry in
  // extra_env.
  env.push_back("DISPLAY=" + display_);
  pid_t pid = start_process(argv, env, -1, -1);
  if (pid > 0) children_.push_back(pid);
  return pid;
}

void XvfbSession::stop(pid_t pid) {
  end_process(pid);
  // Removed so the destructor does not signal this pid again after it may have been reused.
  std::erase(children_, pid);
}

CommandResult XvfbSession::run(const std::vector<std::string>& argv,
                               std::chrono::milliseconds timeout, const std::string& input) {
  CommandResult result;
  int out_pipe[2];
  int in_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps the raw pipe ends out of the executed program; the dup2 copies at 0 and 1 do
  // not carry the flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  // With no input, in_pipe stays at -1 and the command reads /dev/null.
  if (!input.empty() && pipe2(in_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  pid_t pid = start_process(argv, {"DISPLAY=" + display_}, out_pipe[1], in_pipe[0]);
  // The parent closes its write end so read returns 0 once the command exits.
  close(out_pipe[1]);
  if (in_pipe[0] >= 0) {
    close(in_pipe[0]);
    ssize_t ignored = write(in_pipe[1], input.data(), input.size());
    (void)ignored;
    // Closing the write end lets the command see end of input.
    close(in_pipe[1]);
  }
  auto deadline = Clock::now() + timeout;
  char buf[4096];
  while (true) {
    // The remaining time is recomputed on each pass; reading stops at the deadline, on a poll
    // error, or at end of output.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  int status = 0;
  bool done = wait_until(
      [&] { return waitpid(pid, &status, WNOHANG) == pid; },
      std::max(std::chrono::milliseconds(1),
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())));
  // On timeout the command is ended, exit_code stays -1, and any output read so far is returned.
  if (!done) {
    end_process(pid);
    return result;
  }
  // A command ended by a signal reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::optional<unsigned long> XvfbSession::wait_for_window(const std::string& name_regex,
                                                          std::chrono::milliseconds timeout) {
  std::optional<unsigned long> id;
  wait_until(
      [&] {
        auto r = run({"xdotool", "search", "--name", name_regex}, std::chrono::seconds(2));
        if (r.exit_code != 0 || r.out.empty()) return false;
        // stoul stops at the first newline, so only the first listed window id is kept.
        id = std::stoul(r.out);
        return true;
      },
      timeout);
  // Empty when no window matched within the timeout.
  return id;
}

}  // namespace qado::testing
