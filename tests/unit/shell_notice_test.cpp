// Notices: shortening, placement, generations of the hide timer and the hit area of the card.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <utility>

#include "app/events.h"
#include "app/notice.h"
#include "shell_test_support.h"

namespace qado::shell {
namespace {

using namespace std::chrono_literals;

// Each run of white space, whether ASCII, U+00A0, U+3000 or U+2028, becomes one space, and the
// ends are trimmed. If the joined text is then longer than 34 characters, the first 33 are kept
// and an ellipsis is added. Length is counted in characters, not bytes: 34 two-byte Arabic letters
// stay whole, and 35 are cut to 66 bytes. For a33 + "  b c", the joined text has 37 characters, so
// it is cut inside the a's.
TEST(ShortenPreview, WhiteSpaceAndLength) {
  const std::string a33(33, 'a');
  const std::string ar34 = [] {
    std::string s;
    for (int i = 0; i < 34; ++i) s += "ش";
    return s;
  }();
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           Case{" \t\na \r\n\u00A0 b\u3000 ", "a b"},
           Case{"", ""},
           Case{" \u2028 ", ""},
           Case{std::string(34, 'x'), std::string(34, 'x')},
           Case{std::string(35, 'x'), std::string(33, 'x') + "…"},
           Case{a33 + "  b c", a33 + "…"},  // the joined text counts, not the original
           Case{ar34, ar34},
           Case{ar34 + "ش", ar34.substr(0, 33 * 2) + "…"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(app::shorten_preview(c.in), c.out);
  }
}

// Two monitors side by side, each a pair of rects given as left, top, right, bottom. The placement
// tests below put the toast against the second rect of each pair: bottom 1040 on the primary
// monitor, and right 3840 with bottom 1160 on the other.
class NoticeTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    fake.set_monitors(
        {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1200}, {1920, 0, 3840, 1160}}});
  }
  // An actionable notice with both action labels and a 6000 ms duration, for the tests where the
  // hit area and TOAST_ACTIONABLE matter.
  app::Notice hint() {
    app::Notice n;
    n.kind = app::NoticeKind::Hint;
    n.title = "t";
    n.ms = 6000;
    n.fix = "Fix it";
    n.ignore = "Don't warn me";
    return n;
  }
  platform::Point toast_position() { return fake.web_window("toast")->position; }
  bool toast_visible() { return fake.web_window("toast")->visible; }
};

// Keys come out in this fixed order. lang and theme are taken from settings. An Ok notice from
// notify gets 2100 ms and empty action labels.
TEST_F(NoticeTest, NotifySendsTheNoticeInKeyOrder) {
  change([](auto& s) {
    s.lang = "en";
    s.theme = "light";
  });
  notify(app, app::NoticeKind::Ok, "Fixed", "", "hgs", "الس");
  EXPECT_EQ(
      events(app::EVENT_TOAST),
      std::vector<std::string>{
          R"({"kind":"ok","title":"Fixed","detail":"","before":"hgs","after":"الس","lang":"en","theme":"light","ms":2100,"fix":"","ignore":""})"});
  EXPECT_TRUE(toast_visible());
}

// With show_toast off, notify emits nothing, leaves the window hidden and does not move
// TOAST_GENERATION. notify_with_duration still emits while the setting remains off.
TEST_F(NoticeTest, NotifyWithNoticesOffChangesNothing) {
  change([](auto& s) { s.show_toast = false; });
  const auto generation = app.TOAST_GENERATION.load();
  notify(app, app::NoticeKind::Info, "x", "y", "", "");
  EXPECT_TRUE(fake.emitted().empty());
  EXPECT_FALSE(toast_visible());
  EXPECT_EQ(app.TOAST_GENERATION.load(), generation);

  notify_with_duration(app, app::NoticeKind::Info, "Update", "", "", "", 5000);
  EXPECT_EQ(events(app::EVENT_TOAST).size(), 1u);
}

// The toast goes to the bottom-right corner of the foreground window's monitor, and its 360x132
// size and 12-pixel margin all scale together. At 1.25 the size is 450x165 with a margin of 15, so
// the toast sits at x = 3840 - 465 = 3375 and y = 1160 - 180 = 980.
TEST_F(NoticeTest, PlacedAtTheCornerOfTheForegroundMonitorByScale) {
  const auto window = fake.add_window({.title = "editor", .monitor = 1});
  fake.set_foreground(window);
  struct Case {
    double scale;
    int margin;
  };
  for (const Case& c : {Case{1.0, 12}, Case{1.25, 15}, Case{1.5, 18}, Case{1.75, 21}}) {
    SCOPED_TRACE(c.scale);
    fake.set_scale_factor("toast", c.scale);
    notify(app, app::NoticeKind::Info, "x", "", "", "");
    const int width = static_cast<int>(360 * c.scale), height = static_cast<int>(132 * c.scale);
    EXPECT_EQ(toast_position(),
              (platform::Point{3840 - (width + c.margin), 1160 - (height + c.margin)}));
  }
}

TEST_F(NoticeTest, WithoutAForegroundWindowThePrimaryMonitor) {
  notify(app, app::NoticeKind::Info, "x", "", "", "");
  // At scale 1, 372 is 360 + 12 and 144 is 132 + 12.
  EXPECT_EQ(toast_position(), (platform::Point{1920 - 372, 1040 - 144}));
}

// Each Info notice arms one 2400 ms hide timer, and the second notice leaves only its own timer
// pending. The toast therefore outlives the first notice's due time at 2400 ms and hides at 3400
// ms, with nothing left pending.
TEST_F(NoticeTest, ANewerNoticeCancelsTheOlderOnesTimer) {
  notify(app, app::NoticeKind::Info, "first", "", "", "");
  EXPECT_EQ(pending(), std::vector<std::chrono::milliseconds>{2400ms});
  advance(1000ms);
  notify(app, app::NoticeKind::Info, "second", "", "", "");
  EXPECT_EQ(pending(), std::vector<std::chrono::milliseconds>{2400ms});

  advance(1400ms);  // when the first notice's timer was due
  EXPECT_TRUE(toast_visible());
  advance(1000ms);
  EXPECT_FALSE(toast_visible());
  EXPECT_TRUE(pending().empty());
}

// A worker that shows or hides a notice hands the window's part to the main thread in one task
// and goes on: here the main thread is busy until the worker has returned.
TEST_F(NoticeTest, FromAnotherThreadANoticeIsOneMainThreadTaskNobodyWaitsFor) {
  struct Case {
    const char* name;
    std::function<void()> act;
    bool visible_after;
  };
  // Both notify and show_notice end with the toast visible, whereas hide ends with it hidden and
  // emits no toast event. That is why only two toast events are counted at the end.
  const Case cases[] = {
      {"notify", [&] { notify(app, app::NoticeKind::Info, "x", "", "", ""); }, true},
      {"hint", [&] { show_notice(app, hint()); }, true},
      {"hide", [&] { hide_toast(app); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> release;
    // The main thread is held by a task blocked on the promise, so nothing the worker posts can
    // run yet. If the worker waited for its task, wait_for would time out after 10 s.
    fake.main_thread().post([busy = release.get_future().share()] { busy.wait(); });
    const std::size_t before = fake.main_thread_hops();
    auto worker = std::async(std::launch::async, c.act);
    const bool returned = worker.wait_for(10s) == std::future_status::ready;
    // Hops are counted while the main thread is still blocked, so each action must have posted
    // exactly one task.
    const std::size_t hops = fake.main_thread_hops() - before;
    // Releasing the main thread lets the posted task run, so visibility can be checked afterwards.
    release.set_value();
    worker.get();
    EXPECT_TRUE(returned) << "the worker waited for the main thread";
    EXPECT_EQ(hops, 1u);
    EXPECT_EQ(toast_visible(), c.visible_after);
  }
  EXPECT_EQ(events(app::EVENT_TOAST).size(), 2u);
}

// An App built on a desktop with no toast window turns showing and hiding into no-ops: nothing is
// emitted and no hide timer is armed.
TEST_F(NoticeTest, WithoutAToastWindowTheNoticeIsDropped) {
  fake::FakeDesktop bare;
  app::App bare_app{store, bare, context};
  const auto generation = app.TOAST_GENERATION.load();
  show_notice(bare_app, hint());
  hide_toast(bare_app);
  EXPECT_TRUE(bare.emitted().empty());
  EXPECT_EQ(app.TOAST_GENERATION.load(), generation);
  EXPECT_TRUE(bare_app.timers.pending().empty());
}

// The card is the expected hit rect in screen pixels for a toast window moved to 1000, 800 at the
// given scale.
struct LayoutCase {
  double scale;
  platform::Rect card;
};

TEST_F(NoticeTest, LayoutOfAnActionableNoticeBecomesTheHitArea) {
  for (const LayoutCase& c :
       {LayoutCase{1.25, {1012, 867, 1437, 952}}, LayoutCase{1.5, {1015, 881, 1525, 983}}}) {
    SCOPED_TRACE(c.scale);
    show_notice(app, hint());
    (void)fake.web_windows().move_to("toast", {1000, 800});
    fake.set_scale_factor("toast", c.scale);
    // Until the page reports its layout, the new notice has no live hit area.
    EXPECT_EQ(app.TOAST_HIT_AREA.get().mode, app::HIT_INACTIVE);

    // Page rects are x, y, width and height, scaled by the window's factor, offset by its position
    // and truncated. At 1.25, left is 1000 + 10 * 1.25 = 1012.5, which truncates to 1012, and
    // right is 1000 + 350 * 1.25 = 1437.5, which truncates to 1437.
    toast_layout(app, {10, 54, 340, 68}, std::nullopt);
    EXPECT_EQ(app.TOAST_HIT_AREA.get(), (app::ToastHitArea{app::HIT_CARD, {}, c.card}));
    // The card takes the click, so it never reaches the window below.
    const auto toast = fake.web_window("toast");
    EXPECT_FALSE(toast->ignore_cursor);
    // The input region is the card made relative to the window's origin.
    EXPECT_EQ(toast->input_region, (platform::Rect{c.card.left - 1000, c.card.top - 800,
                                                   c.card.right - 1000, c.card.bottom - 800}));

    // A second page rect adds an ignore area inside the card. At 1.5 it maps to 1000 + 200 * 1.5 =
    // 1300 and 1000 + 320 * 1.5 = 1480, which is the rect checked after the loop.
    toast_layout(app, {10, 54, 340, 68}, app::PageRect{200, 100, 120, 20});
    EXPECT_EQ(app.TOAST_HIT_AREA.get().mode, app::HIT_CARD_AND_IGNORE);
  }
  EXPECT_EQ(app.TOAST_HIT_AREA.get().ignore, (platform::Rect{1300, 950, 1480, 980}));
}

// A layout counts only while an actionable notice is on screen, so it is ignored for a plain
// notice and after a hint has been hidden, and the window stays click-through.
TEST_F(NoticeTest, LayoutIsIgnoredUnlessTheNoticeOnScreenHasActions) {
  notify(app, app::NoticeKind::Info, "plain", "", "", "");
  toast_layout(app, {10, 54, 340, 68}, std::nullopt);
  EXPECT_EQ(app.TOAST_HIT_AREA.get().mode, app::HIT_INACTIVE);

  show_notice(app, hint());
  hide_toast(app);
  toast_layout(app, {10, 54, 340, 68}, std::nullopt);
  EXPECT_EQ(app.TOAST_HIT_AREA.get().mode, app::HIT_INACTIVE);
  EXPECT_TRUE(fake.web_window("toast")->ignore_cursor);
}

// A newer notice drops the old hit area even if it is itself actionable, and clicks pass through
// until its own layout arrives. Hiding clears both the hit area and TOAST_ACTIONABLE.
TEST_F(NoticeTest, NewNoticeOrHideDeactivatesTheHitArea) {
  show_notice(app, hint());
  toast_layout(app, {0, 0, 10, 10}, std::nullopt);
  ASSERT_EQ(app.TOAST_HIT_AREA.get().mode, app::HIT_CARD);
  show_notice(app, hint());
  EXPECT_EQ(app.TOAST_HIT_AREA.get().mode, app::HIT_INACTIVE);
  EXPECT_TRUE(app.TOAST_ACTIONABLE.load());
  EXPECT_TRUE(fake.web_window("toast")->ignore_cursor);

  toast_layout(app, {0, 0, 10, 10}, std::nullopt);
  hide_toast(app);
  EXPECT_EQ(app.TOAST_HIT_AREA.get().mode, app::HIT_INACTIVE);
  EXPECT_FALSE(app.TOAST_ACTIONABLE.load());
  EXPECT_FALSE(toast_visible());
}

// The desktop of the tests, except that reading the toast's scale factor first runs `during`:
// what another thread does while toast_layout is between its checks and its store.
class InterruptedWebWindows final : public platform::WebWindows {
 public:
  explicit InterruptedWebWindows(platform::WebWindows& inner) : inner_(inner) {}
  // This is a one-shot hook, consumed by the next scale_factor read.
  std::function<void()> during;

  platform::Status create(const std::vector<platform::WebWindowOptions>& windows,
                          platform::WebHandlers handlers,
                          const std::optional<platform::RgbaImage>& icon) override {
    return inner_.create(windows, std::move(handlers), icon);
  }
  bool exists(std::string_view label) override { return inner_.exists(label); }
  platform::Status show(std::string_view label) override { return inner_.show(label); }
  platform::Status hide(std::string_view label) override { return inner_.hide(label); }
  platform::Status unminimize(std::string_view label) override { return inner_.unminimize(label); }
  platform::Status set_focus(std::string_view label) override { return inner_.set_focus(label); }
  platform::Status move_to(std::string_view label, platform::Point at) override {
    return inner_.move_to(label, at);
  }
  platform::Result<platform::Point> outer_position(std::string_view label) override {
    return inner_.outer_position(label);
  }
  platform::Result<platform::Size> outer_size(std::string_view label) override {
    return inner_.outer_size(label);
  }
  platform::Result<double> scale_factor(std::string_view label) override {
    // std::exchange clears the hook before running it, so it fires once and a scale_factor read
    // made inside it does not run it again.
    if (auto run = std::exchange(during, nullptr)) run();
    return inner_.scale_factor(label);
  }
  platform::Status set_ignore_cursor_events(std::string_view label, bool ignore) override {
    return inner_.set_ignore_cursor_events(label, ignore);
  }
  platform::Status set_input_region(std::string_view label,
                                    std::optional<platform::Rect> region) override {
    return inner_.set_input_region(label, region);
  }
  platform::Status set_theme(std::string_view label, std::optional<std::string> theme) override {
    return inner_.set_theme(label, std::move(theme));
  }
  platform::Status emit(std::string_view event, std::string_view payload_json) override {
    return inner_.emit(event, payload_json);
  }

 private:
  platform::WebWindows& inner_;
};

// Every service is forwarded to the inner platform except web_windows, which returns the
// interrupting wrapper.
class InterruptedPlatform final : public platform::Platform {
 public:
  // web is declared after inner_ and is built from the constructor's parameter, so it never reads
  // an uninitialized member.
  explicit InterruptedPlatform(platform::Platform& inner)
      : inner_(inner), web(inner.web_windows()) {}
  platform::MainThread& main_thread() override { return inner_.main_thread(); }
  platform::Application& application() override { return inner_.application(); }
  platform::WebWindows& web_windows() override { return web; }
  platform::Tray& tray() override { return inner_.tray(); }
  platform::GlobalShortcuts& shortcuts() override { return inner_.shortcuts(); }
  platform::Desktop& desktop() override { return inner_.desktop(); }
  platform::KeyboardInjector& injector() override { return inner_.injector(); }
  platform::Clipboard& clipboard() override { return inner_.clipboard(); }
  platform::InputWatch& input_watch() override { return inner_.input_watch(); }
  platform::Autostart& autostart() override { return inner_.autostart(); }
  platform::Launcher& launcher() override { return inner_.launcher(); }
  platform::HttpClient& http() override { return inner_.http(); }
  const platform::ImageCodec& image_codec() override { return inner_.image_codec(); }
  platform::Folders folders() override { return inner_.folders(); }

 private:
  platform::Platform& inner_;

 public:
  InterruptedWebWindows web;
};

// A layout that arrives while its notice goes away (its timer, the full-screen watch, a newer
// notice without actions) must not leave a live card where nothing is shown: the mouse hook would
// swallow the clicks there and start fixes.
TEST_F(NoticeTest, LayoutOverlappingTheNoticesEndLeavesTheHitAreaInactive) {
  InterruptedPlatform interrupted(fake);
  // racing shares the store and context with app, but it reaches its web windows through the
  // wrapper, so the end of the notice runs through app in the middle of racing's layout.
  app::App racing{store, interrupted, context};
  const std::function<void()> ends[] = {
      [&] { hide_toast(app); },
      [&] { notify(app, app::NoticeKind::Info, "plain", "", "", ""); },
  };
  for (const auto& end : ends) {
    show_notice(app, hint());
    interrupted.web.during = end;
    toast_layout(racing, {0, 0, 10, 10}, app::PageRect{0, 0, 5, 5});
    EXPECT_EQ(app.TOAST_HIT_AREA.get().mode, app::HIT_INACTIVE);
    EXPECT_TRUE(fake.web_window("toast")->ignore_cursor);
  }
}

// NaN maps to 0, and values beyond the int32 range saturate. The top is -1e300 and the bottom is
// -1e300 + 5.9, so both become the minimum.
TEST_F(NoticeTest, PageNumbersOutOfRangeAreClamped) {
  show_notice(app, hint());
  (void)fake.web_windows().move_to("toast", {0, 0});
  toast_layout(app, {std::nan(""), -1e300, 1e300, 5.9}, std::nullopt);
  const platform::Rect card = app.TOAST_HIT_AREA.get().card;
  EXPECT_EQ(card.left, 0);
  EXPECT_EQ(card.top, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(card.right, 0);  // NaN + width is still not a number
  EXPECT_EQ(card.bottom, std::numeric_limits<std::int32_t>::min());
}

// The layout hint is shown even with show_toast off, and its before text is joined like a preview.
// The title and labels follow lang. The fix label names the double-Shift shortcut, wrapped in
// U+2066 and U+2069 isolates, while double_shift is on, and names Ctrl+Alt+K once it is off.
TEST_F(NoticeTest, LayoutHintNamesTheFixAndShowsEvenWithNoticesOff) {
  change([](auto& s) {
    s.lang = "en";
    s.show_toast = false;
  });
  watch::show_layout_hint(app, "hgsghl  ugd;l", "السلام عليكم");
  change([](auto& s) {
    s.lang = "ar";
    s.double_shift = false;
  });
  watch::show_layout_hint(app, "a", "b");
  EXPECT_EQ(
      events(app::EVENT_TOAST),
      (std::vector<std::string>{
          R"({"kind":"hint","title":"Wrong keyboard layout?","detail":"","before":"hgsghl ugd;l","after":"السلام عليكم","lang":"en","theme":"dark","ms":6000,"fix":"Fix it  )"
          "\u2066Shift ×2\u2069"
          R"(","ignore":"Don't warn me"})",
          R"({"kind":"hint","title":"الكيبورد على لغة غلط؟","detail":"","before":"a","after":"b","lang":"ar","theme":"dark","ms":6000,"fix":"صحّحها  Ctrl+Alt+K","ignore":"لا تنبهني عليها"})"}));
  EXPECT_TRUE(app.TOAST_ACTIONABLE.load());
}

}  // namespace
}  // namespace qado::shell
