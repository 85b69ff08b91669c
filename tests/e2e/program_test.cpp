// The whole program as a person meets it: started at log-on or by hand, launched again, its
// window closed, its tray menu used, its shortcut taken by another application. Each case has its
// own display, window manager, session bus, tray watcher and home folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "program_session.h"

namespace {

using namespace qado::testing;
using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "wmctrl",
                             "dbus-daemon", "import", "identify"})
      if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    session_ = std::make_unique<ProgramSession>();
    ASSERT_EQ(session_->problem(), "");
  }

  ProgramSession& session() { return *session_; }

  // Starts the program and waits until its icon is in the tray and both page windows exist.
  Process& start(const std::vector<std::string>& args) {
    Process& program = session().start(args);
    EXPECT_TRUE(session().wait_registered()) << session().diagnostics();
    EXPECT_TRUE(wait_until([&] {
      return session().main_window(program.pid()) && session().toast_window(program.pid());
    })) << session().diagnostics();
    return program;
  }

  // Waits for the notice window to be shown and saves what it drew; false when it never showed
  // or was hidden again before its card was drawn (a failure unless `blank_is_failure` is off).
  bool notice_drawn(Process& program, const std::string& name, bool blank_is_failure = true) {
    if (!wait_until([&] {
          auto toast = session().toast_window(program.pid());
          return toast && toast->mapped;
        })) {
      ADD_FAILURE() << "no notice shown\n" << session().diagnostics();
      return false;
    }
    // Drawn once its entrance has painted the card; a loaded machine takes longer.
    std::string detail;
    bool drawn = false;
    wait_until([&] {
      auto toast = session().toast_window(program.pid());
      if (!toast || !toast->mapped) return true;  // its time ran out first
      drawn = session().screenshot(toast->id, name, &detail);
      return drawn;
    });
    if (!drawn && blank_is_failure) ADD_FAILURE() << detail;
    return drawn;
  }

  bool main_mapped(Process& program, bool mapped) {
    return wait_until([&] {
      auto main = session().main_window(program.pid());
      return main && main->mapped == mapped;
    });
  }

  std::unique_ptr<ProgramSession> session_;
};

TEST_F(ProgramTest, StartedAtLogOnItIsOnlyInTheTray) {
  Process& program = start({"--minimized"});
  auto main = session().main_window(program.pid());
  auto toast = session().toast_window(program.pid());
  ASSERT_TRUE(main && toast);
  EXPECT_FALSE(main->mapped);
  EXPECT_FALSE(toast->mapped);
  // Give the program time to show a window it should not: none may appear.
  std::this_thread::sleep_for(1500ms);
  for (const WindowInfo& w : session().windows(program.pid()))
    EXPECT_FALSE(w.mapped) << "window " << w.id << " is mapped";

  auto tooltip = session().tray({"tooltip"});
  ASSERT_TRUE(tooltip);
  EXPECT_EQ(*tooltip, "Qado · Shift ×2 or Ctrl+Alt+K\n");
  // The first run completed: the settings file says so, and log-on starts it minimised.
  EXPECT_TRUE(wait_until([&] {
    return session().settings_text().find("\"first_run_done\": true") != std::string::npos;
  }));
  EXPECT_TRUE(std::filesystem::exists(session().folder() / "config" / "autostart" /
                                      "com.velmor.qado.desktop"));
  EXPECT_FALSE(program.exited()) << session().diagnostics();
}

// The user had turned start at log-on off; then the settings file was damaged. The start after is
// not a first run: the entry stays away, and the damaged file is kept aside.
TEST_F(ProgramTest, ADamagedSettingsFileLeavesStartAtLogOnAsTheUserLeftIt) {
  std::filesystem::create_directories(session().settings_file().parent_path());
  std::ofstream(session().settings_file()) << "{\"first_run_done\": tru";
  Process& program = start({"--minimized"});
  const auto entry = session().folder() / "config" / "autostart" / "com.velmor.qado.desktop";
  // The tray icon is made after the first-run step: by now it has decided.
  EXPECT_FALSE(std::filesystem::exists(entry));
  std::ifstream kept(session().settings_file().string() + ".bad");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"first_run_done\": tru");
  EXPECT_FALSE(program.exited()) << session().diagnostics();
}

TEST_F(ProgramTest, StartedByHandItShowsTheSettingsWindowFocused) {
  Process& program = start({});
  ASSERT_TRUE(main_mapped(program, true)) << session().diagnostics();
  const unsigned long main = session().main_window(program.pid())->id;
  EXPECT_TRUE(wait_until([&] { return session().active_window() == main; }));
  auto toast = session().toast_window(program.pid());
  ASSERT_TRUE(toast);
  EXPECT_FALSE(toast->mapped);

  std::string detail;
  EXPECT_TRUE(wait_until([&] {
    return session().screenshot(main, "e2e-settings-window", &detail);
  })) << detail;
}

TEST_F(ProgramTest, ASecondLaunchBringsTheRunningWindowForward) {
  Process& first = start({"--minimized"});
  ASSERT_TRUE(main_mapped(first, false));

  // Both forms of the second launch end at once and leave the first process alone.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--minimized"}, std::vector<std::string>{}}) {
    Process& second = session().start(args);
    ASSERT_TRUE(wait_until([&] { return second.exited(); })) << session().diagnostics();
    EXPECT_EQ(second.code(), 0);
    ASSERT_TRUE(main_mapped(first, true)) << session().diagnostics();
    const unsigned long main = session().main_window(first.pid())->id;
    EXPECT_TRUE(wait_until([&] { return session().active_window() == main; }));
    EXPECT_FALSE(first.exited());
    EXPECT_TRUE(session().windows(second.pid()).empty());
    auto items = session().tray({"items"});
    ASSERT_TRUE(items);
    EXPECT_EQ(std::count(items->begin(), items->end(), '\n'), 1) << *items;
    // Hidden again through the window manager, for the next launch to show.
    session().x().run({"wmctrl", "-i", "-c", std::to_string(main)});
    ASSERT_TRUE(main_mapped(first, false));
  }
}

// One instance per user and display, whatever bus a launch sees: a launch from a shell without the
// session bus, and one on the bus started after the first one's went away, both end at once and
// bring the running instance's window forward. The instance outlives its bus and logs why.
TEST_F(ProgramTest, ALaunchWithoutTheBusOrAfterTheBusRestartedReachesTheRunningInstance) {
  Process& first = start({"--minimized"});
  ASSERT_TRUE(main_mapped(first, false));
  auto launch_shows_the_first = [&](const std::string& what) {
    Process& again = session().start({});
    ASSERT_TRUE(wait_until([&] { return again.exited(); })) << what << session().diagnostics();
    EXPECT_EQ(again.code(), 0) << what;
    ASSERT_TRUE(main_mapped(first, true)) << what << session().diagnostics();
    const unsigned long main = session().main_window(first.pid())->id;
    EXPECT_TRUE(wait_until([&] { return session().active_window() == main; })) << what;
    EXPECT_FALSE(first.exited()) << what;
    session().x().run({"wmctrl", "-i", "-c", std::to_string(main)});
    ASSERT_TRUE(main_mapped(first, false)) << what;
  };

  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  launch_shows_the_first("without a bus");
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

  ASSERT_TRUE(session().restart_bus());
  EXPECT_TRUE(wait_until([&] {
    return session().diagnostics().find("the session bus closed (") != std::string::npos;
  })) << session().diagnostics();
  EXPECT_FALSE(first.exited()) << session().diagnostics();
  launch_shows_the_first("on the new bus");
}

TEST_F(ProgramTest, ClosingTheSettingsWindowHidesItAndTheTrayOpensItAgain) {
  Process& program = start({});
  ASSERT_TRUE(main_mapped(program, true)) << session().diagnostics();
  const unsigned long main = session().main_window(program.pid())->id;

  // The window manager's close, as the title bar's close button asks for it.
  session().x().run({"wmctrl", "-i", "-c", std::to_string(main)});
  ASSERT_TRUE(main_mapped(program, false));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(program.exited()) << session().diagnostics();
  EXPECT_TRUE(session().tray({"items"}));

  // The same window comes back from the tray's menu, and from a left click on the icon.
  ASSERT_TRUE(session().tray({"click", "open"}));
  ASSERT_TRUE(main_mapped(program, true));
  EXPECT_EQ(session().main_window(program.pid())->id, main);
  session().x().run({"wmctrl", "-i", "-c", std::to_string(main)});
  ASSERT_TRUE(main_mapped(program, false));
  ASSERT_TRUE(session().tray({"activate"}));
  ASSERT_TRUE(main_mapped(program, true));
}

TEST_F(ProgramTest, QuitInTheTrayMenuEndsTheProcessWithCodeZero) {
  Process& program = start({"--minimized"});
  ASSERT_TRUE(session().tray({"click", "quit"}));
  ASSERT_TRUE(wait_until([&] { return program.exited(); })) << session().diagnostics();
  EXPECT_EQ(program.code(), 0) << session().diagnostics();
  EXPECT_TRUE(wait_until(
      [&] { return session().watcher_out().find("unregistered ") != std::string::npos; }));
}

TEST_F(ProgramTest, AMainShortcutHeldElsewhereFallsBackToCtrlShiftSpace) {
  Process holder({QADO_GRAB_KEY, "ctrl+alt", "k"});
  ASSERT_TRUE(wait_until([&] { return holder.out() == "grabbed\n" || holder.exited(); }));
  ASSERT_EQ(holder.out(), "grabbed\n");

  // The change is announced by a notice, drawn by the notice page. It shows for about two seconds
  // soon after start-up, so it is looked for first. A loaded machine may not draw the card in that
  // time: the program is then started again from its first settings, the shortcut still held.
  constexpr int STARTS = 3;
  Process* program = &start({"--minimized"});
  for (int started = 1;; ++started) {
    if (notice_drawn(*program, "e2e-notice-shortcut-changed", started == STARTS)) break;
    if (started == STARTS) break;
    program->stop();
    std::filesystem::remove(session().settings_file());
    program = &start({"--minimized"});
  }
  EXPECT_TRUE(wait_until([&] {
    return session().settings_text().find("\"shortcut\": \"Ctrl+Shift+Space\"") !=
           std::string::npos;
  })) << session().settings_text();
  EXPECT_TRUE(wait_until([&] {
    return session().tray({"tooltip"}) == "Qado · Shift ×2 or Ctrl+Shift+Space\n";
  })) << session().tray({"tooltip"}).value_or("(no tooltip)");
}

TEST_F(ProgramTest, TheMainShortcutFixesTheSelectionInAnEditor) {
  if (!have_program("mousepad") || !have_program("setxkbmap")) GTEST_SKIP() << "no mousepad";
  ASSERT_EQ(session().x().run({"setxkbmap", "-layout", "us,ara"}).exit_code, 0);
  start({"--minimized"});
  const std::filesystem::path file = session().folder() / "letter.txt";
  std::ofstream(file).flush();  // an existing file: saving asks nothing
  session().x().spawn({"mousepad", "--disable-server", file.string()}, {"LC_ALL=C.UTF-8"});
  auto editor = session().x().wait_for_window("letter");
  ASSERT_TRUE(editor);
  session().x().run({"xdotool", "windowactivate", "--sync", std::to_string(*editor)});
  auto saved = [&] {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
  };
  // The editor reads its file after its window is up, and what is typed before that is lost: a
  // probe is typed over whatever it holds until the file it saves holds the probe alone.
  ASSERT_TRUE(wait_until([&] {
    session().x().run({"xdotool", "key", "--delay", "60", "ctrl+a", "x", "ctrl+s"});
    return wait_until([&] { return saved() == "x"; }, std::chrono::seconds(2));
  })) << saved();
  session().x().run({"xdotool", "key", "--delay", "60", "ctrl+a", "BackSpace"});

  // Arabic meant, typed with the English layout active, selected and fixed with the shortcut.
  session().x().run({"xdotool", "type", "--delay", "40", "hgsghl ugd;l"});
  session().x().run({"xdotool", "key", "--delay", "60", "ctrl+a", "ctrl+alt+k"});
  ASSERT_TRUE(wait_until([&] {
    return session().settings_text().find("\"total\": 1,") != std::string::npos;
  })) << session().diagnostics();
  session().x().run({"xdotool", "key", "ctrl+s"});
  EXPECT_TRUE(wait_until([&] { return saved() == "السلام عليكم"; })) << saved();
  EXPECT_TRUE(session().settings_text().find("\"total_ar\": 1,") != std::string::npos)
      << session().settings_text() << session().diagnostics();
}

TEST_F(ProgramTest, TheLanguageChosenOnThePageChangesTheTrayMenu) {
  Process& program = start({});
  ASSERT_TRUE(main_mapped(program, true)) << session().diagnostics();
  const unsigned long main = session().main_window(program.pid())->id;
  ASSERT_TRUE(wait_until([&] {
    auto layout = session().tray({"layout"});
    return layout && layout->find("open\tفتح قدو\ttrue") != std::string::npos;
  }));
  // The Arabic menu is laid out right to left, the English one left to right.
  EXPECT_EQ(session().tray({"direction"}), "rtl\n");
  std::string detail;
  EXPECT_TRUE(wait_until([&] {
    return session().screenshot(main, "e2e-settings-window-ar", &detail);
  })) << detail;
  // The "EN" half of the language switch in the page's header (right to left, so on the left).
  session().x().run(
      {"xdotool", "mousemove", "--window", std::to_string(main), "160", "29", "click", "1"});
  EXPECT_TRUE(wait_until([&] {
    return session().settings_text().find("\"lang\": \"en\"") != std::string::npos;
  })) << session().diagnostics();
  EXPECT_TRUE(wait_until([&] {
    auto layout = session().tray({"layout"});
    return layout && layout->find("open\tOpen Qado\ttrue") != std::string::npos &&
           layout->find("quit\tQuit\ttrue") != std::string::npos;
  }));
  EXPECT_TRUE(wait_until([&] { return session().tray({"direction"}) == "ltr\n"; }));
  // The tooltip is English in both languages.
  EXPECT_EQ(session().tray({"tooltip"}), "Qado · Shift ×2 or Ctrl+Alt+K\n");
  EXPECT_TRUE(wait_until([&] {
    return session().screenshot(main, "e2e-settings-window-en", &detail);
  })) << detail;
}

TEST_F(ProgramTest, ThePreviewOnTheSettingsPageShowsANotice) {
  Process& program = start({});
  ASSERT_TRUE(main_mapped(program, true)) << session().diagnostics();
  const std::string main = std::to_string(session().main_window(program.pid())->id);
  // The settings page from the side bar (on the right, the page being right to left), then the
  // preview of the wrong-layout hint; both again until the notice comes, as a click finds nothing
  // to press before the page has drawn its side bar or while the settings page slides in.
  ASSERT_TRUE(wait_until(
      [&] {
        session().x().run({"xdotool", "mousemove", "--window", main, "960", "250", "click", "1"});
        session().x().run({"xdotool", "mousemove", "--window", main, "134", "537", "click", "1"});
        return wait_until(
            [&] {
              auto toast = session().toast_window(program.pid());
              return toast && toast->mapped;
            },
            2s);
      },
      60s))
      << "no notice shown\n"
      << session().diagnostics();

  notice_drawn(program, "e2e-notice-hint");
  // The notice never takes the focus from the window the user works in.
  EXPECT_EQ(session().active_window(), std::stoul(main));
}

}  // namespace
