// The window theme against the desktop's own preference: "system" follows the settings portal
// when one answers (and its later changes), else the GTK theme the program started with; a chosen
// theme never becomes what "system" means. Read back as the page's prefers-color-scheme. Each case
// runs in a child process of its own, since GTK reads the desktop's theme once per process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"
#include "toolkit_loop.h"
#include "xvfb_display.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/x11/x11_connection.h"
// Xlib's Status macro would hide the platform's Status type below.
#undef Status

namespace {

[[maybe_unused]] const auto* const test_display = qado::testing::use_display();

using namespace qado::platform;
using qado::testing::NoLauncher;
using qado::testing::wait_until;
namespace fs = std::filesystem;

// Reports the page's colour scheme at load and whenever it changes.
constexpr const char* PAGE = R"html(<!doctype html><script>
const query = matchMedia('(prefers-color-scheme: dark)');
let last = null;
const report = () => {
  if (query.matches === last) return;
  last = query.matches;
  window.webkit.messageHandlers.qado.postMessage({cmd: 'scheme', args: {dark: last}});
};
query.addEventListener('change', report);
setInterval(report, 50);
report();
</script>)html";

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

enum class Act { Nothing, ChooseDark, ChooseLight, FollowSystem, PortalDark, PortalLight };

struct Step {
  Act act;
  bool dark;  // what the page shows afterwards
};

struct DesktopSetting {
  std::optional<std::string> gtk_theme{};  // GTK_THEME
  bool prefers_dark = false;      // gtk-application-prefer-dark-theme in the user's GTK settings
  std::optional<int> portal{};    // the portal's color-scheme; none: no portal
  bool portal_read_only = false;  // a portal without ReadOne
};

// What the window manager reads for the frame of this process's window with that title: GTK's
// theme variant ("dark"), or nothing.
std::string frame_variant(const std::string& title) {
  std::string variant;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at; at = at->next) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(at->data));
    if (!gdk || title != gtk_window_get_title(GTK_WINDOW(at->data))) continue;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    if (auto property = x11::read_property(display, GDK_WINDOW_XID(gdk),
                                           x11::intern(display, "_GTK_THEME_VARIANT")))
      variant.assign(property->bytes.begin(), property->bytes.end());
  }
  g_list_free(windows);
  return variant;
}

// In the child: the window, then each step; exits with 0, or 10 + the index of the step whose
// scheme did not show, or 9 when the page's first script saw another scheme than the first step
// (with nothing done yet) shows: the theme the window was made with is in force from the start.
// 8: a window made with a theme was mapped with another frame.
int run_steps(std::optional<std::string> initial, const std::vector<Step>& steps, pid_t portal,
              const fs::path& portal_changed) {
  if (!x11::init_toolkit()) return 2;
  auto main_thread = x11::make_main_thread();
  NoLauncher launcher;
  auto windows = x11::make_web_windows(*main_thread, launcher);
  std::mutex mutex;
  std::optional<bool> shown;
  std::optional<bool> first;  // what the page's first report said
  WebHandlers handlers;
  handlers.scheme = [](std::string_view) {
    SchemeResponse response;
    std::string page = PAGE;
    response.body.assign(page.begin(), page.end());
    response.content_type = "text/html";
    return response;
  };
  handlers.command = [&](const PageCall& call, PageReply reply) {
    if (call.command == "scheme") {
      std::lock_guard lock(mutex);
      shown = call.args_json.find("true") != std::string::npos;
      if (!first) first = shown;
    }
    reply(true, "null");
  };
  handlers.close_requested = [](std::string_view) { return false; };
  WebWindowOptions main;
  main.label = "main";
  main.page = "index.html";
  main.title = "qado-theme-test";
  main.size = {300, 200};
  main.theme = initial;
  if (!windows->create({main}, handlers, std::nullopt)) return 3;
  if (!windows->show("main")) return 3;
  // As it maps, before the main loop has run anything.
  if (initial && (frame_variant(main.title) == "dark") != (*initial == "dark")) return 8;

  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    Status acted;
    switch (step.act) {
      case Act::Nothing:
        break;
      case Act::ChooseDark:
        acted = windows->set_theme("main", "dark");
        break;
      case Act::ChooseLight:
        acted = windows->set_theme("main", "light");
        break;
      case Act::FollowSystem:
        acted = windows->set_theme("main", std::nullopt);
        break;
      case Act::PortalDark:
      case Act::PortalLight: {
        // One change at a time: the next step waits until the portal has announced this one.
        bool dark = step.act == Act::PortalDark;
        kill(portal, dark ? SIGUSR1 : SIGUSR2);
        if (!wait_until([&] { return read_text(portal_changed) == (dark ? "1" : "2"); },
                        std::chrono::seconds(10)))
          return 5;
        break;
      }
    }
    if (!acted) return 4;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
      {
        std::lock_guard lock(mutex);
        if (shown == step.dark) break;
      }
      if (std::chrono::steady_clock::now() > deadline) return 10 + static_cast<int>(i);
      x11::run_pending_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (i == 0 && step.act == Act::Nothing) {
      std::lock_guard lock(mutex);
      if (first != step.dark) return 9;
    }
  }
  return 0;
}

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok());
    std::string pattern = (fs::temp_directory_path() / "qado-theme-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the steps in a child on that desktop; returns its exit code.
  int run(const DesktopSetting& desktop, std::optional<std::string> initial,
          const std::vector<Step>& steps) {
    // A folder (and bus, and portal) of its own for each run.
    const auto folder = folder_ / std::to_string(++runs_);
    fs::create_directories(folder);
    std::string bus = "disabled:";
    pid_t portal = -1;
    if (desktop.portal) {
      auto address = "unix:path=" + (folder / "bus").string();
      session_.spawn(
          {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
      if (!wait_until([&] { return fs::exists(folder / "bus"); })) return -2;
      bus = address;
      auto ready = folder / "portal-ready";
      std::vector<std::string> argv{
          "/usr/bin/python3", std::string(QADO_SOURCE_DIR) + "/tests/x11/fake_desktop_services.py",
          ready.string(), "--color-scheme", std::to_string(*desktop.portal)};
      if (desktop.portal_read_only) argv.push_back("--read-only");
      portal = session_.spawn(argv, {"DBUS_SESSION_BUS_ADDRESS=" + bus});
      if (!wait_until([&] { return fs::exists(ready); }, std::chrono::seconds(10))) return -3;
    }
    pid_t child = fork();
    if (child == 0) {
      setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
      if (desktop.gtk_theme)
        setenv("GTK_THEME", desktop.gtk_theme->c_str(), 1);
      else
        unsetenv("GTK_THEME");
      auto config = folder / "config";
      fs::create_directories(config / "gtk-3.0");
      std::ofstream(config / "gtk-3.0" / "settings.ini")
          << "[Settings]\ngtk-application-prefer-dark-theme="
          << (desktop.prefers_dark ? "true" : "false") << "\n";
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      _exit(run_steps(initial, steps, portal, folder / "portal-ready.scheme"));
    }
    int status = 0;
    if (!wait_until([&] { return waitpid(child, &status, WNOHANG) == child; },
                    std::chrono::seconds(90))) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  qado::testing::XvfbSession& session_ = qado::testing::display();
  fs::path folder_;
  int runs_ = 0;
};

const DesktopSetting LIGHT_GTK{};
const DesktopSetting DARK_GTK_THEME{.gtk_theme = "Adwaita:dark"};
const DesktopSetting PREFERS_DARK{.prefers_dark = true};

TEST_F(ThemeTest, SystemFollowsTheGtkThemeTheProgramStartedWith) {
  // Made dark, then back to the system: a light desktop shows light again.
  EXPECT_EQ(run(LIGHT_GTK, "dark",
                {{Act::Nothing, true},
                 {Act::FollowSystem, false},
                 {Act::ChooseDark, true},
                 {Act::FollowSystem, false}}),
            0);
  // And a dark one dark, after light was chosen.
  EXPECT_EQ(run(PREFERS_DARK, "light",
                {{Act::Nothing, false},
                 {Act::FollowSystem, true},
                 {Act::ChooseLight, false},
                 {Act::FollowSystem, true}}),
            0);
  EXPECT_EQ(run(DARK_GTK_THEME, std::nullopt, {{Act::Nothing, true}}), 0);
}

TEST_F(ThemeTest, SystemFollowsThePortalAndItsChanges) {
  if (!qado::testing::have_program("dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
  // The portal's word over the GTK theme, and its changes while "system" is in force; a chosen
  // theme stays put through them.
  EXPECT_EQ(run({.portal = 1}, "light",
                {{Act::Nothing, false},
                 {Act::FollowSystem, true},
                 {Act::PortalLight, false},
                 {Act::ChooseDark, true},
                 {Act::PortalDark, true},
                 {Act::PortalLight, true},
                 {Act::FollowSystem, false}}),
            0);
}

TEST_F(ThemeTest, APortalWithoutReadOneOrWithoutAPreference) {
  if (!qado::testing::have_program("dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
  EXPECT_EQ(run({.prefers_dark = true, .portal = 2, .portal_read_only = true}, std::nullopt,
                {{Act::Nothing, false}}),
            0);
  // "No preference" leaves the GTK theme's answer.
  EXPECT_EQ(run({.prefers_dark = true, .portal = 0}, std::nullopt, {{Act::Nothing, true}}), 0);
}

}  // namespace
