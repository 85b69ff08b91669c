// The whole platform as the program makes it: every service under a display, a clear error without.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"

namespace {

[[maybe_unused]] const auto* const test_display = qado::testing::use_display();

namespace x11 = qado::platform::x11;

// First in this program, so the child is forked while the process has no other thread and has not
// set up GTK yet.
TEST(MakePlatform, WithoutADisplayFailsWithAnError) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string error;
    const auto platform = x11::make_platform(&error);
    const ssize_t written = write(pipe_fds[1], error.data(), error.size());
    _exit(platform == nullptr && written > 0 ? 0 : 1);
  }
  close(pipe_fds[1]);
  std::string error;
  char buffer[256];
  ssize_t n = 0;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    error.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "made a platform without a display, or gave no error";
  EXPECT_EQ(error, "cannot open the X display");
}

TEST(MakePlatform, UnderADisplayEveryServiceIsThere) {
  ASSERT_TRUE(qado::testing::display().ok());
  std::string error;
  const auto platform = x11::make_platform(&error);
  ASSERT_NE(platform, nullptr) << error;
  EXPECT_EQ(error, "");
  // The services on connections of their own open once, after the platform is made; their
  // opening may start first and go on meanwhile, as it does while the program makes its windows.
  platform->start_opening_display_services();
  const auto opened = platform->open_display_services();
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_FALSE(platform->open_display_services().ok());
  // Each accessor binds a reference to its service; with a service missing the sanitizer stops
  // the program here. The calls check that each one answers.
  EXPECT_TRUE(platform->main_thread().is_main_thread());
  EXPECT_TRUE(platform->desktop().monitor_of_window(qado::platform::NO_WINDOW).has_value());
  const auto image = platform->clipboard().read_image();
  EXPECT_TRUE(image.ok() && !image->has_value());
  EXPECT_FALSE(platform->injector().is_key_down(qado::platform::vk::SHIFT));
  EXPECT_TRUE(platform->shortcuts().parse("Ctrl+Alt+K").ok());
  EXPECT_FALSE(platform->web_windows().exists("main"));
  EXPECT_FALSE(platform->tray().exists("main"));
  EXPECT_GT(platform->image_codec().system_icon_size(), 0);
  EXPECT_FALSE(platform->folders().app_data_base.empty());
  EXPECT_FALSE(platform->folders().temp.empty());
  [[maybe_unused]] auto& application = platform->application();
  [[maybe_unused]] auto& watch = platform->input_watch();
  [[maybe_unused]] auto& autostart = platform->autostart();
  [[maybe_unused]] auto& launcher = platform->launcher();
  [[maybe_unused]] auto& http = platform->http();
}

// A start that fails after the opening began (the windows could not be made) still ends cleanly:
// the platform waits for the opening threads before the services they made go.
TEST(MakePlatform, AnOpeningNeverWaitedForEndsWithThePlatform) {
  ASSERT_TRUE(qado::testing::display().ok());
  std::string error;
  auto platform = x11::make_platform(&error);
  ASSERT_NE(platform, nullptr) << error;
  platform->start_opening_display_services();
  platform->start_opening_display_services();  // once is enough; a second start does nothing
  platform.reset();
}

}  // namespace
