// The setup step and start-up on the in-memory desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "fixer/clock.h"
#include "fixer/fix.h"
#include "platform/log_sink.h"
#include "platform/shortcut_text.h"

#include "shell/run.h"
#include "shell/setup.h"
#include "shell_test_support.h"

namespace qado::shell {
namespace {

using namespace std::chrono_literals;

using testing::ShellTest;

// Runs setup_app through on_main, so it executes on the fake desktop's main thread, and returns
// its status.
class SetupTest : public ShellTest {
 protected:
  platform::Status setup(std::vector<std::string> args = {}) {
    return on_main([&] { return setup_app(app, args); });
  }
  // Maps each registered combination back to every listed text that parses to it, so registrations
  // appear in a fixed spelling. A combination matching none of the seven texts is left out, and
  // sorting makes the result independent of registration order.
  std::vector<std::string> registered_texts() {
    std::vector<std::string> texts;
    for (const auto& c : fake.registered_shortcuts()) {
      for (std::string_view t : {"Ctrl+Alt+K", "Ctrl+Alt+Z", "Ctrl+Alt+N", "Ctrl+Shift+Space",
                                 "Ctrl+Alt+Space", "Alt+Shift+K", "Ctrl+Alt+J"})
        if (fake.shortcuts().parse(t).value_or({}) == c) texts.emplace_back(t);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

TEST_F(SetupTest, FirstRunEnablesStartAtLogOnSavesAndShowsTheWindow) {
  ASSERT_TRUE(setup().ok());

  // A first run adds a start-at-log-on entry whose only argument is --minimized, and
  // first_run_done is set both in memory and in the saved file.
  EXPECT_EQ(fake.autostart_entry(), std::vector<std::string>{"--minimized"});
  EXPECT_TRUE(stored().first_run_done);
  const auto saved = settings::deserialize_settings(settings::testing::read_file(store.path));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->first_run_done);
  EXPECT_EQ(saved->shortcut, "Ctrl+Alt+K");

  // The tooltip names the double Shift press and the main shortcut.
  const auto tray = fake.tray_state();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->id, "main");
  EXPECT_EQ(tray->tooltip, "Qado · Shift ×2 or Ctrl+Alt+K");
  EXPECT_EQ(registered_texts(),
            (std::vector<std::string>{"Ctrl+Alt+K", "Ctrl+Alt+N", "Ctrl+Alt+Z"}));
  // Only three shortcuts register with the defaults, yet all five flags are true, so a flag is
  // cleared only by a failure and not by a shortcut left unset.
  EXPECT_EQ(app.SHORTCUT_FLAGS.get(), (ShortcutStatus{true, true, true, true, true}));

  // After setup both windows exist but only the main one is shown and focused; the toast window is
  // made hidden, ignores the cursor and sits at (-10000, -10000).
  const auto main = fake.web_window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  const auto toast = fake.web_window("toast");
  EXPECT_FALSE(toast->visible);
  EXPECT_TRUE(toast->ignore_cursor);
  EXPECT_EQ(toast->position, (platform::Point{-10000, -10000}));
  EXPECT_TRUE(app.HOOK_SENDER.is_set());
}

TEST_F(SetupTest, LaterRunLeavesStartAtLogOnAlone) {
  change([](auto& s) { s.first_run_done = true; });
  ASSERT_TRUE(setup().ok());
  // With first_run_done already stored, no start-at-log-on entry is written.
  EXPECT_FALSE(fake.autostart_entry());
}

// Only a start without a settings file is a first run: one whose file was damaged (and kept as
// settings.json.bad) is past it, so the setup step leaves start at log-on as the user left it.
TEST_F(SetupTest, OnlyAStartWithoutASettingsFileIsAFirstRun) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    bool first_run;
  };
  const Case cases[] = {
      {"no file", [](const auto&) {}, true},
      {"unparsable", [](const auto& p) { settings::testing::write_file(p, "{\"lang\":"); }, false},
      {"empty", [](const auto& p) { settings::testing::write_file(p, ""); }, false},
      {"cannot be opened",
       [](const auto& p) { std::filesystem::create_symlink("settings.json", p); }, false},
      {"readable, first run not done",
       [](const auto& p) { settings::testing::write_file(p, R"({"lang":"en"})"); }, true},
  };
  // Each case gets a fresh folder, makes its settings file, then loads it and passes it through
  // starting_record. Only a missing file, or a readable one without first_run_done, gives a first
  // run. Empty and unparsable files are past it, and so is a file that cannot be opened, here a
  // symlink that points to itself.
  for (const auto& c : cases) {
    const auto folder = dir / "case";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    c.make(folder / "settings.json");
    const settings::Settings record =
        starting_record(settings::load_settings_file(folder / "settings.json"));
    EXPECT_EQ(record.first_run_done, !c.first_run) << c.what;
  }
}

TEST_F(SetupTest, FailedStartAtLogOnIsNotTriedAgain) {
  fake.set_autostart_failure("refused");
  ASSERT_TRUE(setup().ok());
  // The start-at-log-on failure does not fail setup, and first_run_done is still saved, so the
  // next start does not try again.
  EXPECT_TRUE(stored().first_run_done);
}

TEST_F(SetupTest, MinimizedKeepsTheWindowHidden) {
  ASSERT_TRUE(setup({"--minimized"}).ok());
  EXPECT_FALSE(fake.web_window("main")->visible);
  EXPECT_TRUE(fake.tray_state());
}

TEST_F(SetupTest, OnlyTheWholeArgumentCountsAsMinimized) {
  ASSERT_TRUE(setup({"--minimized=1", "-minimized"}).ok());
  // Only the exact argument --minimized counts: "--minimized=1" and "-minimized" leave the window
  // shown.
  EXPECT_TRUE(fake.web_window("main")->visible);
}

TEST_F(SetupTest, TrayFailureFailsTheSetup) {
  fake.set_tray_failure("no tray host");
  const auto status = setup();
  ASSERT_FALSE(status.ok());
  // A tray failure fails the whole setup, and its message comes back unchanged as the error.
  EXPECT_EQ(status.error(), "no tray host");
}

// One row of the main-shortcut fallback table: the stored main shortcut, the texts another program
// holds before setup, the main shortcut expected in the settings afterwards, and whether the smart
// flag ends true.
struct FallbackCase {
  const char* name;
  std::string stored_shortcut;
  std::vector<std::string> held;
  std::string expected_shortcut;  // stored afterwards
  bool expected_smart;
};

class FallbackTest : public SetupTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, MainShortcutHeldElsewhere) {
  const FallbackCase& c = GetParam();
  change([&](auto& s) {
    s.shortcut = c.stored_shortcut;
    s.lang = "en";
  });
  // The combinations are held before setup, so the first registration attempt already meets the
  // conflict.
  for (const auto& text : c.held) ASSERT_TRUE(fake.hold_by_other(text));
  ASSERT_TRUE(setup().ok());

  EXPECT_EQ(stored().shortcut, c.expected_shortcut);
  EXPECT_EQ(app.SHORTCUT_FLAGS.get().smart, c.expected_smart);
  const auto registered = registered_texts();
  // When the fallback succeeds, the new shortcut is registered once; when it fails, the stored
  // text is kept but is not registered.
  EXPECT_EQ(std::count(registered.begin(), registered.end(), c.expected_shortcut),
            c.expected_smart ? 1 : 0);
  // The undo shortcut registers whatever happens to the main one.
  EXPECT_NE(std::find(registered.begin(), registered.end(), "Ctrl+Alt+Z"), registered.end());
  if (!c.expected_smart) {
    // A failed fallback leaves the tooltip naming the stored shortcut as taken.
    EXPECT_EQ(fake.tray_state()->tooltip,
              "Qado · " + c.stored_shortcut + " is taken by another app");
  }
}

// The candidates are tried in the order Ctrl+Alt+K, Ctrl+Shift+Space, Ctrl+Alt+Space, Alt+Shift+K.
// The stored text is skipped and held ones are passed over. When all four are held, the stored
// shortcut stays and smart is false. A held Ctrl+Alt+J falls back to the first candidate,
// Ctrl+Alt+K.
INSTANTIATE_TEST_SUITE_P(
    Candidates, FallbackTest,
    ::testing::Values(
        FallbackCase{"CurrentTextSkipped", "Ctrl+Alt+K", {"Ctrl+Alt+K"}, "Ctrl+Shift+Space", true},
        FallbackCase{"OtherStoredShortcutTriesTheFirstCandidate",
                     "Ctrl+Alt+J",
                     {"Ctrl+Alt+J"},
                     "Ctrl+Alt+K",
                     true},
        FallbackCase{"HeldCandidatesPassedOver",
                     "Ctrl+Alt+K",
                     {"Ctrl+Alt+K", "Ctrl+Shift+Space", "Ctrl+Alt+Space"},
                     "Alt+Shift+K",
                     true},
        FallbackCase{"EveryCandidateHeld",
                     "Ctrl+Alt+K",
                     {"Ctrl+Alt+K", "Ctrl+Shift+Space", "Ctrl+Alt+Space", "Alt+Shift+K"},
                     "Ctrl+Alt+K",
                     false}),
    [](const auto& info) { return info.param.name; });

TEST_F(SetupTest, FallbackIsAnnouncedAfterTheDelay) {
  change([](auto& s) { s.lang = "en"; });
  ASSERT_TRUE(fake.hold_by_other("Ctrl+Alt+K"));
  ASSERT_TRUE(setup().ok());

  advance(0ms);  // what is due at once (the first full-screen check) has run
  // Three timers remain, due in 1000ms, 1500ms and 45000ms, and no toast is out yet. After 1500ms
  // more exactly one toast has been sent, so the announcement waits 1500ms.
  EXPECT_EQ(pending(), (std::vector<std::chrono::milliseconds>{1000ms, 1500ms, 45000ms}));
  EXPECT_TRUE(events(app::EVENT_TOAST).empty());
  advance(1500ms);

  const auto toasts = events(app::EVENT_TOAST);
  ASSERT_EQ(toasts.size(), 1u);
  // The toast is compact JSON with the English title and detail, the dark theme and a display time
  // of 2100ms; before, after, fix and ignore are empty for this kind of notice.
  EXPECT_EQ(
      toasts[0],
      R"({"kind":"info","title":"Shortcut changed","detail":"Ctrl+Alt+K is used by another app. Now: Ctrl+Shift+Space","before":"","after":"","lang":"en","theme":"dark","ms":2100,"fix":"","ignore":""})");
}

// With the language left unset, the title and detail are in Arabic, and both shortcut texts appear
// in them unchanged.
TEST_F(SetupTest, FallbackAnnouncementInArabic) {
  ASSERT_TRUE(fake.hold_by_other("Ctrl+Alt+K"));
  ASSERT_TRUE(setup().ok());
  advance(1500ms);
  const auto toasts = events(app::EVENT_TOAST);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_NE(toasts[0].find(R"("title":"تغيّر الاختصار")"), std::string::npos);
  EXPECT_NE(toasts[0].find("Ctrl+Alt+K مستخدم في برنامج ثاني. الجديد: Ctrl+Shift+Space"),
            std::string::npos);
}

TEST_F(SetupTest, FallbackWithNoticesOffChangesTheShortcutSilently) {
  change([](auto& s) { s.show_toast = false; });
  ASSERT_TRUE(fake.hold_by_other("Ctrl+Alt+K"));
  ASSERT_TRUE(setup().ok());
  // With notices off, the fallback still changes and stores the shortcut; only the toast is
  // skipped.
  EXPECT_EQ(stored().shortcut, "Ctrl+Shift+Space");
  advance(1500ms);
  EXPECT_TRUE(events(app::EVENT_TOAST).empty());
}

class NoFallbackTest : public SetupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoFallbackTest, WhenOffOrPaused) {
  const bool paused = GetParam();
  change([&](auto& s) {
    // The parameter sets both fields. false gives enabled off with no pause; true gives enabled on
    // with a pause ending 600 seconds from now.
    s.enabled = paused;
    s.paused_until = paused ? settings::now_secs() + 600 : 0;
  });
  ASSERT_TRUE(fake.hold_by_other("Ctrl+Alt+K"));
  ASSERT_TRUE(setup().ok());
  // In both states nothing registers, so the held main shortcut is never met and is kept, and
  // every flag stays true because nothing failed.
  EXPECT_EQ(stored().shortcut, "Ctrl+Alt+K");
  EXPECT_EQ(app.SHORTCUT_FLAGS.get(), (ShortcutStatus{true, true, true, true, true}));
  EXPECT_TRUE(fake.registered_shortcuts().empty());
}

INSTANTIATE_TEST_SUITE_P(OffOrPaused, NoFallbackTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Paused" : "Off"; });

TEST_F(SetupTest, EmptyMainShortcutTriesNoFallback) {
  change([](auto& s) { s.shortcut.clear(); });
  ASSERT_TRUE(setup().ok());
  EXPECT_EQ(stored().shortcut, "");
  // An empty main shortcut stays empty and counts as not failed, so no fallback is tried.
  EXPECT_TRUE(app.SHORTCUT_FLAGS.get().smart);
}

TEST_F(SetupTest, RunningPauseIsRearmed) {
  change([](auto& s) { s.paused_until = settings::now_secs() + 600; });
  ASSERT_TRUE(setup().ok());
  advance(0ms);
  const auto left = pending();  // the full-screen poll, the update check, the pause's end
  ASSERT_EQ(left.size(), 3u);
  // The third timer is the end of the pause set 600 seconds after now_secs; the 601s bound allows
  // now_secs to move on by one second before setup reads it.
  EXPECT_GE(left[2], 600s);
  EXPECT_LE(left[2], 601s);
}

TEST_F(SetupTest, SecondInstanceAndCloseOfTheSettingsWindow) {
  ASSERT_TRUE(setup({"--minimized"}).ok());
  // A second instance shows the main window even though it passes --minimized.
  on_main([&] { on_second_instance(app, {"--minimized"}, "/"); });
  EXPECT_TRUE(fake.web_window("main")->visible);

  // A close event for "main" is handled, returning true, and hides the window; events for "toast"
  // or the differently cased "Main" are not handled.
  EXPECT_TRUE(on_main([&] { return on_main_window_event(app, "main"); }));
  EXPECT_FALSE(fake.web_window("main")->visible);
  EXPECT_FALSE(on_main([&] { return on_main_window_event(app, "toast"); }));
  EXPECT_FALSE(on_main([&] { return on_main_window_event(app, "Main"); }));
}

// The whole start-up with the program's own configuration.
class RunTest : public ShellTest {
 protected:
  // APPDATA points at the test folder, so the program's settings land under it, as settings_file
  // shows; TearDown removes the variable before the base cleans up.
  void SetUp() override {
    create_windows = false;
    ShellTest::SetUp();
    ::setenv("APPDATA", dir.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("APPDATA");
    ShellTest::TearDown();
  }
  std::filesystem::path settings_file() const { return dir / "com.velmor.qado" / "settings.json"; }
};

TEST_F(RunTest, StartsWithDefaultsOverAnUnreadableFileKeepsStartAtLogOnAndQuitsFromTheTray) {
  std::filesystem::create_directories(settings_file().parent_path());
  settings::testing::write_file(settings_file(), "{not json");
  int code = -1;
  // run blocks until the program quits, so it runs on its own thread. The loop polls each
  // millisecond, up to 10,000 times, for the app loop and the tray before the queued main-thread
  // work is drained.
  std::thread program([&] { code = run(fake, {}); });
  for (int i = 0; i < 10'000 && !(fake.application_running() && fake.tray_state()); ++i)
    std::this_thread::sleep_for(1ms);
  fake.drain_main_thread();
  // If start-up never finishes, the fake app is quit with code 1 so the thread can still be
  // joined.
  if (!fake.tray_state()) {
    ADD_FAILURE() << "the program did not start";
    fake.application().quit(1);
    program.join();
    return;
  }

  // A damaged file does not make a first start: start at log-on, which the user had turned off,
  // stays off, and nothing is saved over the file, which is also kept aside.
  EXPECT_FALSE(fake.autostart_entry());
  EXPECT_EQ(settings::testing::read_file(settings_file()), "{not json");
  EXPECT_EQ(settings::testing::read_file(settings::damaged_copy_path(settings_file())),
            "{not json");
  EXPECT_TRUE(fake.web_window("main")->visible);
  EXPECT_TRUE(fake.serve("/index.html"));

  // A close request for the main window is refused and only hides it; a second instance then shows
  // it again.
  EXPECT_FALSE(fake.request_close("main"));
  EXPECT_FALSE(fake.web_window("main")->visible);
  fake.launch_second_instance({"--minimized"}, "/");
  EXPECT_TRUE(fake.web_window("main")->visible);

  // Quit from the tray menu ends run, which returns 0.
  fake.click_tray_item("quit");
  program.join();
  EXPECT_EQ(code, 0);
}

// Whatever runs when the program is asked to quit, `run` returns 0 only once every thread the
// program started has ended, so nothing of the desktop is used after it.
TEST_F(RunTest, QuitEndsEveryThreadTheProgramStarted) {
  // Each case puts the program in a different busy state before quit: nothing extra, a toast
  // waiting to hide, a pause timer, or a fix stopped inside a sleep.
  enum class Running { Idle, Notice, Pause, Fix };
  struct Case {
    const char* name;
    Running running;
  };
  const auto main_shortcut = platform::parse_shortcut_text("Ctrl+Alt+K");
  ASSERT_TRUE(main_shortcut);
  for (const Case& c :
       {Case{"idle, the update check waiting", Running::Idle},
        Case{"a notice showing", Running::Notice}, Case{"a pause running", Running::Pause},
        Case{"a fix running", Running::Fix}}) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Each case starts without a settings folder and with a fresh fake, and records the live
    // thread count so the end can compare against it.
    std::filesystem::remove_all(settings_file().parent_path(), ignored);
    fake::FakeDesktop desktop;
    const std::size_t threads_before = app::threads_alive();

    // The fix's waits block until the program has left its main loop.
    std::mutex mutex;
    std::condition_variable changed;
    bool in_fix = false, release_fix = false;
    if (c.running == Running::Fix) {
      fixer::FixClock blocking;
      // The fix's sleep sets in_fix, wakes the test, and then blocks until release_fix, so the fix
      // stays on its thread while quit happens.
      blocking.sleep = [&](std::chrono::milliseconds) {
        std::unique_lock lock(mutex);
        in_fix = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release_fix; });
      };
      fixer::set_clock_for_tests(std::move(blocking));
    }
    int code = -1;
    std::thread program([&] { code = run(desktop, {"--minimized"}); });
    // Polls once per millisecond for up to 60,000 tries, then returns one last check, so a timeout
    // shows as false.
    const auto wait_until = [](const std::function<bool()>& condition) {
      for (int i = 0; i < 60'000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
      return condition();
    };
    // The tray is made before the shortcuts are registered: started once the main one is.
    const bool started = wait_until([&] {
      const auto registered = desktop.registered_shortcuts();
      return desktop.application_running() && desktop.tray_state() &&
             std::find(registered.begin(), registered.end(), *main_shortcut) != registered.end();
    });
    EXPECT_TRUE(started);
    if (started) {
      switch (c.running) {
        case Running::Idle:
          break;
        case Running::Notice: {
          // Nothing is selected: the fix ends with a notice, whose hide timer is pending.
          EXPECT_TRUE(desktop.press("Ctrl+Alt+K"));
          EXPECT_TRUE(wait_until([&] {
            const auto toast = desktop.web_window("toast");
            return toast && toast->visible;
          }));
          break;
        }
        case Running::Pause:
          // Starts a pause from the tray menu, which leaves its end timer pending at quit.
          desktop.click_tray_item("pause60");
          break;
        case Running::Fix: {
          EXPECT_TRUE(desktop.press("Ctrl+Alt+K"));
          std::unique_lock lock(mutex);
          // Waits until the fix is inside its blocked sleep, so quit meets a running fix.
          EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return in_fix; }));
          break;
        }
      }
    }
    desktop.click_tray_item("quit");
    // The fix is released only after the main loop has ended, so run must still wait for the fix's
    // thread after leaving the loop, or the join below would see a live thread.
    if (c.running == Running::Fix) {
      wait_until([&] { return !desktop.application_running(); });
      {
        std::lock_guard lock(mutex);
        release_fix = true;
      }
      changed.notify_all();
    }
    program.join();
    fixer::set_clock_for_tests({});
    EXPECT_EQ(code, 0);
    // Equal counts show that every thread the program started had ended by the time run returned.
    EXPECT_EQ(app::threads_alive(), threads_before);
  }
}

TEST_F(RunTest, FailedStartReportsTheError) {
  fake.set_tray_failure("no tray host");
  ::testing::internal::CaptureStderr();
  const int code = run(fake, {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "error while running Qado: no tray host\n");
  // A tray failure makes run print one error line to stderr and return 1, and the settings folder
  // has still been made.
  EXPECT_TRUE(std::filesystem::is_directory(settings_file().parent_path()));
}

// The platform layer logs names other programs give (a clipboard form's, a window's); through the
// program's sink each message is one line of the log, whatever the name holds.
TEST_F(RunTest, ThePlatformsMessagesReachTheLogOneLineEach) {
  // The failed run has installed the program's log sink; removing the log leaves only the two
  // messages below in it.
  fake.set_tray_failure("no tray host");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run(fake, {}), 1);
  (void)::testing::internal::GetCapturedStderr();
  std::filesystem::remove(dir / "qado.log");
  platform::log_platform(
      "clipboard: the snapshot left out forms its owner did not give in time: "
      "text/x-form\r\n00:00:00.000 installing update 99.0.0 (forged)");
  platform::log_platform("clipboard: answering \"x\x1b[2K\x85\" to window 7 failed (X error 3)");
  const std::string text = settings::testing::read_file(dir / "qado.log");
  // A CR LF inside a message is written as the text \r\n and control bytes as \x escapes, so each
  // call adds exactly one line.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  const auto second = text.find('\n') + 1;
  // Offset 12 skips the time stamp at the start of each line: a stamp such as 00:00:00.000 is 12
  // characters.
  EXPECT_EQ(text.substr(12, second - 12),
            " clipboard: the snapshot left out forms its owner did not give in time: "
            "text/x-form\\r\\n00:00:00.000 installing update 99.0.0 (forged)\n");
  EXPECT_EQ(text.substr(second + 12),
            " clipboard: answering \"x\\x1b[2K\\x85\" to window 7 failed (X error 3)\n");
  // Clears the sink so later tests do not write into this folder's log.
  platform::set_log_sink({});
}

TEST_F(RunTest, TheDisplaysServicesOpenAfterTheWindowsAndTheirFailureEndsTheStart) {
  fake.set_display_failure("no keyboard extension");
  ::testing::internal::CaptureStderr();
  const int code = run(fake, {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "error while running Qado: no keyboard extension\n");
  const auto calls = fake.calls();
  // The fake records each desktop call by name; at returns the index of the first call that starts
  // with a prefix, or the list's size when no call does.
  const auto at = [&](std::string_view prefix) {
    return std::find_if(calls.begin(), calls.end(),
                        [&](const std::string& c) { return c.starts_with(prefix); }) -
           calls.begin();
  };
  ASSERT_LT(at("platform.open_display_services"), std::ssize(calls));
  // The display services were opened, and only after the web windows had been created.
  EXPECT_LT(at("web.create"), at("platform.open_display_services"));
  // Nothing of the display was started, so nothing of it is stopped or handed over.
  EXPECT_EQ(at("tray."), std::ssize(calls));
  EXPECT_EQ(at("watch.start"), std::ssize(calls));
  EXPECT_EQ(at("clipboard.hand_over"), std::ssize(calls));
}

}  // namespace
}  // namespace qado::shell
