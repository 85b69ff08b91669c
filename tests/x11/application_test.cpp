// The main thread and the running instance. Each application runs in a child process of its own,
// since a process can run its GTK loop only once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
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

TEST_F(ApplicationTest, SecondLaunchReachesTheFirstOnItsMainThreadAndEnds) {
  if (!qado::testing::have_program("dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
  std::string bus = "unix:path=" + (folder_ / "bus").string();
  session_.spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus});
  ASSERT_TRUE(wait_until([&] { return fs::exists(folder_ / "bus"); }));
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

  auto ready_mark = folder_ / "ready";
  auto second_mark = folder_ / "second-instance";
  pid_t first = in_child([&] {
    auto main_thread = x11::make_main_thread();
    auto app = x11::make_application(*main_thread);
    auto* thread = main_thread.get();
    auto* application = app.get();
    return app->run(
        APP_ID, {},
        [&] {
          std::ofstream(ready_mark) << "ready";
          return std::optional<std::string>();
        },
        [&, thread, application](std::vector<std::string> args, std::string cwd) {
          std::ofstream out(second_mark);
          out << (thread->is_main_thread() ? "main" : "other") << "\n" << cwd << "\n";
          for (auto& a : args) out << a << "\n";
          application->quit(7);
        });
  });
  ASSERT_TRUE(wait_until([&] { return fs::exists(ready_mark); }, std::chrono::seconds(20)));

  pid_t second = in_child([&] {
    fs::current_path(folder_ / "second");
    auto main_thread = x11::make_main_thread();
    auto app = x11::make_application(*main_thread);
    return app->run(
        APP_ID, {"--minimized", "two words"},
        [] { return std::optional<std::string>("the second launch must not start"); },
        [](std::vector<std::string>, std::string) {});
  });
  EXPECT_EQ(wait_exit(second), 0);
  EXPECT_EQ(wait_exit(first), 7);
  EXPECT_EQ(read_file(second_mark),
            "main\n" + (folder_ / "second").string() + "\n--minimized\ntwo words\n");
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

TEST_F(ApplicationTest, RunsWithoutASessionBusAndEndsWithTheQuitCode) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  pid_t child = in_child([] {
    auto main_thread = x11::make_main_thread();
    auto app = x11::make_application(*main_thread);
    auto* application = app.get();
    auto* thread = main_thread.get();
    std::thread worker;
    int code = app->run(APP_ID, {},
                        [&] {
                          // A task from another thread runs on the main thread; quit from there
                          // too.
                          worker = std::thread([thread, application] {
                            bool on_main = false;
                            (void)thread->invoke([&] { on_main = thread->is_main_thread(); });
                            application->quit(on_main ? 3 : 4);
                          });
                          return std::optional<std::string>();
                        },
                        {});
    worker.join();
    // The loop has ended with the run: a late caller is refused instead of waiting for ever.
    std::thread([&] {
      if (thread->invoke([] {}).error() != MAIN_LOOP_ENDED) code = 5;
    }).join();
    return code;
  });
  EXPECT_EQ(wait_exit(child), 3);
}

TEST_F(ApplicationTest, AFailingReadyStepEndsTheRun) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  pid_t child = in_child([] {
    auto main_thread = x11::make_main_thread();
    auto app = x11::make_application(*main_thread);
    return app->run(APP_ID, {}, [] { return std::optional<std::string>("no tray"); }, {});
  });
  EXPECT_EQ(wait_exit(child), 1);
}

}  // namespace
