// Windows of other applications, layouts, full-screen state and monitors, against xterm under
// openbox on a private display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"

// After gtest: Xlib's macros would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

[[maybe_unused]] const auto* const test_display = qado::testing::use_display();

using namespace std::chrono_literals;
using qado::platform::Desktop;
using qado::platform::KeyboardLayout;
using qado::platform::LANG_ARABIC;
using qado::platform::LANG_ENGLISH;
using qado::platform::NO_WINDOW;
using qado::testing::wait_until;
using qado::testing::XvfbSession;

// A copy of xterm under another name, in a folder of its own that goes with it.
class XtermCopy {
 public:
  explicit XtermCopy(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / ("qado-exe-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / name).string();
    std::filesystem::copy_file("/usr/bin/xterm", path_,
                               std::filesystem::copy_options::overwrite_existing);
  }
  ~XtermCopy() { std::filesystem::remove_all(dir_); }
  XtermCopy(const XtermCopy&) = delete;
  XtermCopy& operator=(const XtermCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = &qado::testing::display();
    session_->spawn({"xterm", "-T", "desk-one"});
    session_->spawn({"xterm", "-T", "desk-two"});
    auto one = session_->wait_for_window("^desk-one$");
    auto two = session_->wait_for_window("^desk-two$");
    ASSERT_TRUE(one && two);
    one_ = *one;
    two_ = *two;
    std::string error;
    desktop_ = qado::platform::x11::make_desktop(&error);
    ASSERT_NE(desktop_, nullptr) << error;
  }
  static void TearDownTestSuite() { desktop_.reset(); }

  // Asked again until it holds: on a loaded machine a window just mapped may not yet be one the
  // window manager activates, and a refused request is not retried by anyone else.
  void activate(unsigned long w) {
    ASSERT_TRUE(wait_until([&] {
      session_->run({"xdotool", "windowactivate", "--sync", std::to_string(w)});
      return wait_until([&] { return desktop_->foreground_window() == w; },
                        std::chrono::seconds(2));
    }));
  }

  static inline XvfbSession* session_ = nullptr;
  static inline std::unique_ptr<Desktop> desktop_;
  static inline unsigned long one_ = 0, two_ = 0;
};

TEST_F(DesktopTest, ForegroundWindowFollowsActivationAndNamesItsProcess) {
  activate(one_);
  activate(two_);
  EXPECT_EQ(desktop_->window_process_name(two_), "xterm");
  EXPECT_EQ(desktop_->window_process_name(NO_WINDOW), std::nullopt);
  EXPECT_EQ(desktop_->window_process_name(0x7ffffff0), std::nullopt);  // no such window
}

// The watcher asks for the window in front at every key it takes from the input watch: once the
// watch has read a change of the active window, the answer is the new window, and once the watch
// has stopped the desktop follows the changes by itself again.
TEST_F(DesktopTest, TheWindowInFrontIsTheOneTheInputWatchLastSawActivated) {
  std::string error;
  auto services = qado::platform::x11::make_input(&error);
  ASSERT_TRUE(services.watch) << error;
  std::mutex mutex;
  std::vector<std::pair<unsigned long, unsigned long>> seen;  // reported, then the desktop's answer
  auto started = services.watch->start([&](const qado::platform::InputEvent& e) {
    if (e.kind != qado::platform::InputEvent::Kind::Foreground) return;
    const unsigned long answer = desktop_->foreground_window();
    std::lock_guard lock(mutex);
    seen.emplace_back(e.window, answer);
  });
  ASSERT_TRUE(started.ok() && started->foreground.ok());
  const auto last_seen = [&] {
    std::lock_guard lock(mutex);
    return seen.empty() ? 0ul : seen.back().first;
  };
  for (unsigned long w : {one_, two_, one_, two_}) {
    activate(w);
    ASSERT_TRUE(wait_until([&] { return last_seen() == w; }));
  }
  {
    std::lock_guard lock(mutex);
    for (const auto& [reported, answer] : seen) EXPECT_EQ(answer, reported);
  }
  services.watch->stop();
  activate(one_);  // waits for the desktop to answer the new window
  activate(two_);
}

TEST_F(DesktopTest, ProcessNameIsLowerCasedBeyondAscii) {
  // Upper-case letters outside ASCII.
  const XtermCopy exe("ÉDITΣUR");
  const pid_t pid = session_->spawn({exe.path(), "-T", "desk-unicode"});
  auto window = session_->wait_for_window("^desk-unicode$");
  ASSERT_TRUE(window);
  EXPECT_EQ(desktop_->window_process_name(*window), "éditσur");
  session_->stop(pid);
}

// Told by process id: a child's own window is its own to it, not to this process, though both run
// the same executable.
TEST_F(DesktopTest, OwnWindowsAreToldByProcess) {
#if defined(__SANITIZE_THREAD__)
  // The child shows a web view: WebKit starts threads in a child forked from threads, which the
  // sanitizer does not run.
  GTEST_SKIP() << "web views are not run under ThreadSanitizer";
#endif
  namespace platform = qado::platform;
  namespace x11 = qado::platform::x11;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    if (!x11::init_toolkit()) _exit(2);
    auto main_thread = x11::make_main_thread();
    auto launcher = x11::make_launcher();
    auto windows = x11::make_web_windows(*main_thread, *launcher);
    auto desktop = x11::make_desktop();
    platform::WebHandlers handlers;
    handlers.scheme = [](std::string_view) { return platform::SchemeResponse{}; };
    handlers.command = [](const platform::PageCall&, platform::PageReply reply) {
      reply(true, "null");
    };
    handlers.close_requested = [](std::string_view) { return false; };
    platform::WebWindowOptions own;
    own.label = "own";
    own.page = "index.html";
    own.title = "desk-own";
    own.size = {200, 100};
    if (!windows->create({own}, handlers, std::nullopt) || !windows->show("own")) _exit(3);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    platform::WindowId found = NO_WINDOW;
    while (found == NO_WINDOW && std::chrono::steady_clock::now() < deadline) {
      x11::run_pending_events();
      for (auto w : desktop->visible_titled_windows())
        if (desktop->is_own_window(w)) found = w;
      std::this_thread::sleep_for(10ms);
    }
    if (found == NO_WINDOW) _exit(4);
    if (desktop->is_own_window(one_) || desktop->is_own_window(NO_WINDOW)) _exit(5);
    (void)!write(pipe_fds[1], &found, sizeof(found));
    close(pipe_fds[1]);
    while (true) {  // keeps the window until the parent ends it
      x11::run_pending_events();
      std::this_thread::sleep_for(10ms);
    }
  }
  close(pipe_fds[1]);
  platform::WindowId theirs = NO_WINDOW;
  bool got = read(pipe_fds[0], &theirs, sizeof(theirs)) == sizeof(theirs);
  close(pipe_fds[0]);
  if (got) {
    EXPECT_FALSE(desktop_->is_own_window(theirs));
    EXPECT_EQ(desktop_->window_process_name(theirs),
              std::filesystem::read_symlink("/proc/self/exe").filename().string());
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(got) << "the child ended with " << WEXITSTATUS(status);
}

TEST_F(DesktopTest, ListsVisibleTitledWindows) {
  auto windows = desktop_->visible_titled_windows();
  EXPECT_NE(std::find(windows.begin(), windows.end(), one_), windows.end());
  EXPECT_NE(std::find(windows.begin(), windows.end(), two_), windows.end());
  for (auto w : windows) EXPECT_TRUE(desktop_->window_process_name(w).has_value());
}

TEST_F(DesktopTest, LayoutGroupsSwitchAndTheWindowLanguageFollows) {
  ASSERT_EQ(session_->run({"setxkbmap", "-layout", "us,ara"}).exit_code, 0);
  std::vector<KeyboardLayout> expected = {{0, LANG_ENGLISH, "us"}, {1, LANG_ARABIC, "ara"}};
  EXPECT_EQ(desktop_->installed_layouts(), expected);
  activate(one_);
  desktop_->request_layout(one_, 1);
  EXPECT_TRUE(wait_until([&] { return desktop_->window_layout_language(one_) == LANG_ARABIC; }));
  desktop_->request_layout(one_, 0);
  EXPECT_TRUE(wait_until([&] { return desktop_->window_layout_language(one_) == LANG_ENGLISH; }));
}

// The language is the layout's own: a country's code does not say it ("ca" is French).
TEST_F(DesktopTest, LayoutsLanguagesFollowTheLayoutNotTheCountry) {
  struct Case {
    std::vector<std::string> setxkbmap;
    std::vector<int> languages;
  };
  const Case cases[] = {
      {{"-layout", "us,ca,ara,gb"}, {LANG_ENGLISH, 0, LANG_ARABIC, LANG_ENGLISH}},
      {{"-layout", "ca,ara", "-variant", "eng,"}, {LANG_ENGLISH, LANG_ARABIC}},
      {{"-layout", "ma,fr"}, {LANG_ARABIC, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = {"setxkbmap"};
    command.insert(command.end(), c.setxkbmap.begin(), c.setxkbmap.end());
    ASSERT_EQ(session_->run(command).exit_code, 0);
    std::vector<int> languages;
    for (const auto& layout : desktop_->installed_layouts()) languages.push_back(layout.language);
    EXPECT_EQ(languages, c.languages) << c.setxkbmap[1];
  }
  session_->run({"setxkbmap", "-layout", "us"});
}

TEST_F(DesktopTest, FullScreenWindowInFrontIsSeen) {
  activate(one_);
  EXPECT_EQ(desktop_->fullscreen_in_front(), false);
  session_->run({"wmctrl", "-i", "-r", std::to_string(one_), "-b", "add,fullscreen"});
  EXPECT_TRUE(wait_until([&] { return desktop_->fullscreen_in_front() == true; }));
  session_->run({"wmctrl", "-i", "-r", std::to_string(one_), "-b", "remove,fullscreen"});
  EXPECT_TRUE(wait_until([&] { return desktop_->fullscreen_in_front() == false; }));
}

// A borderless window (its _NET_WM_PID says which process it stands for), so that maximised it
// covers the whole monitor. It belongs to a client in a child process, as another application's
// would, unless made by this process.
class PlainWindow {
 public:
  enum class Maker { Child, ThisProcess };
  PlainWindow(const char* title, unsigned long pid, bool desktop_type = false,
              Maker maker = Maker::Child) {
    int fds[2] = {-1, -1};
    if (maker == Maker::Child && pipe(fds) == 0) {
      child_ = fork();
      if (child_ == 0) {
        // Ends with the test, even one that crashed, so that nothing waits on its output.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        Display* d = XOpenDisplay(nullptr);
        if (!d) _exit(2);
        const Window w = create(d, title, pid, desktop_type);
        [[maybe_unused]] auto n = write(fds[1], &w, sizeof w);
        while (true) pause();
      }
      close(fds[1]);
      if (read(fds[0], &window_, sizeof window_) != sizeof window_) window_ = 0;
      close(fds[0]);
      return;
    }
    display_ = XOpenDisplay(nullptr);
    window_ = create(display_, title, pid, desktop_type);
  }
  ~PlainWindow() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (display_) {
      XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
    }
    if (control_) XCloseDisplay(control_);
  }
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;
  unsigned long id() const { return window_; }
  // As a client asks it; the window manager then places the window. A window made in the child
  // is asked for over a connection of this process.
  void place(int x, int y, unsigned width, unsigned height) {
    Display* d = display_;
    if (!d) {
      if (!control_) control_ = XOpenDisplay(nullptr);
      d = control_;
    }
    ASSERT_NE(d, nullptr);
    XMoveResizeWindow(d, window_, x, y, width, height);
    XSync(d, False);
  }

 private:
  static Window create(Display* d, const char* title, unsigned long pid, bool desktop_type) {
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 400, 300, 0, 0, 0);
    XStoreName(d, window, title);
    const long hints[5] = {2, 0, 0, 0, 0};  // decorations: none
    const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, window, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
    const long pid_value = static_cast<long>(pid);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid_value), 1);
    if (desktop_type) {
      const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
      XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    }
    XMapWindow(d, window);
    XSync(d, False);
    return window;
  }

  Display* display_ = nullptr;
  Display* control_ = nullptr;
  pid_t child_ = -1;
  Window window_ = 0;
};

// A window may claim any process in _NET_WM_PID; the server knows which client made it.
TEST_F(DesktopTest, TheProcessOfAWindowIsTheServersWordNotTheWindows) {
  PlainWindow liar("desk-liar", 1);
  ASSERT_TRUE(session_->wait_for_window("^desk-liar$"));
  // The child runs this test's executable.
  const auto own = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(desktop_->window_process_name(liar.id()), own);
  EXPECT_FALSE(desktop_->is_own_window(liar.id()));
}

// Every terminal emulator Debian packages (each package's executable or window class, as the
// window manager sees it), and the better known ones it does not.
TEST_F(DesktopTest, EveryKnownTerminalIsATerminalByItsWindowClass) {
  PlainWindow window("desk-classes", 1);
  ASSERT_TRUE(session_->wait_for_window("^desk-classes$"));
  const char* const terminals[] = {"alacritty",
                                   "cool-retro-term",
                                   "deepin-terminal",
                                   "Eterm",
                                   "foot",
                                   "footclient",
                                   "kgx",
                                   "org.gnome.Console",
                                   "gnome-terminal-server",
                                   "kitty",
                                   "konsole",
                                   "lxterminal",
                                   "mate-terminal",
                                   "mlterm",
                                   "pterm",
                                   "qterminal",
                                   "URxvt",
                                   "sakura",
                                   "stterm",
                                   "st-256color",
                                   "terminator",
                                   "terminology",
                                   "termit",
                                   "tilix",
                                   "xfce4-terminal",
                                   "xiterm",
                                   "XTerm",
                                   "yakuake",
                                   "zutty",
                                   "roxterm",
                                   "guake",
                                   "tilda",
                                   "Ptyxis",
                                   "org.gnome.Ptyxis",
                                   "ghostty",
                                   "com.mitchellh.ghostty",
                                   "wezterm-gui",
                                   "xgterm"};
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  for (const char* name : terminals) {
    XClassHint hint{const_cast<char*>("desk"), const_cast<char*>(name)};
    XSetClassHint(d, window.id(), &hint);
    XSync(d, False);
    EXPECT_TRUE(desktop_->is_terminal_window(window.id())) << name;
  }
  XClassHint editor{const_cast<char*>("mousepad"), const_cast<char*>("Mousepad")};
  XSetClassHint(d, window.id(), &editor);
  XSync(d, False);
  EXPECT_FALSE(desktop_->is_terminal_window(window.id()));
  XCloseDisplay(d);
}

// An emulator under a name no table knows is still told by the pseudo-terminal its process holds
// with a program running on it; a window whose process holds none is not a terminal.
TEST_F(DesktopTest, AnUnknownTerminalIsToldByThePseudoTerminalItRuns) {
  {
    const XtermCopy exe("newterm");
    const pid_t pid = session_->spawn(
        {exe.path(), "-name", "newterm", "-class", "NewTerm", "-T", "desk-newterm"});
    auto window = session_->wait_for_window("^desk-newterm$");
    ASSERT_TRUE(window);
    EXPECT_TRUE(wait_until([&] { return desktop_->is_terminal_window(*window); }));
    session_->stop(pid);
  }

  PlainWindow plain("desk-no-pty", 1);
  ASSERT_TRUE(session_->wait_for_window("^desk-no-pty$"));
  EXPECT_FALSE(desktop_->is_terminal_window(plain.id()));
}

TEST_F(DesktopTest, FullScreenIsTheStateNotAMaximisedWindow) {
  PlainWindow plain("desk-plain", 1);
  ASSERT_TRUE(session_->wait_for_window("^desk-plain$"));
  activate(plain.id());
  const std::string id = std::to_string(plain.id());
  session_->run({"wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"});
  ASSERT_TRUE(wait_until([&] {
    const auto m = desktop_->monitor_of_window(plain.id());
    return m && m->bounds == (qado::platform::Rect{0, 0, 1280, 800});
  }));
  // Maximised on a monitor without panels it covers the monitor, and still is not full screen.
  EXPECT_FALSE(wait_until([&] { return desktop_->fullscreen_in_front() != false; }, 300ms));
  session_->run({"wmctrl", "-i", "-r", id, "-b", "add,fullscreen"});
  EXPECT_TRUE(wait_until([&] { return desktop_->fullscreen_in_front() == true; }));
}

// The check keeps what it read of the window in front: a change of that window, of its place or
// of which window is in front must still be seen.
TEST_F(DesktopTest, FullScreenFollowsTheWindowInFrontAndItsPlace) {
  PlainWindow plain("desk-cover", 1);
  ASSERT_TRUE(session_->wait_for_window("^desk-cover$"));
  activate(plain.id());
  EXPECT_EQ(desktop_->fullscreen_in_front(), false);
  // Without any full-screen state, by covering the monitor.
  plain.place(0, 0, 1280, 800);
  EXPECT_TRUE(wait_until([&] { return desktop_->fullscreen_in_front() == true; }));
  activate(one_);
  EXPECT_TRUE(wait_until([&] { return desktop_->fullscreen_in_front() == false; }));
  activate(plain.id());
  EXPECT_TRUE(wait_until([&] { return desktop_->fullscreen_in_front() == true; }));
  plain.place(100, 100, 400, 300);
  EXPECT_TRUE(wait_until([&] { return desktop_->fullscreen_in_front() == false; }));
  // By its state, while another window is in front and after it comes back.
  activate(one_);
  session_->run({"wmctrl", "-i", "-r", std::to_string(plain.id()), "-b", "add,fullscreen"});
  activate(plain.id());
  EXPECT_TRUE(wait_until([&] { return desktop_->fullscreen_in_front() == true; }));
}

TEST_F(DesktopTest, NeverTheDesktopNorTheProgramsOwnWindow) {
  struct Case {
    const char* title;
    unsigned long pid;
    bool desktop_type;
  };
  const Case cases[] = {{"desk-own", static_cast<unsigned long>(getpid()), false},
                        {"desk-background", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PlainWindow window(c.title, c.pid, c.desktop_type,
                       c.pid == static_cast<unsigned long>(getpid())
                           ? PlainWindow::Maker::ThisProcess
                           : PlainWindow::Maker::Child);
    ASSERT_TRUE(session_->wait_for_window(std::string("^") + c.title + "$"));
    session_->run({"wmctrl", "-i", "-r", std::to_string(window.id()), "-b", "add,fullscreen"});
    session_->run({"xdotool", "windowactivate", "--sync", std::to_string(window.id())});
    if (!wait_until([&] { return desktop_->foreground_window() == window.id(); }))
      continue;  // the window manager keeps the focus off it: nothing to judge
    EXPECT_FALSE(wait_until([&] { return desktop_->fullscreen_in_front() != false; }, 300ms));
  }
}

TEST_F(DesktopTest, MonitorOfAWindowAndOfNoWindowIsTheScreen) {
  for (auto w : {NO_WINDOW, one_}) {
    auto monitor = desktop_->monitor_of_window(w);
    ASSERT_TRUE(monitor.has_value());
    EXPECT_EQ(monitor->bounds, (qado::platform::Rect{0, 0, 1280, 800}));
    const auto& a = monitor->work_area;
    EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= 1280 && a.bottom <= 800 &&
                a.left < a.right && a.top < a.bottom);
  }
}

}  // namespace
