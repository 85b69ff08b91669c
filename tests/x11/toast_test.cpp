// The notice window as the program uses it, on a wide Xvfb screen split into two monitors under
// openbox: work areas from the docks' struts, the real notice page in the real web view placed at
// the bottom right of the foreground window's monitor, never focused, taking pointer input only on
// an actionable card, see-through around the card where a compositor runs; and screenshots.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "config/assets.h"
#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"
#include "program_toast.h"
#include "toolkit_loop.h"
#include "xvfb_display.h"

namespace qado::platform {
void PrintTo(const Rect& r, std::ostream* out) {
  *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
void PrintTo(const Point& p, std::ostream* out) {
  *out << "(" << p.x << ", " << p.y << ")";
}
}  // namespace qado::platform

namespace {

// One wide screen, split into two monitors below.
[[maybe_unused]] const auto* const test_display = qado::testing::use_display(
    {.screen = "2560x800x24", .prepare = [] { return qado::platform::x11::init_toolkit(); }});

using namespace std::chrono_literals;
using namespace qado::platform;
using nlohmann::json;
using qado::testing::NoLauncher;
using qado::testing::pump_until;
using qado::testing::XvfbSession;

constexpr Rect LEFT_MONITOR{0, 0, 1280, 800};
constexpr Rect RIGHT_MONITOR{1280, 0, 2560, 800};  // the primary one
constexpr int MARGIN = 12;                         // between the notice and the work area's edges
constexpr const char* ROOT_COLOUR = "#2a6f97";

// The notice window of the program, serving the program's own embedded pages.
class Notices {
 public:
  Notices(MainThread& main_thread, Launcher& launcher)
      : windows_(x11::make_web_windows(main_thread, launcher)) {
    WebHandlers handlers;
    handlers.scheme = qado::testing::program_pages(assets_);
    handlers.command = [this](const PageCall& call, PageReply reply) {
      std::lock_guard lock(mutex_);
      if (call.command == "framework/event/listen") {
        listening_ = true;
        reply(true, "1");
      } else if (call.command == "toast_layout") {
        layouts_.push_back(json::parse(call.args_json));
        reply(true, "");
      } else {
        reply(false, "unknown command " + call.command);
      }
    };
    status_ = windows_->create({qado::testing::program_toast_window()}, handlers, std::nullopt);
    if (status_) {
      (void)windows_->set_ignore_cursor_events("toast", true);
      pump_until([this] {
        std::lock_guard lock(mutex_);
        return listening_;
      });
    }
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    return status_.ok() && listening_;
  }

  // What the shell does for a notice: pass the pointer through, place the window at the bottom
  // right of the foreground window's monitor, show it and send the notice; for an actionable one,
  // take input on the card the page reports. Returns the window's position.
  Point show(Desktop& desktop, const json& notice) {
    {
      std::lock_guard lock(mutex_);
      layouts_.clear();
    }
    (void)windows_->set_input_region("toast", std::nullopt);
    (void)windows_->set_ignore_cursor_events("toast", true);
    Size size = windows_->outer_size("toast").value_or(Size{});
    Point at{};
    if (auto monitor = desktop.monitor_of_window(desktop.foreground_window())) {
      at = {monitor->work_area.right - (size.width + MARGIN),
            monitor->work_area.bottom - (size.height + MARGIN)};
      (void)windows_->move_to("toast", at);
    }
    (void)windows_->show("toast");
    (void)windows_->emit("toast", notice.dump());
    if (notice.value("fix", "").empty()) {
      card_.reset();
    } else {
      json layout;
      pump_until([&] {
        std::lock_guard lock(mutex_);
        if (layouts_.empty()) return false;
        layout = layouts_.back();
        return true;
      });
      if (layout.contains("card")) {
        const auto& c = layout["card"];
        card_ = Rect{c[0].get<int>(), c[1].get<int>(), c[0].get<int>() + c[2].get<int>(),
                     c[1].get<int>() + c[3].get<int>()};
        (void)windows_->set_input_region("toast", card_);
        (void)windows_->set_ignore_cursor_events("toast", false);
      }
    }
    pump_until([&] { return windows_->outer_position("toast").value_or(Point{}) == at; }, 5s);
    return at;
  }

  void hide() {
    (void)windows_->set_input_region("toast", std::nullopt);
    (void)windows_->set_ignore_cursor_events("toast", true);
    (void)windows_->hide("toast");
  }

  // The card of the actionable notice on screen, window-relative.
  std::optional<Rect> card() const { return card_; }
  WebWindows& windows() { return *windows_; }

 private:
  qado::config::AssetTable assets_ = qado::config::embedded_assets();
  std::unique_ptr<WebWindows> windows_;
  Status status_;
  std::optional<Rect> card_;
  std::mutex mutex_;
  bool listening_ = false;
  std::vector<json> layouts_;
};

json notice(std::string_view kind, std::string_view lang, std::string_view theme) {
  const bool en = lang == "en";
  json n = {{"kind", kind},
            {"title", en ? "Fixed" : "تم التصحيح"},
            {"detail", ""},
            {"before", "hgsghl ugd;l"},
            {"after", "السلام عليكم"},
            {"lang", lang},
            {"theme", theme},
            {"ms", 60000},
            {"fix", ""},
            {"ignore", ""}};
  if (kind == "hint") {
    n["title"] = en ? "Wrong layout?" : "اللغة غلط؟";
    n["fix"] = en ? "Fix it" : "صحّحها";
    n["ignore"] = en ? "Don't warn me" : "لا تنبهني";
  }
  return n;
}

}  // namespace

// Xlib after the platform's types: its macros (None, Bool, Status) would rewrite them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

class ToastTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = &qado::testing::display();
    ASSERT_EQ(
        session_->run({"xrandr", "--setmonitor", "qado-left", "1280/339x800/212+0+0", "screen"})
            .exit_code,
        0);
    ASSERT_EQ(
        session_->run({"xrandr", "--setmonitor", "*qado-right", "1280/339x800/212+1280+0", "none"})
            .exit_code,
        0);
    ASSERT_EQ(session_->run({"xsetroot", "-solid", ROOT_COLOUR}).exit_code, 0);
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    std::string error;
    desktop_ = x11::make_desktop(&error).release();
    ASSERT_NE(desktop_, nullptr) << error;
    main_thread_ = x11::make_main_thread().release();

    session_->spawn({"xterm", "-T", "toast-front"});
    auto xterm = session_->wait_for_window("^toast-front$");
    ASSERT_TRUE(xterm);
    xterm_ = *xterm;
  }

  static void TearDownTestSuite() {
    delete watch_;
    delete notices_;
    delete main_thread_;
    delete desktop_;
    if (x_) XCloseDisplay(x_);
  }

  static Notices& notices() {
    if (!notices_) notices_ = new Notices(*main_thread_, launcher_);
    return *notices_;
  }

  // Puts the xterm on a monitor and makes it the foreground window.
  static void front_on(const Rect& monitor) {
    session_->run({"xdotool", "windowmove", "--sync", std::to_string(xterm_),
                   std::to_string(monitor.left + 100), "100"});
    session_->run({"xdotool", "windowactivate", "--sync", std::to_string(xterm_)});
    ASSERT_TRUE(qado::testing::wait_until([] { return desktop_->foreground_window() == xterm_; }));
  }

  static std::string hex(unsigned long id) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
  }

  static unsigned long active_window() {
    auto r = session_->run({"xdotool", "getactivewindow"});
    return r.exit_code == 0 ? std::stoul(r.out) : 0;
  }

  // A dock of the test's own: mapped, typed as a dock, with the strut values given.
  static Window make_dock(const Rect& at, Atom strut_kind, const std::vector<long>& strut,
                          bool map = true) {
    Window w = XCreateSimpleWindow(x_, DefaultRootWindow(x_), at.left, at.top, at.right - at.left,
                                   at.bottom - at.top, 0, 0, 0x404040);
    Atom type = XInternAtom(x_, "_NET_WM_WINDOW_TYPE", False);
    Atom dock = XInternAtom(x_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(x_, w, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dock), 1);
    XChangeProperty(x_, w, strut_kind, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut.data()),
                    static_cast<int>(strut.size()));
    if (map) XMapWindow(x_, w);
    XSync(x_, False);
    if (map) {
      EXPECT_TRUE(qado::testing::wait_until([&] {
        XWindowAttributes attrs{};
        XGetWindowAttributes(x_, w, &attrs);
        return attrs.map_state == IsViewable;
      }));
    }
    return w;
  }

  static std::unique_ptr<XImage, ImageDeleter> capture(const Rect& r) {
    XSync(x_, False);
    return std::unique_ptr<XImage, ImageDeleter>(XGetImage(x_, DefaultRootWindow(x_), r.left, r.top,
                                                           r.right - r.left, r.bottom - r.top,
                                                           AllPlanes, ZPixmap));
  }

  // Hides the notice and waits until the server has taken its window off the screen, so that
  // what follows (a click, a look at the desktop) never meets it.
  static void hide_notice() {
    notices().hide();
    auto toast = session_->wait_for_window("^qado-notice$");
    ASSERT_TRUE(toast);
    EXPECT_TRUE(pump_until([&] {
      XWindowAttributes attrs{};
      return XGetWindowAttributes(x_, *toast, &attrs) && attrs.map_state != IsViewable;
    }));
  }

  // Waits until the area shows the same picture twice in a row (the card's entrance over, the
  // compositor's redraw done) and the condition holds on it.
  static bool settles(const Rect& r, const std::function<bool()>& condition) {
    std::string last;
    return pump_until([&] {
      auto image = capture(r);
      if (!image) return false;
      std::string now(image->data, static_cast<std::size_t>(image->bytes_per_line) * image->height);
      return std::exchange(last, std::move(now)) == last && condition();
    });
  }

  static unsigned long pixel_at(int x, int y) {
    auto image = capture({x, y, x + 1, y + 1});
    return image ? XGetPixel(image.get(), 0, 0) & 0xFFFFFF : 0;
  }

  // Writes the part of the screen around the notice to the screenshot folder.
  static void screenshot(const std::string& name, Point at) {
    auto folder = std::filesystem::path(QADO_BINARY_DIR) / "artifacts" / "screenshots";
    std::filesystem::create_directories(folder);
    auto file = folder / name;
    std::filesystem::remove(file);
    std::string crop = "440x212+" + std::to_string(at.x - 40) + "+" + std::to_string(at.y - 40);
    auto shot =
        session_->run({"import", "-window", "root", "-crop", crop, "+repage", file.string()}, 20s);
    EXPECT_EQ(shot.exit_code, 0);
    EXPECT_TRUE(std::filesystem::exists(file));
  }

  // What the inside of the card shows: how much of it differs from the desktop below, and how
  // many shades its text gives.
  struct CardInside {
    bool captured = false;
    int covered = 0, all = 0;
    std::size_t shades = 0;
  };
  static CardInside card_inside(Point at, unsigned long desktop_colour) {
    Rect inside{at.x + 14, at.y + 60, at.x + 346, at.y + 118};
    auto image = capture(inside);
    CardInside result;
    if (!image) return result;
    result.captured = true;
    std::set<unsigned long> shades;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        unsigned long p = XGetPixel(image.get(), x, y) & 0xFFFFFF;
        shades.insert(p);
        result.covered += p != desktop_colour;
        ++result.all;
      }
    result.shades = shades.size();
    return result;
  }

  // The card is drawn: most of its area differs from the desktop below, and its text gives many
  // shades.
  static bool card_drawn(Point at, unsigned long desktop_colour) {
    const CardInside card = card_inside(at, desktop_colour);
    return card.captured && card.covered > card.all * 9 / 10 && card.shades > 8u;
  }
  static void expect_card_drawn(Point at, unsigned long desktop_colour) {
    const CardInside card = card_inside(at, desktop_colour);
    ASSERT_TRUE(card.captured);
    EXPECT_GT(card.covered, card.all * 9 / 10);
    EXPECT_GT(card.shades, 8u);
  }

  // Whether a click at the point reaches the window (which selected button presses) within the
  // time given: a press that should not arrive is waited for only briefly.
  static bool click_reaches(Window target, Point p, std::chrono::milliseconds wait = 5s) {
    XEvent drop;
    while (XCheckWindowEvent(x_, target, ButtonPressMask, &drop)) {
    }
    session_->run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"});
    bool got = false;
    pump_until(
        [&] {
          XSync(x_, False);
          XEvent ev;
          got = XCheckWindowEvent(x_, target, ButtonPressMask, &ev);
          return got;
        },
        wait);
    return got;
  }

  // With an actionable notice on screen, a click on its card stays in the notice (the input watch
  // still reports it) and a click beside the card, where the window is see-through, reaches the
  // window below; once the notice is hidden, or replaced by one without actions, every click
  // passes through.
  static void check_clicks(bool see_through) {
    ASSERT_TRUE(notices().ready());
    front_on(RIGHT_MONITOR);
    start_watch();
    Window below = make_window_below();

    Point at = notices().show(*desktop_, notice("hint", "en", "dark"));
    ASSERT_TRUE(notices().card());
    const Rect card = *notices().card();
    const Point on_card{at.x + (card.left + card.right) / 2, at.y + (card.top + card.bottom) / 2};
    {
      std::lock_guard lock(presses_mutex_);
      presses_.clear();
    }
    EXPECT_FALSE(click_reaches(below, on_card, 600ms));
    EXPECT_TRUE(pump_until(
        [&] {
          std::lock_guard lock(presses_mutex_);
          return std::any_of(presses_.begin(), presses_.end(),
                             [&](const InputEvent& e) { return e.position == on_card; });
        },
        5s));
    EXPECT_EQ(active_window(), xterm_);  // a click on the card does not focus it
    // Without a compositor the card fills its window.
    EXPECT_EQ(card.contains({4, 4}), !see_through);
    if (see_through) {
      EXPECT_TRUE(click_reaches(below, {at.x + 4, at.y + 4}));
    }

    hide_notice();
    EXPECT_TRUE(click_reaches(below, on_card));
    notices().show(*desktop_, notice("ok", "en", "dark"));
    EXPECT_TRUE(click_reaches(below, on_card));
    hide_notice();
    XDestroyWindow(x_, below);
    XSync(x_, False);
  }

  // The program's input watch, started once. It records every press; while held, its sink waits
  // at the first event, so what happens meanwhile is read only once it is let go.
  static void start_watch() {
    if (watch_) return;
    auto parts = x11::make_input();
    ASSERT_TRUE(parts.watch);
    watch_ = parts.watch.release();
    ASSERT_TRUE(watch_->start([](const InputEvent& e) {
      std::unique_lock lock(presses_mutex_);
      if (hold_) {
        held_ = true;
        presses_changed_.notify_all();
        presses_changed_.wait(lock, [] { return !hold_; });
        held_ = false;
      }
      if (e.kind == InputEvent::Kind::Button && e.down) presses_.push_back(e);
    }));
  }

  static void hold_watch(bool hold) {
    std::lock_guard lock(presses_mutex_);
    hold_ = hold;
    presses_changed_.notify_all();
  }

  // A window of the test's own below the notice, recording the presses that reach it.
  static Window make_window_below() {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0x808080;
    attrs.event_mask = ButtonPressMask;
    Window below = XCreateWindow(x_, DefaultRootWindow(x_), 1700, 400, 860, 400, 0, CopyFromParent,
                                 InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XMapRaised(x_, below);
    XSync(x_, False);
    return below;
  }

  static Point pointer() {
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(x_, DefaultRootWindow(x_), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
  }

  static inline XvfbSession* session_ = nullptr;
  static inline Display* x_ = nullptr;
  static inline Desktop* desktop_ = nullptr;
  static inline MainThread* main_thread_ = nullptr;
  static inline NoLauncher launcher_;
  static inline Notices* notices_ = nullptr;
  static inline unsigned long xterm_ = 0;
  static inline pid_t compositor_ = 0;
  static inline InputWatch* watch_ = nullptr;
  static inline std::mutex presses_mutex_;
  static inline std::condition_variable presses_changed_;
  static inline bool hold_ = false;  // the watch's sink waits while set
  static inline bool held_ = false;  // the sink is waiting
  static inline std::vector<InputEvent> presses_;
};

TEST_F(ToastTest, WorkAreaIsTheMonitorWithoutWhatItsDocksReserve) {
  // Windows only asked where they are: one on each monitor.
  Window on_left = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 100, 100, 200, 100, 0, 0, 0);
  Window on_right = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 1500, 100, 200, 100, 0, 0, 0);
  XSync(x_, False);
  Atom partial = XInternAtom(x_, "_NET_WM_STRUT_PARTIAL", False);
  Atom plain = XInternAtom(x_, "_NET_WM_STRUT", False);
  struct Dock {
    Rect at;
    Atom kind;
    std::vector<long> strut;
    bool mapped = true;
  };
  struct Case {
    const char* name;
    std::vector<Dock> docks;
    Rect left, right;
  };
  const Case cases[] = {
      {"no dock", {}, LEFT_MONITOR, RIGHT_MONITOR},
      {"a panel at the bottom of the right monitor",
       {{{1280, 760, 2560, 800}, partial, {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 1280, 2559}}},
       LEFT_MONITOR,
       {1280, 0, 2560, 760}},
      {"a panel on the inner edge of the right monitor (measured from the screen's left)",
       {{{1280, 0, 1330, 800}, partial, {1330, 0, 0, 0, 0, 799, 0, 0, 0, 0, 0, 0}}},
       LEFT_MONITOR,
       {1330, 0, 2560, 800}},
      {"a panel on the right edge of the left monitor",
       {{{1250, 0, 1280, 800}, partial, {0, 1310, 0, 0, 0, 0, 0, 799, 0, 0, 0, 0}}},
       {0, 0, 1250, 800},
       RIGHT_MONITOR},
      {"a strut without span covers its whole edge",
       {{{0, 0, 2560, 30}, plain, {0, 0, 30, 0}}},
       {0, 30, 1280, 800},
       {1280, 30, 2560, 800}},
      {"an unmapped dock reserves nothing",
       {{{1280, 760, 2560, 800}, partial, {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 1280, 2559}, false}},
       LEFT_MONITOR,
       RIGHT_MONITOR},
      {"two docks on one monitor",
       {{{0, 0, 1280, 24}, partial, {0, 0, 24, 0, 0, 0, 0, 0, 0, 1279, 0, 0}},
        {{0, 764, 1280, 800}, partial, {0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 1279}}},
       {0, 24, 1280, 764},
       RIGHT_MONITOR},
  };
  for (const auto& c : cases) {
    std::vector<Window> docks;
    for (const auto& d : c.docks) docks.push_back(make_dock(d.at, d.kind, d.strut, d.mapped));
    auto left = desktop_->monitor_of_window(on_left);
    auto right = desktop_->monitor_of_window(on_right);
    auto none = desktop_->monitor_of_window(NO_WINDOW);
    ASSERT_TRUE(left && right && none) << c.name;
    EXPECT_EQ(left->bounds, LEFT_MONITOR) << c.name;
    EXPECT_EQ(right->bounds, RIGHT_MONITOR) << c.name;
    EXPECT_EQ(left->work_area, c.left) << c.name;
    EXPECT_EQ(right->work_area, c.right) << c.name;
    EXPECT_EQ(none->work_area, c.right) << c.name;  // no window: the primary monitor
    for (Window w : docks) XDestroyWindow(x_, w);
    XSync(x_, False);
  }
  XDestroyWindow(x_, on_left);
  XDestroyWindow(x_, on_right);
}

TEST_F(ToastTest, NoticeGoesToTheCornerOfTheForegroundWindowsMonitorWithoutTakingFocus) {
  ASSERT_TRUE(notices().ready());
  Atom partial = XInternAtom(x_, "_NET_WM_STRUT_PARTIAL", False);
  Window dock =
      make_dock({1280, 760, 2560, 800}, partial, {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 1280, 2559});
  struct Case {
    Rect monitor;
    Point expected;
  };
  const Case cases[] = {
      {RIGHT_MONITOR, {2560 - 360 - MARGIN, 760 - 132 - MARGIN}},
      {LEFT_MONITOR, {1280 - 360 - MARGIN, 800 - 132 - MARGIN}},
  };
  for (const auto& c : cases) {
    front_on(c.monitor);
    Point at = notices().show(*desktop_, notice("ok", "en", "dark"));
    EXPECT_EQ(at, c.expected);
    EXPECT_EQ(notices().windows().outer_position("toast").value_or(Point{}), c.expected);
    EXPECT_EQ(active_window(), xterm_);
    // Never managed, so never in a taskbar.
    auto toast = session_->wait_for_window("^qado-notice$");
    ASSERT_TRUE(toast);
    auto managed = session_->run({"xprop", "-root", "_NET_CLIENT_LIST"});
    EXPECT_NE(managed.out.find(hex(xterm_)), std::string::npos) << managed.out;
    EXPECT_EQ(managed.out.find(hex(*toast)), std::string::npos) << managed.out;
    hide_notice();
  }
  XDestroyWindow(x_, dock);
  XSync(x_, False);
}

struct Look {
  const char* lang;
  const char* theme;
  unsigned long card_colour;
};
constexpr Look LOOKS[] = {{"en", "dark", 0x151517}, {"ar", "light", 0xfbfaf7}};

TEST_F(ToastTest, WithoutACompositorTheNoticeIsAnOpaqueCard) {
  ASSERT_TRUE(notices().ready());
  front_on(RIGHT_MONITOR);
  const unsigned long desktop_colour = pixel_at(2000, 700);
  for (const auto& look : LOOKS) {
    Point at = notices().show(*desktop_, notice("ok", look.lang, look.theme));
    // A window of the card's colour alone is stable too: the wait is for the card with its text.
    EXPECT_TRUE(settles({at.x, at.y, at.x + 360, at.y + 132}, [&] {
      return pixel_at(at.x + 5, at.y + 5) == look.card_colour && card_drawn(at, desktop_colour);
    })) << look.lang;
    screenshot(std::string("toast_") + look.lang + "_opaque.png", at);
    expect_card_drawn(at, desktop_colour);
    // The whole window is the card: nothing of the view's default white or unblended black.
    EXPECT_EQ(pixel_at(at.x + 5, at.y + 5), look.card_colour) << look.lang;
    hide_notice();
  }
}

TEST_F(ToastTest, WithoutACompositorOnlyTheCardOfAnActionableNoticeTakesClicks) {
  check_clicks(false);
}

// A click on the hint's card is judged where it was pressed, however late the watch reads it: a
// press on the card and the pointer moved off before the watch gets to it is a press on the card,
// and a press beside the card with the pointer moved onto it is not.
TEST_F(ToastTest, APressIsTakenWhereItWasNotWhereThePointerIsWhenRead) {
  ASSERT_TRUE(notices().ready());
  front_on(RIGHT_MONITOR);
  start_watch();
  Window below = make_window_below();
  const Point at = notices().show(*desktop_, notice("hint", "en", "dark"));
  ASSERT_TRUE(notices().card());
  const Rect c = *notices().card();
  const Rect card{at.x + c.left, at.y + c.top, at.x + c.right, at.y + c.bottom};
  const Point on_card{(card.left + card.right) / 2, (card.top + card.bottom) / 2};
  const Point beside{at.x - 40, card.top + 10};  // on the window below, outside the notice
  const Point busy{1750, 450};                   // a click there keeps the watch busy
  struct Case {
    const char* name;
    Point pressed, then;
    bool on_the_card;
  };
  const Case cases[] = {
      {"pressed on the card, then moved off", on_card, beside, true},
      {"pressed beside the card, then moved onto it", beside, on_card, false},
  };
  auto xdotool_click = [&](Point p) {
    return std::vector<std::string>{"mousemove", std::to_string(p.x), std::to_string(p.y), "click",
                                    "1"};
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    {
      std::lock_guard lock(presses_mutex_);
      presses_.clear();
    }
    hold_watch(true);
    std::vector<std::string> first{"xdotool"};
    for (auto& arg : xdotool_click(busy)) first.push_back(arg);
    session_->run(first);
    {
      std::unique_lock lock(presses_mutex_);
      ASSERT_TRUE(presses_changed_.wait_for(lock, 20s, [] { return held_; }));
    }
    std::vector<std::string> then{"xdotool"};
    for (auto& arg : xdotool_click(k.pressed)) then.push_back(arg);
    for (auto& arg : {std::string("mousemove"), std::to_string(k.then.x), std::to_string(k.then.y)})
      then.push_back(arg);
    session_->run(then);
    EXPECT_TRUE(pump_until([&] { return pointer() == k.then; }));
    hold_watch(false);
    std::optional<Point> position;
    ASSERT_TRUE(pump_until([&] {
      std::lock_guard lock(presses_mutex_);
      if (presses_.size() < 2) return false;
      position = presses_[1].position;  // the one after the click that kept the watch busy
      return true;
    }));
    if (k.on_the_card) {
      EXPECT_EQ(position, k.pressed);
    } else {
      EXPECT_FALSE(position && card.contains(*position)) << position->x << "," << position->y;
    }
  }
  hide_notice();
  XDestroyWindow(x_, below);
  XSync(x_, False);
}

TEST_F(ToastTest, WithACompositorTheDesktopShowsAroundTheCard) {
  // The window made while nothing composited becomes see-through once a compositor runs.
  ASSERT_TRUE(notices().ready());
  compositor_ = session_->spawn({"xcompmgr"});
  ASSERT_TRUE(pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()); }, 10s));
  front_on(RIGHT_MONITOR);
  const Rect window_at{2560 - 360 - MARGIN, 800 - 132 - MARGIN, 2560 - MARGIN, 800 - MARGIN};
  for (const auto& look : LOOKS) {
    // The desktop where the notice goes, once the compositor has drawn it without the notice
    // before: as it shows beside that place.
    const unsigned long desktop_colour = pixel_at(2000, 700);
    ASSERT_TRUE(settles(window_at, [&] {
      return pixel_at(window_at.left + 5, window_at.top + 5) == desktop_colour;
    })) << look.lang;
    const unsigned long under = pixel_at(window_at.left + 5, window_at.top + 5);
    Point at = notices().show(*desktop_, notice("ok", look.lang, look.theme));
    ASSERT_EQ(at, (Point{window_at.left, window_at.top}));
    // The compositor's redraw of the window's rectangle: the card drawn, the corners see-through.
    EXPECT_TRUE(settles(window_at, [&] {
      return pixel_at(at.x + 5, at.y + 5) == under && pixel_at(at.x + 355, at.y + 3) == under &&
             card_drawn(at, under);
    })) << look.lang;
    screenshot(std::string("toast_") + look.lang + "_composited.png", at);
    expect_card_drawn(at, under);
    EXPECT_EQ(pixel_at(at.x + 5, at.y + 5), under) << look.lang;
    EXPECT_EQ(pixel_at(at.x + 355, at.y + 3), under) << look.lang;
    // Beside the card its shadow darkens the desktop a little, and stays that light however many
    // frames the entrance drew.
    const unsigned long shadow = pixel_at(at.x + 5, at.y + 100);
    for (int shift : {0, 8, 16})
      EXPECT_GE((shadow >> shift) & 0xFF, ((under >> shift) & 0xFF) * 6 / 10)
          << look.lang << std::hex << " shadow " << shadow << " over " << under;
    hide_notice();
  }
}

TEST_F(ToastTest, WithACompositorOnlyTheCardOfAnActionableNoticeTakesClicks) {
  ASSERT_TRUE(gdk_screen_is_composited(gdk_screen_get_default()));
  check_clicks(true);
}

TEST_F(ToastTest, WhenTheCompositorEndsTheCardFillsItsWindowAgain) {
  ASSERT_TRUE(notices().ready());
  ASSERT_NE(compositor_, 0);
  session_->stop(compositor_);
  ASSERT_TRUE(pump_until([] { return !gdk_screen_is_composited(gdk_screen_get_default()); }, 10s));
  front_on(RIGHT_MONITOR);
  Point at = notices().show(*desktop_, notice("ok", "en", "dark"));
  settles({at.x, at.y, at.x + 360, at.y + 132},
          [&] { return pixel_at(at.x + 5, at.y + 5) == LOOKS[0].card_colour; });
  EXPECT_EQ(pixel_at(at.x + 5, at.y + 5), LOOKS[0].card_colour);
  hide_notice();
}

}  // namespace
