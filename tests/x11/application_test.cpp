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
