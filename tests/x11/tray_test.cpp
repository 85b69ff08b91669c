// The tray icon as a StatusNotifierItem on a private session bus, seen through sni_host, which
// plays the desktop's watcher and host. The test thread is the main thread: it runs the loop while
// it waits, so the icon answers the host's calls.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/linux/toolkit.h"
#include "platform/log_sink.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_session.h"

namespace {

using namespace qado::platform;
using qado::testing::wait_until;

const std::string SNI_HOST = std::string(QADO_BINARY_DIR) + "/tests/tools/sni_host";

// A child process with its standard output on a pipe; ended by its process id.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int fds[2];
    // Both pipe ends are close-on-exec, but dup2 clears that flag on the descriptor it makes, so
    // the executed program keeps only its standard output on the pipe. If the pipe cannot be made,
    // no process starts and pid_ stays -1, so exited() is true at once.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      // argv[0] is also the path that is executed, so callers pass the program's full path first;
      // 127 marks a failed exec in code().
      execv(args[0], args.data());
      _exit(127);
    }
    // The parent keeps only the read end, so the child holds the only write end.
    close(fds[1]);
    fd_ = fds[0];
    // Non-blocking, so out() returns what is already buffered instead of waiting for more.
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    stop();
    if (fd_ >= 0) close(fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Everything printed so far.
  const std::string& out() {
    // Reads until the pipe is empty (read fails with EAGAIN) or at end of file, appending to what
    // earlier calls gathered, so the returned text only grows.
    char buffer[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0) out_.append(buffer, size_t(n));
    return out_;
  }
  bool exited() {
    int status = 0;
    // Polls without blocking. A child ended by a signal records code -1. Once the child is reaped,
    // pid_ is cleared, so later calls and stop() do nothing more.
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    // Also true when no process was ever started.
    return pid_ <= 0;
  }
  int code() const { return code_; }
  void stop() {
    if (pid_ <= 0) return;
    // SIGTERM, then a blocking wait, so the process is reaped before the destructor closes the
    // pipe.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string out_;
  int code_ = -1;
};

// Waits while the main loop runs, so the icon can answer the bus meanwhile.
bool pump_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // Each poll first runs the pending X11 toolkit events, so the icon can answer sni_host's D-Bus
  // calls while the test waits.
  return wait_until(
      [&] {
        x11::run_pending_events();
        return condition();
      },
      timeout);
}

struct ToolResult {
  int code = -1;
  std::string out;
};
// The tool path goes first as argv[0]. If the tool has not exited within the timeout, the result
// is the default {-1, ""} and the Child destructor terminates it.
ToolResult sni_host(std::vector<std::string> args) {
  args.insert(args.begin(), SNI_HOST);
  Child tool(args);
  if (!pump_until([&] { return tool.exited(); })) return {};
  // exited() has already reaped the process; out() then drains what the tool wrote before it
  // ended.
  return {tool.code(), tool.out()};
}

// One private session bus for the whole program: GLib keeps its first session connection, and
// the program ends when that connection's bus goes away.
class PrivateBus : public ::testing::Environment {
 public:
  void SetUp() override {
    daemon_ = std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
    // dbus-daemon writes its address and a newline to descriptor 1, which is the pipe; the first
    // full line is the address.
    ASSERT_TRUE(wait_until([&] { return daemon_->out().find('\n') != std::string::npos; }));
    address_ = daemon_->out().substr(0, daemon_->out().find('\n'));
  }
  void TearDown() override { daemon_.reset(); }
  static const std::string& address() { return address_; }

 private:
  std::unique_ptr<Child> daemon_;
  static inline std::string address_;
};
// Registered during static initialisation, before the tests run; googletest owns the environment
// object.
const auto* const BUS = ::testing::AddGlobalTestEnvironment(new PrivateBus);

class LogLines {
 public:
  LogLines() {
    // The sink may be called from threads other than the test's, hence the mutex.
    set_log_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  // An empty sink is installed so the lambda holding this is not called after destruction.
  ~LogLines() { set_log_sink({}); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can index it while the sink keeps appending.
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::vector<MenuItem> sample_menu(std::string open_label) {
  // Fields in order: kind, id, label, enabled, children. A doubled ampersand in a label is read
  // back as one, e.g. "snake_case && more" becomes "snake_case & more". The submenu and the
  // separators have empty ids.
  return {{MenuItem::Kind::Normal, "open", std::move(open_label), true, {}},
          {MenuItem::Kind::Separator, "", "", true, {}},
          {MenuItem::Kind::Submenu,
           "",
           "Recent fixes",
           true,
           {{MenuItem::Kind::Normal, "recent:0", "snake_case && more", true, {}},
            {MenuItem::Kind::Normal, "recent-none", "Nothing yet", false, {}}}},
          {MenuItem::Kind::Separator, "", "", true, {}},
          {MenuItem::Kind::Normal, "quit", "Quit", true, {}}};
}

const RgbaImage ICON{[] {
                       // A first pixel whose four bytes differ, so the byte order shows.
                       std::vector<std::uint8_t> rgba(16 * 16 * 4, 0x40);
                       // The other 1020 of the 16*16*4 = 1024 bytes stay 0x40. This first pixel (R
                       // FF, G 10, B 20, A FE) is printed by sni_host as FEFF1020.
                       rgba[0] = 0xFF, rgba[1] = 0x10, rgba[2] = 0x20, rgba[3] = 0xFE;
                       return rgba;
                     }(),
                     16, 16};

class TrayTest : public ::testing::Test {
 protected:
  // Every test starts on the private bus; a test may replace the variable before it creates the
  // icon.
  void SetUp() override { setenv("DBUS_SESSION_BUS_ADDRESS", PrivateBus::address().c_str(), 1); }
  void TearDown() override {
    // The tray is destroyed before the watcher process is ended, and then the loop runs once more
    // for the events both leave behind.
    tray_.reset();
    watcher_.reset();
    x11::run_pending_events();
  }

  void start_watcher() {
    // "serve" keeps running as watcher and host. It prints "ready" once it serves and a
    // "registered ..." line for each item.
    watcher_ = std::make_unique<Child>(std::vector<std::string>{SNI_HOST, "serve"});
    ASSERT_TRUE(pump_until([&] { return watcher_->out().find("ready\n") != std::string::npos; }))
        << watcher_->out();
  }
  Status create(std::vector<MenuItem> menu = sample_menu("Open Qado")) {
    return tray_->create(
        "main", ICON, "Qado", menu,
        [this](std::string_view id) {
          // Records whether each click arrives on the main thread; the click test expects true.
          clicked_.push_back({std::string(id), main_thread_->is_main_thread()});
        },
        [this](const TrayIconEvent& event) { icon_events_.push_back(event); });
  }
  std::string registered_line() const {
    // The item's name holds the test's process id and the counter 1, e.g. for process 4242:
    // "registered org.kde.StatusNotifierItem-4242-1/StatusNotifierItem".
    return "registered org.kde.StatusNotifierItem-" + std::to_string(getpid()) +
           "-1/StatusNotifierItem\n";
  }
  bool registered() {
    return watcher_ && watcher_->out().find(registered_line()) != std::string::npos;
  }

  // Declared before tray_, so it exists when make_tray takes it and is destroyed after the tray.
  std::unique_ptr<MainThread> main_thread_ = x11::make_main_thread();
  std::unique_ptr<Tray> tray_ = x11::make_tray(*main_thread_);
  std::unique_ptr<Child> watcher_;
  std::vector<std::pair<std::string, bool>> clicked_;  // id, on the main thread
  std::vector<TrayIconEvent> icon_events_;
};

TEST_F(TrayTest, WithoutASessionBusTheIconIsKeptUnseenAndSaysSoOnce) {
  // Replaces the address set in SetUp with one that reaches no bus, before the icon is created.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  LogLines log;
  EXPECT_FALSE(tray_->exists("main"));
  auto created = create();
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_TRUE(tray_->exists("main"));
  EXPECT_TRUE(tray_->set_menu("main", sample_menu("Open 2")).ok());
  EXPECT_TRUE(tray_->set_tooltip("main", "Qado · paused").ok());
  x11::run_pending_events();
  // Creation, a menu change and a tooltip change together give exactly one log line.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("no session bus"), std::string::npos) << log.lines()[0];
}

TEST_F(TrayTest, RefusesASecondIconOfTheSameIdABadImageAndUnknownIds) {
  ASSERT_TRUE(create().ok());
  EXPECT_FALSE(create().ok());
  // The pixel data holds 3 bytes where a 4x4 image needs 4*4*4 = 64.
  EXPECT_FALSE(tray_->create("bad", RgbaImage{{1, 2, 3}, 4, 4}, "Qado", {}, {}, {}).ok());
  EXPECT_FALSE(tray_->create("empty", RgbaImage{}, "Qado", {}, {}, {}).ok());
  EXPECT_FALSE(tray_->exists("bad"));
  EXPECT_FALSE(tray_->set_menu("other", {}).ok());
  EXPECT_FALSE(tray_->set_tooltip("other", "x").ok());
}

TEST_F(TrayTest, RegistersWithTheWatcherAndPublishesIconAndTooltip) {
  ASSERT_NO_FATAL_FAILURE(start_watcher());
  ASSERT_TRUE(create().ok());
  ASSERT_TRUE(pump_until([&] { return registered(); })) << watcher_->out();

  auto items = sni_host({"items"});
  // sizeof counts the terminating NUL, so sizeof("registered ") - 1 = 11 strips exactly the
  // prefix, leaving the item name and newline that "items" prints.
  EXPECT_EQ(items.out, registered_line().substr(sizeof("registered ") - 1));
  EXPECT_EQ(sni_host({"tooltip"}).out, "Qado\n");
  // ARGB in network byte order: alpha first.
  EXPECT_EQ(sni_host({"icon"}).out, "16x16 FEFF1020\n");

  // From another thread, as the shell refreshes the tray from its workers.
  std::atomic<bool> done = false;
  std::thread worker([&] {
    EXPECT_TRUE(tray_->set_tooltip("main", "Qado · paused").ok());
    done = true;
  });
  // The main thread keeps running the loop while the worker calls set_tooltip, and joins it only
  // after the worker has finished.
  EXPECT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(sni_host({"tooltip"}).out, "Qado · paused\n");
  // Hosts refresh the tooltip when told.
  std::string item = registered_line().substr(sizeof("registered ") - 1);
  EXPECT_TRUE(pump_until([&] {
    return watcher_->out().find("NewToolTip " + item) != std::string::npos;
  })) << watcher_->out();
}

TEST_F(TrayTest, MenuReadBackOverDbusmenuMatchesTheItemsAndIsReplacedWhole) {
  ASSERT_NO_FATAL_FAILURE(start_watcher());
  ASSERT_TRUE(create(sample_menu("Open && settings_1")).ok());
  ASSERT_TRUE(pump_until([&] { return registered(); }));
  // Each line is id, label and enabled, separated by tabs. Separators print as "---" and submenu
  // children are indented by two spaces.
  EXPECT_EQ(sni_host({"layout"}).out,
            "open\tOpen & settings_1\ttrue\n"
            "---\n"
            "\tRecent fixes\ttrue\n"
            "  recent:0\tsnake_case & more\ttrue\n"
            "  recent-none\tNothing yet\tfalse\n"
            "---\n"
            "quit\tQuit\ttrue\n");

  // A change of language: new labels, the same English tooltip.
  std::vector<MenuItem> arabic = {{MenuItem::Kind::Normal, "open", "فتح قدو", true, {}},
                                  {MenuItem::Kind::Normal, "quit", "إنهاء", true, {}}};
  EXPECT_EQ(sni_host({"direction"}).out, "ltr\n");
  ASSERT_TRUE(tray_->set_menu("main", arabic).ok());
  ASSERT_TRUE(tray_->set_text_direction("main", TextDirection::RightToLeft).ok());
  ASSERT_TRUE(tray_->set_tooltip("main", "Qado · Shift ×2 or Ctrl+Alt+K").ok());
  // Only the two new items are listed, so nothing of the first menu remains after set_menu.
  EXPECT_EQ(sni_host({"layout"}).out, "open\tفتح قدو\ttrue\nquit\tإنهاء\ttrue\n");
  EXPECT_EQ(sni_host({"direction"}).out, "rtl\n");
  EXPECT_EQ(sni_host({"tooltip"}).out, "Qado · Shift ×2 or Ctrl+Alt+K\n");
  EXPECT_FALSE(tray_->set_text_direction("other", TextDirection::LeftToRight).ok());
}

TEST_F(TrayTest, ClicksOnItemsAndOnTheIconReachTheHandlersOnTheMainThread) {
  ASSERT_NO_FATAL_FAILURE(start_watcher());
  // The shell rebuilds the menu from inside the click handler; the clicked item goes with it.
  ASSERT_TRUE(tray_
                  ->create(
                      "main", ICON, "Qado", sample_menu("Open Qado"),
                      [this](std::string_view id) {
                        clicked_.push_back({std::string(id), main_thread_->is_main_thread()});
                        // The menu is replaced inside the click handler. The next round clicks
                        // "recent:0", which the rebuilt menu still holds.
                        EXPECT_TRUE(tray_->set_menu("main", sample_menu("Open again")).ok());
                      },
                      [this](const TrayIconEvent& event) { icon_events_.push_back(event); })
                  .ok());
  ASSERT_TRUE(pump_until([&] { return registered(); }));

  for (std::string id : {"open", "recent:0"}) {
    clicked_.clear();
    // sni_host exits 0 once the click is sent; the handler may run only later, so the loop then
    // waits for it.
    EXPECT_EQ(sni_host({"click", id}).code, 0);
    ASSERT_TRUE(pump_until([&] { return !clicked_.empty(); })) << id;
    EXPECT_EQ(clicked_, (std::vector<std::pair<std::string, bool>>{{id, true}}));
  }
  // An id that is not in the menu makes sni_host exit with a non-zero code.
  EXPECT_NE(sni_host({"click", "no-such-item"}).code, 0);

  struct Case {
    const char* command;
    TrayIconEvent::Button button;
  };
  for (auto [command, button] : {Case{"activate", TrayIconEvent::Button::Left},
                                 Case{"context", TrayIconEvent::Button::Right}}) {
    icon_events_.clear();
    // Both commands at (10, 20) must arrive as exactly one Click event in the Up state, with the
    // left or right button.
    EXPECT_EQ(sni_host({command, "10", "20"}).code, 0);
    ASSERT_TRUE(pump_until([&] { return !icon_events_.empty(); })) << command;
    ASSERT_EQ(icon_events_.size(), 1u) << command;
    EXPECT_EQ(icon_events_[0].kind, TrayIconEvent::Kind::Click) << command;
    EXPECT_EQ(icon_events_[0].button, button) << command;
    EXPECT_EQ(icon_events_[0].state, TrayIconEvent::State::Up) << command;
  }
}

TEST_F(TrayTest, WithoutAWatcherCreateSucceedsAndALaterWatcherGetsTheRegistration) {
  LogLines log;
  ASSERT_TRUE(create().ok());
  // The first log line appears without a watcher. The extra 200 ms, waiting on a condition that
  // never holds, gives any further lines time to arrive.
  ASSERT_TRUE(pump_until([&] { return !log.lines().empty(); }));
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("no StatusNotifierWatcher"), std::string::npos) << log.lines()[0];

  ASSERT_NO_FATAL_FAILURE(start_watcher());
  ASSERT_TRUE(pump_until([&] { return registered(); })) << watcher_->out();
  EXPECT_EQ(sni_host({"tooltip"}).out, "Qado\n");

  // The desktop's watcher restarts: the icon registers again, and nothing more is logged.
  watcher_.reset();
  ASSERT_NO_FATAL_FAILURE(start_watcher());
  ASSERT_TRUE(pump_until([&] { return registered(); })) << watcher_->out();
  // Still only the line logged before the first watcher: the restart adds none.
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
