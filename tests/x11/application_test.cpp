// The main thread and the running instance. Each application runs in a child process of its own,
// since a process can run its GTK loop only once.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <glib-unix.h>
#include <gtest/gtest.h>

#include "platform/linux/toolkit.h"
#include "platform/log_sink.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"

namespace {

[[maybe_unused]] const auto* const test_display = qado::testing::use_display();

using namespace qado::platform;
using qado::testing::wait_until;
namespace fs = std::filesystem;

constexpr const char* APP_ID = "com.velmor.qado.test";

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the function in a child process and returns its pid; its standard error goes to the file
// when one is given, and so do the platform's log lines, each after "log: ".
template <typename F>
pid_t in_child(F&& body, const fs::path& stderr_file = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!stderr_file.empty()) {
      int fd = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) dup2(fd, STDERR_FILENO);
    }
    set_log_sink([](std::string_view message) {
      std::fprintf(stderr, "log: %.*s\n", static_cast<int>(message.size()), message.data());
    });
    _exit(body());
  }
  return pid;
}

// What GLib prints for a warning or a critical (its message prefix "GLib-CRITICAL", "Gtk-WARNING",
// "GLib-GIO-CRITICAL", ...).
bool has_glib_complaint(const std::string& text) {
  return text.find("-CRITICAL **") != std::string::npos ||
         text.find("-WARNING **") != std::string::npos;
}

int wait_exit(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  int status = 0;
  if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok());
    folder_ = fs::temp_directory_path() / ("qado-app-test-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "second");
  }
  void TearDown() override { fs::remove_all(folder_); }

  qado::testing::XvfbSession& session_ = qado::testing::display();
  fs::path folder_;
};

// The running instance without a session bus: records every later launch, one line each, and
// quits with 7 after the second.
pid_t start_recording_instance(const fs::path& ready_mark, const fs::path& calls,
                               const fs::path& stderr_file = {}) {
  return in_child(
      [=] {
        auto main_thread = x11::make_main_thread();
        auto app = x11::make_application(*main_thread);
        auto* thread = main_thread.get();
        auto* application = app.get();
        int launches = 0;
        return app
            ->run(
                APP_ID, {},
                [&] {
                  std::ofstream(ready_mark) << "ready";
                  return Status();
                },
                [&, thread, application](std::vector<std::string> args, std::string cwd) {
                  std::ofstream out(calls, std::ios::app);
                  out << (thread->is_main_thread() ? "main" : "other") << " " << cwd;
                  for (auto& a : args) out << " [" << a << "]";
                  out << "\n";
                  if (++launches == 2) application->quit(7);
                })
            .value_or(1);
      },
      stderr_file);
}

pid_t launch_again(const fs::path& cwd, std::vector<std::string> args,
                   const fs::path& stderr_file = {}) {
  return in_child(
      [=] {
        fs::current_path(cwd);
        auto main_thread = x11::make_main_thread();
        auto app = x11::make_application(*main_thread);
        auto run = app->run(
            APP_ID, args, [] { return Status(fail("the second launch must not start")); },
            [](std::vector<std::string>, std::string) {});
        if (!run) std::fprintf(stderr, "error: %s\n", run.error().c_str());
        return run.value_or(1);
      },
      stderr_file);
}

bool still_running(pid_t pid) {
  return waitpid(pid, nullptr, WNOHANG) == 0;
}

TEST_F(ApplicationTest, WithoutASessionBusLaterLaunchesReachTheRunningInstanceAndEnd) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  auto ready = folder_ / "ready";
  auto calls = folder_ / "calls";
  pid_t first = start_recording_instance(ready, calls);
  ASSERT_TRUE(wait_until([&] { return fs::exists(ready); }, std::chrono::seconds(20)));

  EXPECT_EQ(wait_exit(launch_again(folder_ / "second", {"--minimized", "two words"})), 0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(calls); }));
  EXPECT_EQ(read_file(calls),
            "main " + (folder_ / "second").string() + " [--minimized] [two words]\n");
  EXPECT_TRUE(still_running(first));  // the one instance goes on

  EXPECT_EQ(wait_exit(launch_again(folder_, {})), 0);
  EXPECT_EQ(wait_exit(first), 7);
  EXPECT_EQ(read_file(calls), "main " + (folder_ / "second").string() +
                                  " [--minimized] [two words]\nmain " + folder_.string() + "\n");
}

TEST_F(ApplicationTest, ALaunchMessageFromAnotherUserIsNotActedOn) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  auto ready = folder_ / "ready";
  auto calls = folder_ / "calls";
  pid_t first = start_recording_instance(ready, calls);
  ASSERT_TRUE(wait_until([&] { return fs::exists(ready); }, std::chrono::seconds(20)));

  pid_t stranger = in_child([] {
    if (setuid(65534) != 0) return 2;
    std::string name = std::string(APP_ID) + "-0-" + std::getenv("DISPLAY");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return 3;
    const char message[] = "/stranger\0--evil";
    send(fd, message, sizeof(message), MSG_NOSIGNAL);  // with its final NUL: a whole message
    close(fd);
    return 0;
  });
  ASSERT_EQ(wait_exit(stranger), 0);
  EXPECT_EQ(wait_exit(launch_again(folder_, {})), 0);
  EXPECT_EQ(wait_exit(launch_again(folder_, {})), 0);
  EXPECT_EQ(wait_exit(first), 7);
  EXPECT_EQ(read_file(calls), "main " + folder_.string() + "\nmain " + folder_.string() + "\n");
}

TEST_F(ApplicationTest, RunsWithoutASessionBusAndEndsWithTheQuitCode) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  pid_t child = in_child([] {
    auto main_thread = x11::make_main_thread();
    auto app = x11::make_application(*main_thread);
    auto* application = app.get();
    auto* thread = main_thread.get();
    std::thread worker;
    auto code = app->run(APP_ID, {},
                         [&] {
                           // A task from another thread runs on the main thread; quit from there
                           // too.
                           worker = std::thread([thread, application] {
                             bool on_main = false;
                             (void)thread->invoke([&] { on_main = thread->is_main_thread(); });
                             application->quit(on_main ? 3 : 4);
                           });
                           return Status();
                         },
                         {});
    worker.join();
    // The loop has ended with the run: a late caller is refused instead of waiting for ever.
    int late = 0;
    std::thread([&] {
      if (thread->invoke([] {}).error() != MAIN_LOOP_ENDED) late = 5;
    }).join();
    return late != 0 ? late : code.value_or(1);
  });
  EXPECT_EQ(wait_exit(child), 3);
}

TEST_F(ApplicationTest, AFailingReadyStepOrABadIdEndsTheRunWithTheError) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  pid_t child = in_child([] {
    auto main_thread = x11::make_main_thread();
    auto app = x11::make_application(*main_thread);
    auto bad_id = app->run("not an id", {}, {}, {});
    if (bad_id.ok() || bad_id.error().find("not a valid application id") == std::string::npos)
      return 2;
    auto failed = app->run(APP_ID, {}, [] { return Status(fail("no tray")); }, {});
    return !failed.ok() && failed.error() == "no tray" ? 9 : 1;
  });
  EXPECT_EQ(wait_exit(child), 9);
}

// Quit requests: each signal reaches the handler on the main thread (which here quits with 5), or
// without a handler ends the run with 0; and quitting prints no GLib complaint.
TEST_F(ApplicationTest, SigtermAndSigintReachTheQuitRequestHandlerOrEndTheRunWithZero) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  struct Case {
    int signal;
    bool handler;
    int code;
  };
  const Case cases[] = {
      {SIGTERM, true, 5}, {SIGINT, true, 5}, {SIGTERM, false, 0}, {SIGINT, false, 0}};
  for (const auto& c : cases) {
    const std::string name = std::string(strsignal(c.signal)) + (c.handler ? " with" : " without");
    auto ready = folder_ / "ready";
    auto called = folder_ / "called";
    auto errors = folder_ / "stderr";
    fs::remove(ready);
    fs::remove(called);
    fs::remove(errors);
    pid_t child = in_child(
        [&] {
          auto main_thread = x11::make_main_thread();
          auto app = x11::make_application(*main_thread);
          auto* thread = main_thread.get();
          auto* application = app.get();
          if (c.handler) {
            app->set_quit_request_handler([thread, application, &called] {
              std::ofstream(called) << (thread->is_main_thread() ? "main" : "other");
              application->quit(5);
            });
          }
          return app
              ->run(APP_ID, {},
                    [&] {
                      std::ofstream(ready) << "ready";
                      return Status();
                    },
                    {})
              .value_or(1);
        },
        errors);
    ASSERT_TRUE(wait_until([&] { return fs::exists(ready); })) << name;
    kill(child, c.signal);
    EXPECT_EQ(wait_exit(child), c.code) << name;
    EXPECT_EQ(read_file(called), c.handler ? "main" : "") << name;
    EXPECT_FALSE(has_glib_complaint(read_file(errors))) << name << ": " << read_file(errors);
  }
}

// Neither the running instance's quit nor a later launch makes GLib complain, with a session bus
// (the later launch is remote there) or without one (the program's own lock).
TEST_F(ApplicationTest, NeitherAQuitNorASecondLaunchPrintsAGlibComplaint) {
  ASSERT_TRUE(qado::testing::have_program("dbus-daemon"));
  const auto bus_socket = folder_ / "bus";
  session_.spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                  "--address=unix:path=" + bus_socket.string()});
  ASSERT_TRUE(wait_until([&] { return fs::exists(bus_socket); })) << "no session bus";
  for (const std::string& bus : {std::string("disabled:"), "unix:path=" + bus_socket.string()}) {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    auto ready = folder_ / "ready";
    auto calls = folder_ / "calls";
    fs::remove(ready);
    fs::remove(calls);
    const fs::path errors[] = {folder_ / "first.err", folder_ / "second.err",
                               folder_ / "third.err"};
    for (const auto& e : errors) fs::remove(e);
    pid_t first = start_recording_instance(ready, calls, errors[0]);
    ASSERT_TRUE(wait_until([&] { return fs::exists(ready); })) << bus;
    EXPECT_EQ(wait_exit(launch_again(folder_, {}, errors[1])), 0) << bus << read_file(errors[1]);
    EXPECT_EQ(wait_exit(launch_again(folder_, {"x"}, errors[2])), 0) << bus << read_file(errors[2]);
    EXPECT_EQ(wait_exit(first), 7) << bus;
    EXPECT_EQ(read_file(calls),
              "main " + folder_.string() + "\nmain " + folder_.string() + " [x]\n")
        << bus;
    for (const auto& e : errors)
      EXPECT_FALSE(has_glib_complaint(read_file(e))) << bus << " " << e << ": " << read_file(e);
  }
}

// A private session bus at this address, ended by its process id; waits until it listens.
pid_t start_bus(qado::testing::XvfbSession& session, const fs::path& socket) {
  fs::remove(socket);
  pid_t pid = session.spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=" + socket.string()});
  EXPECT_TRUE(wait_until([&] { return fs::exists(socket); })) << "no session bus";
  return pid;
}

// The running instance is one per user and display whatever bus each launch sees: a launch without
// a bus reaches the one started on a bus, and so does a launch on a bus started after the first
// one went away, under which the instance kept running and said so.
TEST_F(ApplicationTest, LaunchesReachTheRunningInstanceWithoutItsBusAndAfterTheBusRestarted) {
  ASSERT_TRUE(qado::testing::have_program("dbus-daemon"));
  const auto socket = folder_ / "bus";
  const std::string bus = "unix:path=" + socket.string();
  pid_t daemon = start_bus(session_, socket);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  auto ready = folder_ / "ready";
  auto calls = folder_ / "calls";
  auto errors = folder_ / "first.err";
  pid_t first = start_recording_instance(ready, calls, errors);
  ASSERT_TRUE(wait_until([&] { return fs::exists(ready); }));

  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  EXPECT_EQ(wait_exit(launch_again(folder_ / "second", {"--minimized"})), 0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(calls); }));
  EXPECT_EQ(read_file(calls), "main " + (folder_ / "second").string() + " [--minimized]\n");

  session_.stop(daemon);
  EXPECT_TRUE(wait_until([&] {
    return read_file(errors).find("log: the session bus closed (") != std::string::npos;
  })) << read_file(errors);
  EXPECT_TRUE(still_running(first));
  daemon = start_bus(session_, socket);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  EXPECT_EQ(wait_exit(launch_again(folder_, {})), 0);
  EXPECT_EQ(wait_exit(first), 7);
  EXPECT_EQ(read_file(calls), "main " + (folder_ / "second").string() + " [--minimized]\nmain " +
                                  folder_.string() + "\n");
  EXPECT_FALSE(has_glib_complaint(read_file(errors))) << read_file(errors);
  session_.stop(daemon);
}

// The instance lock's abstract address for this user and display, and its length.
sockaddr_un lock_address(socklen_t& length) {
  std::string name =
      std::string(APP_ID) + "-" + std::to_string(getuid()) + "-" + std::getenv("DISPLAY");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// A connection to the instance lock as any process of the user can make one; -1 when the lock's
// backlog is full.
int connect_to_lock() {
  socklen_t length = 0;
  sockaddr_un address = lock_address(length);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the running instance has closed its end of the connection.
bool closed_by_peer(int fd) {
  char byte;
  ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The processor time the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Whether the process uses no processor time while nothing happens: waited for, so a loaded
// machine only makes it slower to tell, while a process that spins never gets there.
bool settles(pid_t pid) {
  long before = cpu_ticks(pid);
  return wait_until([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long now = cpu_ticks(pid);
    return std::exchange(before, now) == now;
  });
}

TEST_F(ApplicationTest, IdleConnectionsToTheLockNeitherFillTheDescriptorsNorKeepALaunchOut) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  auto ready = folder_ / "ready";
  auto calls = folder_ / "calls";
  // Few descriptors, so that idle connections would fill them long before they run out here.
  pid_t first = in_child([&] {
    rlimit limit{64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
    auto main_thread = x11::make_main_thread();
    auto app = x11::make_application(*main_thread);
    auto* application = app.get();
    return app
        ->run(
            APP_ID, {},
            [&] {
              std::ofstream(ready) << "ready";
              return Status();
            },
            [&, application](std::vector<std::string> args, std::string cwd) {
              std::ofstream(calls, std::ios::app) << cwd << " " << args.size() << "\n";
              application->quit(7);
            })
        .value_or(1);
  });
  ASSERT_TRUE(wait_until([&] { return fs::exists(ready); }));

  std::vector<int> idle;
  while (idle.size() < 200) {
    int fd = connect_to_lock();
    // A full backlog: wait for the instance to take what waits, as a slow stream of clients would.
    if (fd < 0 && !wait_until([&] { return (fd = connect_to_lock()) >= 0; })) break;
    idle.push_back(fd);
  }
  EXPECT_TRUE(settles(first));
  EXPECT_EQ(wait_exit(launch_again(folder_, {"--show"})), 0);
  EXPECT_TRUE(wait_until([&] { return read_file(calls) == folder_.string() + " 1\n"; }))
      << read_file(calls);
  EXPECT_EQ(wait_exit(first), 7);
  for (int fd : idle) close(fd);
}

TEST_F(ApplicationTest, AnIdleConnectionToTheLockIsClosedByTheRunningInstance) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  auto ready = folder_ / "ready";
  auto calls = folder_ / "calls";
  pid_t first = start_recording_instance(ready, calls);
  ASSERT_TRUE(wait_until([&] { return fs::exists(ready); }));
  int fd = connect_to_lock();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(wait_until([&] { return closed_by_peer(fd); }));
  close(fd);
  EXPECT_EQ(wait_exit(launch_again(folder_, {})), 0);
  EXPECT_EQ(wait_exit(launch_again(folder_, {})), 0);
  EXPECT_EQ(wait_exit(first), 7);
}

// A holder of the lock that takes no connection (its backlog full): the launch cannot hand itself
// over, so it ends with an error that says why, and starts nothing.
TEST_F(ApplicationTest, ALaunchThatCannotReachTheRunningInstanceEndsWithTheReason) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  socklen_t length = 0;
  sockaddr_un address = lock_address(length);
  int holder = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(holder, 0), 0);
  std::vector<int> waiting;
  for (int fd; (fd = connect_to_lock()) >= 0;) waiting.push_back(fd);

  const auto errors = folder_ / "second.err";
  EXPECT_EQ(wait_exit(launch_again(folder_, {}, errors)), 1);
  EXPECT_NE(read_file(errors).find("log: Qado runs already on this display but takes no launch"),
            std::string::npos)
      << read_file(errors);
  EXPECT_EQ(read_file(errors).find("the second launch must not start"), std::string::npos);
  for (int fd : waiting) close(fd);
  close(holder);
}

// Descriptors used up by something else: the waiting connection cannot be taken, and the running
// instance waits instead of spinning; once descriptors are free again, a launch gets through.
TEST_F(ApplicationTest, WhenNoDescriptorIsLeftTheInstanceWaitsAndTakesLaunchesOnceThereAre) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  auto calls = folder_ / "calls";
  int full[2];
  ASSERT_EQ(pipe2(full, O_CLOEXEC), 0);
  pid_t first = in_child([&] {
    auto main_thread = x11::make_main_thread();
    auto app = x11::make_application(*main_thread);
    auto* application = app.get();
    std::vector<int> fillers;
    guint release = 0;
    int code = app->run(
                      APP_ID, {},
                      [&] {
                        release = g_unix_signal_add(
                            SIGUSR1,
                            [](gpointer data) {
                              auto* held = static_cast<std::vector<int>*>(data);
                              for (int fd : *held) close(fd);
                              held->clear();
                              return gboolean(G_SOURCE_CONTINUE);
                            },
                            &fillers);
                        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                          fillers.push_back(fd);
                        (void)!write(full[1], "f", 1);
                        return Status();
                      },
                      [&, application](std::vector<std::string>, std::string cwd) {
                        std::ofstream(calls, std::ios::app) << cwd << "\n";
                        application->quit(7);
                      })
                   .value_or(1);
    g_source_remove(release);
    return code;
  });
  close(full[1]);
  char mark = 0;
  ASSERT_EQ(read(full[0], &mark, 1), 1);
  close(full[0]);
  int waiting = connect_to_lock();
  ASSERT_GE(waiting, 0);
  EXPECT_TRUE(settles(first));
  kill(first, SIGUSR1);
  EXPECT_EQ(wait_exit(launch_again(folder_, {})), 0);
  EXPECT_TRUE(wait_until([&] { return read_file(calls) == folder_.string() + "\n"; }));
  EXPECT_EQ(wait_exit(first), 7);
  close(waiting);
}

}  // namespace
