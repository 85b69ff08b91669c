// Notices: shortening, placement, generations of the hide timer and the hit area of the card.
#include <gtest/gtest.h>

#include "shell/events.h"
#include "shell/notice.h"
#include "shell_test_support.h"

namespace qado::shell {
namespace {

using namespace std::chrono_literals;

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
    EXPECT_EQ(shorten_preview(c.in), c.out);
  }
}

class NoticeTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    fake.set_monitors(
        {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1200}, {1920, 0, 3840, 1160}}});
  }
  Notice hint() {
    Notice n;
    n.kind = NoticeKind::Hint;
    n.title = "t";
    n.ms = 6000;
    n.fix = "Fix it";
    n.ignore = "Don't warn me";
    return n;
  }
  platform::Point toast_position() { return fake.web_window("toast")->position; }
  bool toast_visible() { return fake.web_window("toast")->visible; }
};

TEST_F(NoticeTest, NotifySendsTheNoticeInKeyOrder) {
  change([](auto& s) {
    s.lang = "en";
    s.theme = "light";
  });
  notify(app, NoticeKind::Ok, "Fixed", "", "hgs", "الس");
  EXPECT_EQ(
      events(EVENT_TOAST),
      std::vector<std::string>{
          R"({"kind":"ok","title":"Fixed","detail":"","before":"hgs","after":"الس","lang":"en","theme":"light","ms":2100,"fix":"","ignore":""})"});
  EXPECT_TRUE(toast_visible());
}

TEST_F(NoticeTest, NotifyWithNoticesOffChangesNothing) {
  change([](auto& s) { s.show_toast = false; });
  const auto generation = TOAST_GENERATION.load();
  notify(app, NoticeKind::Info, "x", "y", "", "");
  EXPECT_TRUE(fake.emitted().empty());
  EXPECT_FALSE(toast_visible());
  EXPECT_EQ(TOAST_GENERATION.load(), generation);

  notify_with_duration(app, NoticeKind::Info, "Update", "", "", "", 5000);
  EXPECT_EQ(events(EVENT_TOAST).size(), 1u);
}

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
    notify(app, NoticeKind::Info, "x", "", "", "");
    const int width = static_cast<int>(360 * c.scale), height = static_cast<int>(132 * c.scale);
    EXPECT_EQ(toast_position(),
              (platform::Point{3840 - (width + c.margin), 1160 - (height + c.margin)}));
  }
}

TEST_F(NoticeTest, WithoutAForegroundWindowThePrimaryMonitor) {
  notify(app, NoticeKind::Info, "x", "", "", "");
  EXPECT_EQ(toast_position(), (platform::Point{1920 - 372, 1040 - 144}));
}

TEST_F(NoticeTest, OnlyTheNewestNoticesTimerHides) {
  notify(app, NoticeKind::Info, "first", "", "", "");
  ASSERT_TRUE(clock.wait_for_sleeps(1));
  notify(app, NoticeKind::Info, "second", "", "", "");
  ASSERT_TRUE(clock.wait_for_sleeps(2));
  EXPECT_EQ(clock.pending(), (std::vector<std::chrono::milliseconds>{2400ms, 2400ms}));

  advance();
  EXPECT_TRUE(toast_visible());
  advance();
  EXPECT_FALSE(toast_visible());
}

TEST_F(NoticeTest, WithoutAToastWindowTheNoticeIsDropped) {
  fake::FakeDesktop bare;
  App bare_app{store, bare, context};
  const auto generation = TOAST_GENERATION.load();
  show_notice(bare_app, hint());
  hide_toast(bare_app);
  EXPECT_TRUE(bare.emitted().empty());
  EXPECT_EQ(TOAST_GENERATION.load(), generation);
  EXPECT_EQ(clock.sleeping(), 0u);
}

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
    EXPECT_EQ(TOAST_HIT_AREA.get().mode, HIT_INACTIVE);

    toast_layout(app, {10, 54, 340, 68}, std::nullopt);
    EXPECT_EQ(TOAST_HIT_AREA.get(), (ToastHitArea{HIT_CARD, {}, c.card}));
    // The card takes the click, so it never reaches the window below.
    const auto toast = fake.web_window("toast");
    EXPECT_FALSE(toast->ignore_cursor);
    EXPECT_EQ(toast->input_region, (platform::Rect{c.card.left - 1000, c.card.top - 800,
                                                   c.card.right - 1000, c.card.bottom - 800}));

    toast_layout(app, {10, 54, 340, 68}, PageRect{200, 100, 120, 20});
    EXPECT_EQ(TOAST_HIT_AREA.get().mode, HIT_CARD_AND_IGNORE);
  }
  EXPECT_EQ(TOAST_HIT_AREA.get().ignore, (platform::Rect{1300, 950, 1480, 980}));
}

TEST_F(NoticeTest, LayoutIsIgnoredUnlessTheNoticeOnScreenHasActions) {
  notify(app, NoticeKind::Info, "plain", "", "", "");
  toast_layout(app, {10, 54, 340, 68}, std::nullopt);
  EXPECT_EQ(TOAST_HIT_AREA.get().mode, HIT_INACTIVE);

  show_notice(app, hint());
  hide_toast(app);
  toast_layout(app, {10, 54, 340, 68}, std::nullopt);
  EXPECT_EQ(TOAST_HIT_AREA.get().mode, HIT_INACTIVE);
  EXPECT_TRUE(fake.web_window("toast")->ignore_cursor);
}

TEST_F(NoticeTest, NewNoticeOrHideDeactivatesTheHitArea) {
  show_notice(app, hint());
  toast_layout(app, {0, 0, 10, 10}, std::nullopt);
  ASSERT_EQ(TOAST_HIT_AREA.get().mode, HIT_CARD);
  show_notice(app, hint());
  EXPECT_EQ(TOAST_HIT_AREA.get().mode, HIT_INACTIVE);
  EXPECT_TRUE(TOAST_ACTIONABLE.load());
  EXPECT_TRUE(fake.web_window("toast")->ignore_cursor);

  toast_layout(app, {0, 0, 10, 10}, std::nullopt);
  hide_toast(app);
  EXPECT_EQ(TOAST_HIT_AREA.get().mode, HIT_INACTIVE);
  EXPECT_FALSE(TOAST_ACTIONABLE.load());
  EXPECT_FALSE(toast_visible());
}

TEST_F(NoticeTest, PageNumbersOutOfRangeAreClamped) {
  show_notice(app, hint());
  (void)fake.web_windows().move_to("toast", {0, 0});
  toast_layout(app, {std::nan(""), -1e300, 1e300, 5.9}, std::nullopt);
  const platform::Rect card = TOAST_HIT_AREA.get().card;
  EXPECT_EQ(card.left, 0);
  EXPECT_EQ(card.top, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(card.right, 0);  // NaN + width is still not a number
  EXPECT_EQ(card.bottom, std::numeric_limits<std::int32_t>::min());
}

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
      events(EVENT_TOAST),
      (std::vector<std::string>{
          R"({"kind":"hint","title":"Wrong keyboard layout?","detail":"","before":"hgsghl ugd;l","after":"السلام عليكم","lang":"en","theme":"dark","ms":6000,"fix":"Fix it  )"
          "\u2066Shift ×2\u2069"
          R"(","ignore":"Don't warn me"})",
          R"({"kind":"hint","title":"الكيبورد على لغة غلط؟","detail":"","before":"a","after":"b","lang":"ar","theme":"dark","ms":6000,"fix":"صحّحها  Ctrl+Alt+K","ignore":"لا تنبهني عليها"})"}));
  EXPECT_TRUE(TOAST_ACTIONABLE.load());
}

}  // namespace
}  // namespace qado::shell
