// The web-view windows under Xvfb and openbox: pages from the custom scheme with the policy
// header, commands and their replies, events to the pages, the notice popup's focus and input
// behaviour, window placement, the ways out of the pages, and a screenshot of both windows.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/linux/image_formats.h"
#include "platform/linux/toolkit.h"
#include "platform/log_sink.h"
#include "platform/x11/x11_factories.h"
#include "toolkit_loop.h"
#include "xvfb_display.h"

namespace {

// Runs at static initialisation; the prepare callback returns the result of initialising the X11
// toolkit, so the toolkit comes up on the display that use_display provides.
[[maybe_unused]] const auto* const test_display =
    qado::testing::use_display({.prepare = [] { return qado::platform::x11::init_toolkit(); }});

using namespace qado::platform;
using nlohmann::json;
using qado::testing::pump_until;
using qado::testing::XvfbSession;

// Records the links handed to the desktop instead of opening them.
class RecordingLauncher final : public Launcher {
 public:
  // These tests never reach reveal_file or start_installer, so both report failure through fail
  // instead of recording anything.
  Status reveal_file(const std::filesystem::path&, LaunchDone) override { return fail("not used"); }
  // Mail links are recorded with a "mail " prefix and web links with "web ", so the case table in
  // FollowedLinksGoToTheDesktopAndThePageStays can tell the two apart. The done callback is
  // dropped and is not called.
  Status open_mail_link(std::string_view link, LaunchDone) override {
    return record("mail " + std::string(link));
  }
  Status open_web_link(std::string_view url) override { return record("web " + std::string(url)); }
  Status start_installer(const std::filesystem::path&) override { return fail("not used"); }

  // Returns a copy taken under the lock. A test can then compare the count before and after an
  // action without racing record.
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  // Always returns a success status, so the window code treats each link as opened.
  Status record(std::string what) {
    std::lock_guard lock(mutex_);
    opened_.push_back(std::move(what));
    return Status();
  }
  // Declared mutable so the const opened() can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

// One command as the page sent it: the sending window's label, the page's URL, the command name
// and its arguments parsed as JSON.
struct Received {
  std::string label;
  std::string url;
  std::string command;
  json args;
};

// All tests share one set of three windows, created in SetUpTestSuite. The handlers push into
// static vectors guarded by mutex_, and tests drain those vectors through take and wait_command.
// The wait_ready and wait_probe latches let any test be the first one to need the pages loaded.
class WebWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The main thread comes first, then the launcher, and both are passed by reference into
    // make_web_windows. TearDownTestSuite releases them in the reverse order.
    session_ = &qado::testing::display();
    main_thread_ = x11::make_main_thread();
    launcher_ = std::make_unique<RecordingLauncher>();
    windows_ = x11::make_web_windows(*main_thread_, *launcher_);

    WebHandlers handlers;
    // Serves files from tests/x11/pages, and an empty path maps to index.html. Each name goes into
    // served_ before the file is read, which lets TheOtherPagesLoadOnceTheFirstPageHas check the
    // load order.
    handlers.scheme = [](std::string_view path) {
      SchemeResponse response;
      std::string name = path.empty() ? "index.html" : std::string(path);
      {
        std::lock_guard lock(mutex_);
        served_.push_back(name);
      }
      std::ifstream file(std::string(QADO_SOURCE_DIR) + "/tests/x11/pages/" + name,
                         std::ios::binary);
      response.body.assign(std::istreambuf_iterator<char>(file), {});
      auto ends = [&](std::string_view suffix) { return name.ends_with(suffix); };
      // Picks the type by suffix: "app.js" gets text/javascript, "style.css" gets text/css, and
      // any unknown suffix falls back to application/octet-stream.
      response.content_type = ends(".html")  ? "text/html"
                              : ends(".js")  ? "text/javascript"
                              : ends(".css") ? "text/css"
                                             : "application/octet-stream";
      // Only HTML responses carry the policy. It allows scripts only from the page's own origin,
      // so the page's inline script is blocked, and the ready payload's "inline": false checks
      // this.
      if (ends(".html"))
        response.headers.emplace_back("Content-Security-Policy",
                                      "default-src 'self'; style-src 'self' 'unsafe-inline'");
      return response;
    };
    // Logs every call first, then answers by name. "echo" is answered from a spawned thread,
    // "fail" fails with text containing quotes, "twice" replies twice, "never" gets no reply, and
    // any other command gets an empty success.
    handlers.command = [](const PageCall& call, PageReply reply) {
      {
        std::lock_guard lock(mutex_);
        // The args text is parsed here. A command sent without args arrives as an empty object,
        // which the first test checks with "twice".
        received_.push_back(
            {call.window_label, call.page_url, call.command, json::parse(call.args_json)});
      }
      if (call.command == "echo") {
        // Answered from another thread, as the core's commands may be.
        std::lock_guard lock(mutex_);
        // The reply is copied into the thread, and the thread is kept in repliers_ so teardown can
        // join it.
        repliers_.emplace_back([reply, args = call.args_json] { reply(true, args); });
      } else if (call.command == "fail") {
        reply(false, "refused \"here\"");
      } else if (call.command == "twice") {
        // The second reply follows the first. The page's result for this call must still be the
        // value 1.
        reply(true, "1");
        reply(true, "2");
      } else if (call.command != "never") {
        // Commands named "never" fall through with no reply, so the page has to end that call
        // without one.
        reply(true, "");
      }
    };
    // Records each close request in order and returns true only for the label "main".
    handlers.close_requested = [](std::string_view label) {
      std::lock_guard lock(mutex_);
      close_requests_.emplace_back(label);
      return label == "main";
    };

    // Main window: 560x360, centred, no smaller than 400x300, dark theme.
    WebWindowOptions main;
    main.label = "main";
    main.page = "index.html";
    main.title = "qado-main-test";
    main.size = {560, 360};
    main.min_size = Size{400, 300};
    main.centered = true;
    main.theme = "dark";
    // Its RGB part, 0x1E1F24, is the PAGE colour that ScreenshotOfBothWindows expects inside the
    // settings page.
    main.background_rgba = 0x1E1F24FF;
    // Notice window: undecorated, transparent, on top, kept off the taskbar, not focused when
    // shown, and a popup. ToastIsAnUnfocusedOverrideRedirectPopup checks the last two.
    WebWindowOptions toast;
    toast.label = "toast";
    toast.page = "toast.html";
    toast.title = "qado-toast-test";
    toast.size = {300, 80};
    toast.decorated = false;
    toast.transparent = true;
    toast.always_on_top = true;
    toast.skip_taskbar = true;
    toast.focus_on_show = false;
    toast.popup = true;
    // A hidden third window whose page tries the ways out.
    WebWindowOptions probe;
    probe.label = "probe";
    probe.page = "probe.html";
    probe.title = "qado-probe-test";
    probe.size = {300, 200};
    // A 16x16 RGBA icon is 1024 bytes, each set to 0xC0.
    RgbaImage icon{std::vector<std::uint8_t>(16 * 16 * 4, 0xC0), 16, 16};
    // All three windows are created in one call with the same handlers. A failure stops the
    // suite's setup with the error text.
    auto created = windows_->create({main, toast, probe}, handlers, icon);
    ASSERT_TRUE(created.ok()) << created.error();
  }

  static void TearDownTestSuite() {
    {
      // Joins every echo replier under the lock, so each of those replies has finished before the
      // windows are reset.
      std::lock_guard lock(mutex_);
      for (auto& t : repliers_) t.join();
      repliers_.clear();
    }
    // The windows were made from references to the launcher and the main thread, so they are
    // released before either of them.
    windows_.reset();
    launcher_.reset();
    main_thread_.reset();
  }

  // Takes the received commands of that name (from the window of that label, when given).
  static std::vector<Received> take(std::string_view command, std::string_view label = {}) {
    // Copies the matches out, then erases them from received_, so each command is handed out once.
    // A test calls take("clicked") before a click to throw away clicks left from earlier steps.
    std::lock_guard lock(mutex_);
    auto matches = [&](const Received& r) {
      return r.command == command && (label.empty() || r.label == label);
    };
    std::vector<Received> out;
    for (auto& r : received_)
      if (matches(r)) out.push_back(r);
    std::erase_if(received_, matches);
    return out;
  }

  // Waits for a command from the page and returns it.
  static std::optional<Received> wait_command(std::string_view command, std::string_view label) {
    // Runs the loop until a matching command arrives. If several arrived together, the latest is
    // kept and the rest are dropped. The result is empty if pump_until returns before any match.
    std::optional<Received> found;
    pump_until([&] {
      auto got = take(command, label);
      if (!got.empty()) found = got.back();
      return found.has_value();
    });
    return found;
  }

  static void wait_ready() {
    // A function-local static, so only the first caller waits for both "ready" commands, and later
    // callers reuse the stored args. A page that never sent "ready" leaves a null json, which the
    // first test's is_object check catches.
    static bool ready = [] {
      auto main = wait_command("ready", "main");
      auto toast = wait_command("ready", "toast");
      main_ready_ = main ? main->args : json();
      toast_ready_ = toast ? toast->args : json();
      return true;
    }();
    (void)ready;
  }

  static void wait_probe() {
    // Latched the same way, so a probe page that never loaded fails every test that waits for it.
    static bool loaded = wait_command("probe_loaded", "probe").has_value();
    ASSERT_TRUE(loaded);
  }

  static unsigned long window_id(const std::string& title) {
    // The title is anchored at both ends, so only an exact match counts. The result is 0 when no
    // window is found.
    auto id = session_->wait_for_window("^" + title + "$");
    return id.value_or(0);
  }

  static void click_at(int x, int y) {
    // Moves the pointer to screen coordinates (x, y) and presses button 1 there.
    session_->run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }

  static inline XvfbSession* session_ = nullptr;
  static inline std::unique_ptr<MainThread> main_thread_;
  static inline std::unique_ptr<RecordingLauncher> launcher_;
  static inline std::unique_ptr<WebWindows> windows_;
  static inline std::mutex mutex_;
  static inline std::vector<Received> received_;
  static inline std::vector<std::thread> repliers_;
  static inline std::vector<std::string> close_requests_;
  static inline std::vector<std::string> served_;  // the paths asked of the scheme, in order
  // Args of the main page's "ready" command, holding its "inline" flag and the six call results.
  // toast_ready_ holds the same for the notice.
  static inline json main_ready_;
  static inline json toast_ready_;
};

TEST_F(WebWindowsTest, PagesLoadFromTheSchemeAndCommandsGetOneReplyEach) {
  wait_ready();
  // Both pages run the same script of calls, so both must report the same results.
  for (const json* ready : {&main_ready_, &toast_ready_}) {
    ASSERT_TRUE(ready->is_object());
    // The policy header blocked the inline script; the page's own module ran.
    EXPECT_EQ((*ready)["inline"], false);
    const json& results = (*ready)["results"];
    ASSERT_EQ(results.size(), 6u);
    // The echo round trip must keep Arabic text, U+2028 and an emoji intact.
    EXPECT_EQ(results[0], json::parse(R"({"ok":true,"value":{"text":"مرحبا \u2028 😀"}})"));
    EXPECT_EQ(results[1], json::parse(R"({"ok":false,"error":"refused \"here\""})"));
    EXPECT_EQ(results[2], json::parse(R"({"ok":false,"error":"the command was not answered"})"));
    EXPECT_EQ(results[3], json::parse(R"({"ok":true,"value":1})"));
    EXPECT_EQ(results[4]["ok"], false);
    EXPECT_EQ(results[5]["ok"], false);
  }
  // Each call carries the address of the page that made it.
  auto echo = take("echo");
  // At least one echo arrives from each of the two pages.
  ASSERT_GE(echo.size(), 2u);
  for (const auto& e : echo)
    EXPECT_EQ(e.url,
              "qado://localhost/" + std::string(e.label == "main" ? "index" : "toast") + ".html");
  // Commands without args arrive with an empty object.
  auto twice = take("twice");
  ASSERT_FALSE(twice.empty());
  EXPECT_EQ(twice[0].args, json::object());
}

TEST_F(WebWindowsTest, TheOtherPagesLoadOnceTheFirstPageHas) {
  wait_ready();
  wait_probe();
  std::vector<std::string> served;
  {
    std::lock_guard lock(mutex_);
    served = served_;
  }
  auto at = [&](std::string_view path) {
    // Gives the index of the path in served, or served.size() when it is absent. Each ASSERT_LT
    // against ssize(served) therefore means the path was served.
    return std::find(served.begin(), served.end(), path) - served.begin();
  };
  ASSERT_FALSE(served.empty());
  EXPECT_EQ(served.front(), "index.html");
  // The first page's style sheet and script come before any other page is asked for.
  const auto first_done = std::max(at("style.css"), at("app.js"));
  ASSERT_LT(first_done, std::ssize(served));
  for (std::string_view later : {"toast.html", "probe.html"}) {
    ASSERT_LT(at(later), std::ssize(served)) << later;
    EXPECT_GT(at(later), first_done) << later;
  }
}

TEST_F(WebWindowsTest, ToastIsAnUnfocusedOverrideRedirectPopup) {
  wait_ready();
  ASSERT_TRUE(windows_->show("main"));
  ASSERT_TRUE(windows_->set_focus("main"));
  unsigned long main_id = window_id("qado-main-test");
  ASSERT_NE(main_id, 0u);
  // Waits until xdotool reports the main window as active, comparing its printed id with main_id.
  ASSERT_TRUE(pump_until([&] {
    auto r = session_->run({"xdotool", "getactivewindow"});
    return r.exit_code == 0 && std::stoul(r.out) == main_id;
  }));

  ASSERT_TRUE(windows_->show("toast"));
  unsigned long toast_id = window_id("qado-toast-test");
  ASSERT_NE(toast_id, 0u);
  // xwininfo must show the notice as override-redirect and mapped.
  auto info = session_->run({"xwininfo", "-id", std::to_string(toast_id)});
  EXPECT_NE(info.out.find("Override Redirect State: yes"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Map State: IsViewable"), std::string::npos) << info.out;
  // Runs the loop for 300 ms with a predicate that never holds, so any focus change caused by
  // showing the notice has landed before the check.
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  auto active = session_->run({"xdotool", "getactivewindow"});
  EXPECT_EQ(std::stoul(active.out), main_id);
  // The notice refuses focus, so set_focus must fail.
  EXPECT_FALSE(windows_->set_focus("toast"));
}

TEST_F(WebWindowsTest, ToastPassesClicksThroughExceptOnItsInputRegion) {
  wait_ready();
  ASSERT_TRUE(windows_->show("main"));
  ASSERT_TRUE(windows_->move_to("main", {100, 100}));
  // Waits until the window manager has placed main within 10 pixels of x=100 at its full width.
  ASSERT_TRUE(pump_until([] {
    auto size = windows_->outer_size("main");
    auto pos = windows_->outer_position("main");
    return size.ok() && pos.ok() && size->width >= 560 && pos->x >= 90 && pos->x <= 110;
  }));
  auto main_pos = *windows_->outer_position("main");
  auto main_size = *windows_->outer_size("main");
  // Centres the 300x80 notice on main. If main reports (100,100) and 560x360, the notice goes to
  // (230,240).
  Point toast_at{main_pos.x + main_size.width / 2 - 150, main_pos.y + main_size.height / 2 - 40};
  ASSERT_TRUE(windows_->move_to("toast", toast_at));
  ASSERT_TRUE(windows_->show("toast"));
  ASSERT_TRUE(
      pump_until([&] { return windows_->outer_position("toast").value_or(Point{}) == toast_at; }));
  EXPECT_EQ(windows_->outer_size("toast").value_or(Size{}), (Size{300, 80}));
  EXPECT_EQ(windows_->scale_factor("toast").value_or(0), 1.0);
  // The notice's centre, at (150,40) in its own coordinates.
  int click_x = toast_at.x + 150;
  int click_y = toast_at.y + 40;

  // Taking input inside the region: the notice gets the click, the window below does not.
  take("clicked");
  // The fields run left, top, right, bottom, so the region spans x 100..200 and y 20..60 and
  // contains the centre point (150,40).
  ASSERT_TRUE(windows_->set_input_region("toast", Rect{100, 20, 200, 60}));
  click_at(click_x, click_y);
  EXPECT_TRUE(wait_command("clicked", "toast").has_value());
  // Nothing else took the click: no "clicked" came from main.
  EXPECT_TRUE(take("clicked").empty());

  // Outside the region the click passes through to the window below.
  ASSERT_TRUE(windows_->show("toast"));
  // (20,10) lies left of the region's x range of 100..200.
  click_at(toast_at.x + 20, toast_at.y + 10);
  EXPECT_TRUE(wait_command("clicked", "main").has_value());

  // No region: the whole notice passes clicks through.
  ASSERT_TRUE(windows_->set_input_region("toast", std::nullopt));
  ASSERT_TRUE(windows_->show("toast"));
  take("clicked");
  click_at(click_x, click_y);
  EXPECT_TRUE(wait_command("clicked", "main").has_value());
  EXPECT_TRUE(take("clicked").empty());

  // Ignoring cursor events wins over a region.
  ASSERT_TRUE(windows_->set_input_region("toast", Rect{0, 0, 300, 80}));
  ASSERT_TRUE(windows_->set_ignore_cursor_events("toast", true));
  ASSERT_TRUE(windows_->show("toast"));
  click_at(click_x, click_y);
  EXPECT_TRUE(wait_command("clicked", "main").has_value());
  // Restores the defaults so later tests see a notice with no region that takes cursor events.
  ASSERT_TRUE(windows_->set_ignore_cursor_events("toast", false));
  ASSERT_TRUE(windows_->set_input_region("toast", std::nullopt));
}

TEST_F(WebWindowsTest, CloseRequestGoesToTheHandler) {
  wait_ready();
  ASSERT_TRUE(windows_->show("main"));
  ASSERT_NE(window_id("qado-main-test"), 0u);
  // wmctrl -c asks the window manager to close the window by its title.
  session_->run({"wmctrl", "-c", "qado-main-test"});
  ASSERT_TRUE(pump_until([] {
    std::lock_guard lock(mutex_);
    return !close_requests_.empty();
  }));
  EXPECT_EQ(close_requests_.front(), "main");
  // The handler was told, and the window still exists.
  EXPECT_TRUE(windows_->exists("main"));
}

TEST_F(WebWindowsTest, OperationsOnUnknownWindowsAndBadRequestsFail) {
  EXPECT_FALSE(windows_->exists("nope"));
  EXPECT_EQ(windows_->show("nope").error(), "no window labelled nope");
  EXPECT_FALSE(windows_->outer_position("nope").ok());
  // "light", "dark" and nullopt (the system theme) are accepted; any other name is refused.
  EXPECT_TRUE(windows_->set_theme("main", "light"));
  EXPECT_TRUE(windows_->set_theme("main", std::nullopt));
  EXPECT_FALSE(windows_->set_theme("main", "purple"));
  EXPECT_FALSE(windows_->create({}, {}, std::nullopt).ok());

  // A second, empty set of windows has no page to receive an emit.
  auto other = x11::make_web_windows(*main_thread_, *launcher_);
  EXPECT_FALSE(other->emit("nobody", "{}").ok());  // no page to receive it
  WebHandlers handlers;
  handlers.scheme = [](std::string_view) { return SchemeResponse{}; };
  WebWindowOptions a;
  a.label = "same";
  // Two options with the same label must be rejected.
  EXPECT_FALSE(other->create({a, a}, handlers, std::nullopt).ok());
}

// The settings page asks for its theme each time it shows a record, after every fix. The toolkit
// restyles every window at each change of its preference, which holds the main thread for tens of
// milliseconds on a busy machine: a theme already in force changes nothing.
TEST_F(WebWindowsTest, AThemeAlreadyInForceLeavesTheToolkitAlone) {
  // Starts from dark so the counts below begin at a known state.
  ASSERT_TRUE(windows_->set_theme("main", "dark"));
  GtkSettings* settings = gtk_settings_get_default();
  ASSERT_NE(settings, nullptr);
  int changes = 0;
  // Counts each notify of the prefer-dark property. The swapped connect passes &changes as the
  // lambda's argument.
  const gulong handler =
      g_signal_connect_swapped(settings, "notify::gtk-application-prefer-dark-theme",
                               G_CALLBACK(+[](int* count) { ++*count; }), &changes);
  struct Case {
    std::optional<std::string> theme;
    int changes;  // counted from the start
  };
  // From dark; "system" is light on this desktop.
  const Case cases[] = {{"dark", 0},       {"dark", 0}, {"light", 1},      {"light", 1},
                        {std::nullopt, 1}, {"dark", 2}, {std::nullopt, 3}, {std::nullopt, 3}};
  // The counts are cumulative. dark to light makes 1, light to system (light here) adds none,
  // system to dark makes 2, and dark to system makes 3.
  for (const Case& c : cases) {
    ASSERT_TRUE(windows_->set_theme("main", c.theme));
    EXPECT_EQ(changes, c.changes) << c.theme.value_or("system");
  }
  // Disconnected before changes goes out of scope, because the handler holds its address.
  g_signal_handler_disconnect(settings, handler);
  ASSERT_TRUE(windows_->set_theme("main", "dark"));
}

TEST_F(WebWindowsTest, InnerFramesGetNoBridge) {
  wait_probe();
  auto report = wait_command("frame_report", "probe");
  ASSERT_TRUE(report.has_value());
  // The inner frame reports the bridge as "undefined", while its report still reaches the test
  // through the probe page.
  EXPECT_EQ(report->args["bridge"], "undefined");
  EXPECT_EQ(report->url, "qado://localhost/probe.html");
}

TEST_F(WebWindowsTest, FollowedLinksGoToTheDesktopAndThePageStays) {
  wait_probe();
  struct Case {
    json act;
    std::optional<std::string> opened;  // what the launcher got; none: nothing
  };
  const Case cases[] = {
      {{{"kind", "click"}, {"id", "web"}}, "web https://example.org/page?a=1&b=$(x)"},
      {{{"kind", "click"}, {"id", "mail"}}, "mail mailto:help@example.org?subject=Hi"},
      {{{"kind", "click"}, {"id", "blank"}}, "web https://example.org/new"},
      {{{"kind", "click"}, {"id", "file"}}, std::nullopt},
      // Not followed by the user: refused, and nothing is opened.
      {{{"kind", "assign"}, {"url", "https://example.org/script"}}, std::nullopt},
      {{{"kind", "assign"}, {"url", "qado://elsewhere/probe.html"}}, std::nullopt},
      {{{"kind", "assign"}, {"url", "about:blank"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Counts the links recorded before this case, so only the link this case opens is compared.
    auto before = launcher_->opened().size();
    take("pong");
    ASSERT_TRUE(windows_->emit("act", c.act.dump()));
    // A navigation the page starts is decided while the loop runs; the ping comes after it.
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    // The ping follows the 300 ms pump. The pong's href shows the page stayed on probe.html.
    ASSERT_TRUE(windows_->emit("act", R"({"kind":"ping"})"));
    auto pong = wait_command("pong", "probe");
    ASSERT_TRUE(pong.has_value()) << c.act.dump();
    EXPECT_EQ(pong->args["href"], "qado://localhost/probe.html") << c.act.dump();
    auto opened = launcher_->opened();
    if (c.opened) {
      // A followed link records exactly one entry.
      ASSERT_EQ(opened.size(), before + 1) << c.act.dump();
      EXPECT_EQ(opened.back(), *c.opened);
    } else {
      EXPECT_EQ(opened.size(), before) << c.act.dump();
    }
  }
  // The page never reloaded, since it sent no new "probe_loaded".
  EXPECT_TRUE(take("probe_loaded").empty());  // the page never reloaded
}

// What a payload holds reaches the page as the same text, quotes, script ends and line separators
// included; a broken UTF-8 sequence arrives as U+FFFD.
TEST_F(WebWindowsTest, AnEventsPayloadReachesThePageAsItsWholeText) {
  wait_probe();
  const std::string sent = R"({"kind":"echo","text":"\"'</script>\u2028)"
                           "\xE2\x80\xA8 \xFF end\"}";
  ASSERT_TRUE(windows_->emit("act", sent));
  auto echoed = wait_command("echoed", "probe");
  ASSERT_TRUE(echoed.has_value());
  EXPECT_EQ(echoed->args["name"], "act");
  // The text comes back unchanged except for the 0xFF byte, which becomes EF BF BD, the UTF-8
  // encoding of U+FFFD.
  EXPECT_EQ(echoed->args["payload"], R"({"kind":"echo","text":"\"'</script>\u2028)"
                                     "\xE2\x80\xA8 \xEF\xBF\xBD end\"}");
}

TEST_F(WebWindowsTest, AnEventThatFailsInAPageIsLogged) {
  wait_probe();
  std::mutex log_mutex;
  std::vector<std::string> log;
  // The sink captures every log message under log_mutex while the event fails in the probe page.
  set_log_sink([&](std::string_view message) {
    std::lock_guard lock(log_mutex);
    log.emplace_back(message);
  });
  ASSERT_TRUE(windows_->emit("act", R"({"kind":"throw"})"));
  bool logged = pump_until([&] {
    std::lock_guard lock(log_mutex);
    return std::any_of(log.begin(), log.end(), [](const std::string& m) {
      return m.find("the event did not reach the page of the window probe") != std::string::npos;
    });
  });
  // Cleared before the checks run, because the sink refers to the local log and mutex.
  set_log_sink({});
  EXPECT_TRUE(logged);
  std::lock_guard lock(log_mutex);
  // Only the probe page failed, so no message may name the main window.
  for (const auto& m : log) EXPECT_EQ(m.find("window main"), std::string::npos) << m;
}

TEST_F(WebWindowsTest, ACallIsDecidedByThePageThatMadeItNotTheOneLoading) {
  wait_probe();
  // The probe page starts loading probe.html?after and makes a call while it is leaving.
  ASSERT_TRUE(windows_->emit("act", R"({"kind":"call-while-leaving","url":"probe.html?after"})"));
  auto call = wait_command("while_leaving", "probe");
  ASSERT_TRUE(call.has_value());
  // The call is attributed to the page that made it, probe.html, not the one loading.
  EXPECT_EQ(call->url, "qado://localhost/probe.html");
  auto loaded = wait_command("probe_loaded", "probe");
  ASSERT_TRUE(loaded.has_value());
  // The new page did load, with its query string.
  EXPECT_EQ(loaded->args["href"], "qado://localhost/probe.html?after");
}

// The share of the rectangle's pixels within a few steps of the colour (0xRRGGBB).
double colour_share(const RgbaImage& image, Rect area, std::uint32_t rgb) {
  // Allows a difference of up to 12 on each channel.
  const auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
  std::size_t hits = 0;
  std::size_t total = 0;
  // The rectangle is clipped to the image, and right and bottom are exclusive.
  for (int y = std::max(area.top, 0); y < std::min(area.bottom, image.height); ++y) {
    for (int x = std::max(area.left, 0); x < std::min(area.right, image.width); ++x) {
      // Pixels are stored in rows of 4 bytes each. Pixel (2,1) in a 10-wide image starts at byte
      // (1*10+2)*4 = 48.
      const auto* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      ++total;
      if (near(p[0], (rgb >> 16) & 0xFF) && near(p[1], (rgb >> 8) & 0xFF) && near(p[2], rgb & 0xFF))
        ++hits;
    }
  }
  // An area lying fully outside the image counts as a share of 0.
  return total == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(total);
}

TEST_F(WebWindowsTest, ScreenshotOfBothWindows) {
  wait_ready();
  ASSERT_TRUE(windows_->set_theme("main", "dark"));
  ASSERT_TRUE(windows_->show("main"));
  ASSERT_TRUE(windows_->move_to("main", {60, 60}));
  ASSERT_TRUE(windows_->move_to("toast", {800, 600}));
  ASSERT_TRUE(windows_->show("toast"));
  // The shot is saved under the build's artifacts folder so it survives the run.
  auto folder = std::filesystem::path(QADO_BINARY_DIR) / "artifacts" / "screenshots";
  std::filesystem::create_directories(folder);
  auto file = folder / "web_windows.png";
  const auto at = windows_->outer_position("main");
  const auto size = windows_->outer_size("main");
  ASSERT_TRUE(at && size);

  // The notice's card (light, inside the notice's 8-pixel padding) and the settings page's dark
  // background are drawn where their windows are, and the empty screen beside them is neither.
  constexpr std::uint32_t CARD = 0xF5F5F7;
  constexpr std::uint32_t PAGE = 0x1E1F24;
  // The notice sits at (800,600). This rectangle spans x 820..1080 and y 614..644, inside its
  // padding.
  const Rect card{800 + 20, 600 + 14, 800 + 300 - 20, 600 + 44};
  // Lies right of the notice's edge at 1100 and below its bottom at 680.
  const Rect empty{1120, 700, 1280, 800};
  // Main's frame inset by 60 at the sides, 120 at the top and 40 at the bottom, well inside the
  // page's background.
  const Rect page{at->x + 60, at->y + 120, at->x + size->width - 60, at->y + size->height - 40};
  // Shot again until both pages have painted: a loaded machine paints later.
  std::optional<RgbaImage> screen;
  pump_until([&] {
    // Removes the previous shot so a failed capture can't leave a stale file to be decoded.
    std::filesystem::remove(file);
    auto shot =
        session_->run({"import", "-window", "root", file.string()}, std::chrono::seconds(20));
    if (shot.exit_code != 0) return false;
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> png(std::istreambuf_iterator<char>(in), {});
    auto decoded = linux_desktop::decode_png(png);
    if (!decoded) return false;
    screen = std::move(*decoded);
    // Both windows must show more than 60% of their colour before the loop stops.
    return colour_share(*screen, card, CARD) > 0.6 && colour_share(*screen, page, PAGE) > 0.6;
  });
  ASSERT_TRUE(screen.has_value());
  EXPECT_GT(colour_share(*screen, card, CARD), 0.6);
  EXPECT_LT(colour_share(*screen, empty, CARD), 0.1);
  EXPECT_GT(colour_share(*screen, page, PAGE), 0.6);
  EXPECT_LT(colour_share(*screen, empty, PAGE), 0.1);
  // Hides both windows again.
  EXPECT_TRUE(windows_->hide("toast"));
  EXPECT_TRUE(windows_->hide("main"));
}

}  // namespace
