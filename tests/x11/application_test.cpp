// The main thread and the running instance. Each application runs in a child process of its own,
// since a process can run its GTK loop only once.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/toolkit.h"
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

// Runs the function in a child process and returns its pid.
template <typename F>
pid_t in_child(F&& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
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
pid_t start_recording_instance(const fs::path& ready_mark, const fs::path& calls) {
  return in_child([=] {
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
  });
}

pid_t launch_again(const fs::path& cwd, std::vector<std::string> args) {
  return in_child([=] {
    fs::current_path(cwd);
    auto main_thread = x11::make_main_thread();
    auto app = x11::make_application(*main_thread);
    return app
        ->run(
            APP_ID, args, [] { return Status(fail("the second launch must not start")); },
            [](std::vector<std::string>, std::string) {})
        .value_or(1);
  });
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

}  // namespace
