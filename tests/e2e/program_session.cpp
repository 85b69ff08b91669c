/*
 * Starts child processes for end-to-end tests and builds a private desktop session around them.
 * Process forks a child whose standard output goes to a non-blocking pipe, gathers that output on
 * demand, reaps the child and ends it with SIGTERM and then SIGKILL. ProgramSession points HOME,
 * XDG_CONFIG_HOME and TMPDIR at a fresh temporary folder after saving the old values, then starts
 * a session bus and the tray watcher. It starts program instances and inspects their windows with
 * X tools run through its XvfbSession. Teardown ends the programs first, then the watcher and the
 * bus, restores the environment and removes the folder unless QADO_E2E_KEEP is set.
 */
#include "program_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace qado::testing {

namespace {

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened streams nothing, so the result is an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment every program of the session sees; the test process itself carries it, so
// every client it starts (xdotool, sni_host, the program) inherits it.
std::vector<std::pair<std::string, std::string>> session_environment(
    const std::filesystem::path& folder) {
  // The constructor applies these pairs with setenv, saving each old value first so the destructor
  // can restore it.
  return {
      {"HOME", (folder / "home").string()},
      {"XDG_CONFIG_HOME", (folder / "config").string()},
      {"TMPDIR", (folder / "tmp").string()},
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
      {"NO_AT_BRIDGE", "1"},
      // The program is checked for leaks at its exit as the X11 suites are, with their
      // suppressions of the toolkit's own caches.
      {"ASAN_OPTIONS", "detect_leaks=1"},
      {"LSAN_OPTIONS",
       std::string("suppressions=") + QADO_LSAN_SUPPRESSIONS + ":print_suppressions=0"},
  };
}

}  // namespace

std::string program_path() {
  // A bench measures another build of the program with it.
  if (const char* other = std::getenv("QADO_BENCH_PROGRAM"); other && *other) return other;
  return std::string(QADO_PROGRAM);
}
std::string sni_host_path() {
  return std::string(QADO_SNI_HOST);
}

Process::Process(const std::vector<std::string>& argv, const std::filesystem::path& stderr_file,
                 bool own_group)
    : group_(own_group) {
  // fds[0] is the read end and fds[1] the write end. O_CLOEXEC keeps other children from
  // inheriting them; dup2 clears the flag on the copies the child keeps.
  int fds[2];
  // On failure pid_ and fd_ stay -1, so the object acts as an ended process: out() stays empty and
  // exited() is true.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // With a group of its own, stop() can signal the child and everything it spawned through the
    // negative id.
    if (own_group) setpgid(0, 0);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(fds[1], 1);
    // Append mode lets every program of a session share one error file. A failed open falls back
    // to /dev/null.
    int err = stderr_file.empty()
                  ? null_fd
                  : open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    dup2(err >= 0 ? err : null_fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // 127 is what code() reports when the command could not be executed.
    _exit(127);
  }
  // The parent drops its copy of the write end, so only the child holds it.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  fd_ = fds[0];
  // Non-blocking, so out() returns what is buffered without waiting for more.
  fcntl(fd_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
  stop();
  if (fd_ >= 0) close(fd_);
}

// The source is left with -1 ids, so its destructor neither signals nor closes anything.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      group_(other.group_),
      out_(std::move(other.out_)),
      code_(other.code_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The current child is ended before the new one is taken over; start_bus replaces the watcher
    // this way.
    stop();
    if (fd_ >= 0) close(fd_);
    pid_ = std::exchange(other.pid_, -1);
    fd_ = std::exchange(other.fd_, -1);
    group_ = other.group_;
    out_ = std::move(other.out_);
    code_ = other.code_;
  }
  return *this;
}

const std::string& Process::out() {
  char buffer[4096];
  ssize_t n;
  // Reads until read returns 0 at end of output or -1 when the pipe is empty. Text accumulates in
  // out_, so callers search everything printed so far.
  while (fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0)
    out_.append(buffer, static_cast<size_t>(n));
  return out_;
}

bool Process::exited() {
  int status = 0;
  // WNOHANG returns 0 while the child runs. After reaping, pid_ becomes -1, so later calls never
  // wait on an id the system may have reused.
  if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
    // A child ended by a signal reports -1.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
  }
  return pid_ <= 0;
}

void Process::stop() {
  if (pid_ <= 0) return;
  const pid_t target = group_ ? -pid_ : pid_;
  kill(target, SIGTERM);
  // wait_until polls exited(), which reaps and records the exit code, for up to five seconds.
  if (!wait_until([&] { return exited(); }, std::chrono::seconds(5))) {
    kill(target, SIGKILL);
    // After SIGKILL the blocking waitpid reaps the child, and code_ keeps its previous value.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

ProgramSession::ProgramSession() {
  // Each failure records problem_ and returns at once. If that happens before mkdtemp, folder_
  // stays empty and the destructor removes nothing.
  if (!x_.ok()) {
    problem_ = "Xvfb or openbox did not start";
    return;
  }
  // mkdtemp replaces the X characters in the buffer itself, which is why the writable data() is
  // passed.
  std::string pattern = (std::filesystem::temp_directory_path() / "qado-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    problem_ = "no temporary folder";
    return;
  }
  folder_ = pattern;
  for (const char* sub : {"home", "config", "tmp"})
    std::filesystem::create_directories(folder_ / sub);

  // Saved here because start_bus overwrites it, so the destructor can restore the caller's bus.
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS"}) {
    const char* old = std::getenv(name);
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  for (const auto& [name, value] : session_environment(folder_)) {
    const char* old = std::getenv(name.c_str());
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  // The environment has already changed at this point; the destructor still restores it.
  if (!start_bus()) problem_ = "the session bus or the tray watcher did not start";
}

// The daemon forks away and prints its address and process id; it is ended by that id.
bool ProgramSession::start_bus() {
  // With --fork the command returns once the daemon has detached. It prints the address on the
  // first line and the process id on the second.
  auto bus = x_.run({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
  std::istringstream lines(bus.out);
  std::string address, pid;
  std::getline(lines, address);
  std::getline(lines, pid);
  if (bus.exit_code != 0 || address.empty() || pid.empty()) return false;
  // The daemon is not a child of this process, so it is ended by this id rather than reaped.
  bus_pid_ = static_cast<pid_t>(std::stol(pid));
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // Started after setenv, the watcher inherits the new bus address. Its standard error goes to a
  // file in the session folder.
  watcher_ = Process({sni_host_path(), "serve"}, folder_ / "sni_host.err");
  return wait_until([&] { return watcher_.out().find("ready\n") != std::string::npos; },
                    std::chrono::seconds(20));
}

bool ProgramSession::restart_bus() {
  watcher_.stop();
  if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
  bus_pid_ = -1;
  return start_bus();
}

ProgramSession::~ProgramSession() {
  // Programs end first, while their bus and watcher are still up.
  programs_.clear();
  watcher_.stop();
  if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
  for (const auto& [name, value] : saved_env_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::error_code ignored;
  // Setting QADO_E2E_KEEP keeps the folder for inspection. Removal errors land in the ignored
  // error code.
  if (!folder_.empty() && !std::getenv("QADO_E2E_KEEP"))
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path ProgramSession::settings_file() const {
  return folder_ / "config" / "com.velmor.qado" / "settings.json";
}

std::filesystem::path ProgramSession::log_file() const {
  return folder_ / "tmp" / "qado.log";
}

Process& ProgramSession::start(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  // A deque keeps earlier returned references valid as more programs are added. Every program
  // appends to the same error file.
  return programs_.emplace_back(argv, folder_ / "qado.err");
}

std::string ProgramSession::diagnostics() const {
  return "standard error:\n" + read_file(folder_ / "qado.err") + "\nlog:\n" + read_file(log_file());
}

bool ProgramSession::wait_registered(std::chrono::milliseconds timeout) {
  // The whole watcher output so far is searched, so a registration seen earlier also counts.
  return wait_until([&] { return watcher_.out().find("registered ") != std::string::npos; },
                    timeout);
}

std::optional<std::string> ProgramSession::tray(const std::vector<std::string>& args) {
  std::vector<std::string> argv{sni_host_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult result = x_.run(argv, std::chrono::seconds(20));
  // A nonzero exit becomes an empty optional; its output is dropped.
  if (result.exit_code != 0) return std::nullopt;
  return result.out;
}

std::vector<WindowInfo> ProgramSession::windows(pid_t pid) {
  std::vector<WindowInfo> found;
  // xdotool prints one window id per line for windows whose name is exactly Qado.
  CommandResult ids = x_.run({"xdotool", "search", "--all", "--name", "^Qado$"});
  std::istringstream lines(ids.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    WindowInfo info;
    info.id = std::stoul(line);
    const std::string id = std::to_string(info.id);
    CommandResult props = x_.run({"xprop", "-id", id, "_NET_WM_PID"});
    auto eq = props.out.find("= ");
    // Windows without a _NET_WM_PID value after "= " are skipped.
    if (eq == std::string::npos) continue;
    info.pid = static_cast<pid_t>(std::stol(props.out.substr(eq + 2)));
    if (info.pid != pid) continue;
    CommandResult described = x_.run({"xwininfo", "-id", id});
    const std::string& text = described.out;
    info.mapped = text.find("Map State: IsViewable") != std::string::npos;
    info.override_redirect = text.find("Override Redirect State: yes") != std::string::npos;
    auto number_after = [&](const std::string& label) {
      auto at = text.find(label);
      // atoi reads the digits after the label, and a missing label gives 0.
      return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + label.size());
    };
    info.width = number_after("Width: ");
    info.height = number_after("Height: ");
    found.push_back(info);
  }
  return found;
}

// GTK also names its hidden group-leader window after the program; the page windows are larger.
std::optional<WindowInfo> ProgramSession::main_window(pid_t pid) {
  for (const WindowInfo& w : windows(pid))
    if (!w.override_redirect && w.width >= 100 && w.height >= 100) return w;
  return std::nullopt;
}

std::optional<WindowInfo> ProgramSession::toast_window(pid_t pid) {
  for (const WindowInfo& w : windows(pid))
    if (w.override_redirect) return w;
  return std::nullopt;
}

std::optional<unsigned long> ProgramSession::active_window() {
  CommandResult r = x_.run({"xdotool", "getactivewindow"});
  // stoul stops at the trailing newline.
  if (r.exit_code != 0 || r.out.empty()) return std::nullopt;
  return std::stoul(r.out);
}

std::string ProgramSession::settings_text() const {
  return read_file(settings_file());
}

bool ProgramSession::screenshot(unsigned long window, const std::string& name,
                                std::string* detail) {
  const std::filesystem::path dir =
      std::filesystem::path(QADO_BINARY_DIR) / "artifacts" / "screenshots";
  std::filesystem::create_directories(dir);
  // Each attempt overwrites the same file, so the last capture is kept.
  const std::string file = (dir / (name + ".png")).string();
  // A window shown a moment ago may not have drawn its page yet: taken again until it has, or
  // until the wait ends.
  std::string colours;
  bool drawn = wait_until(
      [&] {
        if (x_.run({"import", "-window", std::to_string(window), file}, std::chrono::seconds(20))
                .exit_code != 0)
          return false;
        // The number of distinct colours: a page that drew text and controls has hundreds.
        colours = x_.run({"identify", "-format", "%k", file}, std::chrono::seconds(20)).out;
        // identify's %k prints the count of unique colours. For example, "2" from a blank window
        // fails and "312" passes; the capture is retried until twenty seconds pass.
        return std::atoi(colours.c_str()) > 16;
      },
      std::chrono::seconds(20));
  // The detail reports the last count, which is empty if import never succeeded.
  if (detail) *detail = file + ": " + colours + " colours";
  return drawn;
}

}  // namespace qado::testing
