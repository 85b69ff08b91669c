// What the desktop's input events become on the hook channel, the hint's click codes from the hit
// area, and the hook thread's start.
#include "watch_test_support.h"

namespace qado::watch::testing {
namespace {

using platform::InputEvent;
using platform::MouseButton;
using platform::Point;

class HookTest : public WatchTest {
 public:
  static InputEvent button(MouseButton b, bool down, std::optional<Point> p) {
    InputEvent e;
    e.kind = InputEvent::Kind::Button;
    e.time = at(5ms);
    e.button = b;
    e.down = down;
    e.position = p;
    return e;
  }
};

TEST_F(HookTest, KeysAndForegroundKeepTheirTimeTextAndLanguage) {
  InputEvent key;
  key.kind = InputEvent::Kind::Key;
  key.time = at(7ms);
  key.vk = vk::LMENU;
  key.text = "ش";
  key.language = LANG_ARABIC;
  auto sent = hook_event_for(app, key);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->time, at(7ms));
  EXPECT_EQ(sent->code, vk::LMENU);
  EXPECT_TRUE(sent->down);
  EXPECT_EQ(sent->text, "ش");
  EXPECT_EQ(sent->language, LANG_ARABIC);
  key.down = false;
  sent = hook_event_for(app, key);
  ASSERT_TRUE(sent);
  EXPECT_FALSE(sent->down);

  // Of the other keys' releases only one held into its repeats is sent: a keystroke is one event.
  key.vk = 'A';
  EXPECT_FALSE(hook_event_for(app, key));
  key.repeated = true;
  sent = hook_event_for(app, key);
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->repeated);
  for (std::uint32_t modifier : {vk::LSHIFT, vk::RCONTROL, vk::RMENU, vk::LWIN}) {
    key.vk = modifier;
    key.repeated = false;
    EXPECT_TRUE(hook_event_for(app, key)) << modifier;
  }

  InputEvent focus;
  focus.kind = InputEvent::Kind::Foreground;
  focus.time = at(9ms);
  focus.window = 42;
  sent = hook_event_for(app, focus);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->code, FOREGROUND_CODE);
  EXPECT_EQ(sent->hwnd, 42u);
  EXPECT_EQ(sent->time, at(9ms));
}

TEST_F(HookTest, ButtonsAgainstTheHitArea) {
  const platform::Rect card{100, 100, 400, 200};
  const platform::Rect ignore{300, 150, 380, 180};
  struct Case {
    const char* name;
    std::uint32_t mode;
    MouseButton button;
    bool down;
    Point at;
    std::optional<std::uint32_t> sent;
    bool told = true;  // whether the desktop tells where the press was
  };
  const Case cases[] = {
      {"mode 1, left inside the button",
       app::HIT_CARD_AND_IGNORE,
       MouseButton::Left,
       true,
       {310, 160},
       HINT_IGNORE_CODE},
      {"mode 1, left elsewhere on the card",
       app::HIT_CARD_AND_IGNORE,
       MouseButton::Left,
       true,
       {110, 110},
       HINT_FIX_CODE},
      {"mode 0, left where the button would be",
       app::HIT_CARD,
       MouseButton::Left,
       true,
       {310, 160},
       HINT_FIX_CODE},
      {"release on the card", app::HIT_CARD, MouseButton::Left, false, {110, 110}, std::nullopt},
      {"right press on the card",
       app::HIT_CARD,
       MouseButton::Right,
       true,
       {110, 110},
       std::nullopt},
      {"middle press on the card",
       app::HIT_CARD,
       MouseButton::Middle,
       true,
       {110, 110},
       std::nullopt},
      {"card's right edge", app::HIT_CARD, MouseButton::Left, true, {400, 150}, MOUSE_BUTTON_CODE},
      {"card's bottom edge", app::HIT_CARD, MouseButton::Left, true, {150, 200}, MOUSE_BUTTON_CODE},
      {"card's top left corner", app::HIT_CARD, MouseButton::Left, true, {100, 100}, HINT_FIX_CODE},
      {"inactive: where the notice was",
       app::HIT_INACTIVE,
       MouseButton::Left,
       true,
       {110, 110},
       MOUSE_BUTTON_CODE},
      {"right press elsewhere",
       app::HIT_CARD,
       MouseButton::Right,
       true,
       {10, 10},
       MOUSE_BUTTON_CODE},
      {"release elsewhere", app::HIT_CARD, MouseButton::Left, false, {10, 10}, std::nullopt},
      {"left press on another window, where the card is",
       app::HIT_CARD_AND_IGNORE,
       MouseButton::Left,
       true,
       {310, 160},
       MOUSE_BUTTON_CODE,
       false},
      {"release on another window",
       app::HIT_CARD,
       MouseButton::Left,
       false,
       {110, 110},
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.TOAST_HIT_AREA.set({c.mode, ignore, card});
    const auto sent =
        hook_event_for(app, button(c.button, c.down, c.told ? std::optional(c.at) : std::nullopt));
    ASSERT_EQ(sent.has_value(), c.sent.has_value());
    if (!sent) continue;
    EXPECT_EQ(sent->code, *c.sent);
    EXPECT_TRUE(sent->down);
    EXPECT_EQ(sent->time, at(5ms));
  }
}

TEST_F(HookTest, HookThreadForwardsThroughTheCellOnceStarted) {
  auto [sender, receiver] = make_hook_channel();
  fake.user_key(vk::KEY_A, true);  // before the watch runs: nothing
  run_hook_thread(app);
  fake.user_key(vk::KEY_A, true);  // the cell is not set yet: nothing
  ASSERT_TRUE(app.HOOK_SENDER.set(sender));
  fake.user_key(vk::KEY_A, true);
  fake.user_button(MouseButton::Left, true, {1, 1});
  fake.set_foreground(editor);
  std::vector<std::uint32_t> codes;
  while (auto e = receiver.try_receive()) codes.push_back(e->code);
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{vk::KEY_A, MOUSE_BUTTON_CODE, FOREGROUND_CODE}));
  EXPECT_NE(log_text().find("keyboard watcher on"), std::string::npos);
}

TEST_F(HookTest, HookThreadLogsWhatDoesNotRun) {
  struct Case {
    fake::WatchFailures failures;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {{"no XInput", "", ""},
       {"keyboard watcher failed: no XInput"},
       {"keyboard watcher on", "mouse watcher failed", "foreground watcher failed"}},
      {{"", "no pointer", "no EWMH"},
       {"mouse watcher failed: no pointer", "foreground watcher failed\n", "keyboard watcher on"},
       {"keyboard watcher failed"}},
  };
  for (const Case& c : cases) {
    fake::FakeDesktop desktop;
    desktop.set_watch_failures(c.failures);
    app::App other{store, desktop, context};
    std::filesystem::remove(dir / "qado.log");
    run_hook_thread(other);
    const std::string log = log_text();
    for (const auto& line : c.present) EXPECT_NE(log.find(line), std::string::npos) << line;
    for (const auto& line : c.absent) EXPECT_EQ(log.find(line), std::string::npos) << line;
  }
}

TEST_F(HookTest, ChannelKeepsOrderAndDropsSendsWithoutAReceiver) {
  auto [sender, receiver] = make_hook_channel();
  for (std::uint32_t code = 10; code < 20; ++code) sender.send({at(0ms), 0, code, true});
  for (std::uint32_t code = 10; code < 20; ++code) EXPECT_EQ(receiver.receive()->code, code);
  EXPECT_FALSE(receiver.try_receive());
  { auto gone = std::move(receiver); }
  sender.send({at(0ms), 0, 1, true});  // dropped, no error
  auto [sender2, receiver2] = make_hook_channel();
  sender2.send({at(0ms), 0, 5, true});
  { auto gone = std::move(sender2); }
  EXPECT_EQ(receiver2.receive()->code, 5u);  // what was sent is still read
  EXPECT_FALSE(receiver2.receive());         // then the end
}

TEST_F(HookTest, ChannelHandsOverBacklogsOfAnySizeInOrder) {
  auto [sender, receiver] = make_hook_channel();
  std::uint32_t next_sent = 0, next_received = 0;
  // A backlog far beyond what a buffer keeps between batches, then small batches after it.
  for (const std::uint32_t batch : {5000u, 3u, 1u, 2000u, 7u}) {
    for (std::uint32_t i = 0; i < batch; ++i) {
      HookEvent event{at(0ms), 0, next_sent++, true};
      event.text = "text of " + std::to_string(event.code);  // beyond the string's own room
      sender.send(event);
    }
    for (std::uint32_t i = 0; i < batch; ++i) {
      auto event = receiver.receive();
      ASSERT_TRUE(event);
      EXPECT_EQ(event->code, next_received);
      EXPECT_EQ(event->text, "text of " + std::to_string(next_received));
      ++next_received;
    }
    EXPECT_FALSE(receiver.try_receive());
  }
}

}  // namespace
}  // namespace qado::watch::testing
