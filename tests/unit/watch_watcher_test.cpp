// The keyboard watcher on scripted event streams: double Shift, the record of the keys just typed,
// and the words it hands to the word check.
#include <algorithm>

#include "watch_test_support.h"

namespace qado::watch::testing {
namespace {

using ms = std::chrono::milliseconds;

class WatcherTest : public WatchTest {};

struct ShiftCase {
  const char* name;
  std::vector<std::pair<ms, ms>> taps;  // press and release times
  int fixes;
};

TEST_F(WatcherTest, DoubleShiftTimings) {
  const ShiftCase cases[] = {
      {"250 ms tap, 350 ms gap, 100 ms tap", {{0ms, 250ms}, {600ms, 700ms}}, 1},
      {"first tap held 300 ms", {{0ms, 300ms}, {400ms, 450ms}}, 0},
      {"second tap held 300 ms", {{0ms, 100ms}, {200ms, 500ms}}, 0},
      {"gap of 400 ms", {{0ms, 100ms}, {500ms, 550ms}}, 0},
      {"gap of 399 ms", {{0ms, 100ms}, {499ms, 550ms}}, 1},
      {"three quick taps", {{0ms, 50ms}, {100ms, 150ms}, {200ms, 250ms}}, 1},
      {"four quick taps", {{0ms, 50ms}, {100ms, 150ms}, {200ms, 250ms}, {300ms, 350ms}}, 2},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixes = 0;
    const ms base = clock_ms + 10s;  // far from the previous case
    for (const auto& [down, up] : c.taps) shift_tap(base + down, base + up);
    clock_ms = base + 10s;
    EXPECT_EQ(fixes, c.fixes);
  }
}

TEST_F(WatcherTest, DoubleShiftFiresAtTheSecondReleaseWithEitherShiftKey) {
  shift_tap(0ms, 50ms, vk::LSHIFT);
  send(vk::RSHIFT, true, 100ms);
  send(vk::RSHIFT, true, 130ms);  // key repeat keeps the first press time
  EXPECT_EQ(fixes, 0);
  send(vk::RSHIFT, false, 150ms);
  EXPECT_EQ(fixes, 1);
}

// Both Shift keys pressed together and let go are one press, not two taps.
TEST_F(WatcherTest, BothShiftKeysHeldTogetherAreNoDoubleShift) {
  send(vk::LSHIFT, true, 0ms);
  send(vk::RSHIFT, true, 40ms);
  send(vk::RSHIFT, false, 100ms);
  send(vk::LSHIFT, false, 150ms);
  EXPECT_EQ(fixes, 0);
  shift_tap(300ms, 350ms);  // nor does the chord pair with a tap after it
  EXPECT_EQ(fixes, 0);
}

TEST_F(WatcherTest, ARepeatedReleaseDoesNotBreakADoubleShift) {
  // Some injectors (xdotool among them) send a modifier's release twice.
  for (auto start : {0ms, 120ms}) {
    send(vk::LSHIFT, true, start);
    send(vk::LSHIFT, false, start + 50ms);
    send(vk::LSHIFT, false, start + 51ms);
  }
  EXPECT_EQ(fixes, 1);
}

TEST_F(WatcherTest, WhatBreaksADoubleShift) {
  struct Break {
    const char* name;
    std::function<void(WatcherTest&)> between;  // at 70 ms, between the taps
  };
  const Break breaks[] = {
      {"a letter", [](WatcherTest& t) { t.tap(vk::KEY_A, 70ms); }},
      {"a mouse press", [](WatcherTest& t) { t.send(MOUSE_BUTTON_CODE, true, 70ms); }},
      {"Ctrl", [](WatcherTest& t) { t.tap(vk::LCONTROL, 70ms); }},
      {"a key without a code", [](WatcherTest& t) { t.tap(vk::UNASSIGNED, 70ms); }},
  };
  for (const Break& b : breaks) {
    SCOPED_TRACE(b.name);
    fixes = 0;
    clear_typing();
    watcher = KeyWatcher(app);
    shift_tap(0ms, 50ms);
    b.between(*this);
    shift_tap(150ms, 200ms);
    EXPECT_EQ(fixes, 0);
  }
}

TEST_F(WatcherTest, KeyWhileShiftIsHeldSpoilsTheTap) {
  send(vk::LSHIFT, true, 0ms);
  tap(vk::KEY_A, 20ms);
  send(vk::LSHIFT, false, 60ms);
  shift_tap(100ms, 150ms);
  EXPECT_EQ(fixes, 0);
  shift_tap(200ms, 250ms);  // the last clean tap and this one make a pair
  EXPECT_EQ(fixes, 1);
}

TEST_F(WatcherTest, HintClickDoesNotBreakADoubleShift) {
  shift_tap(0ms, 50ms);
  send(HINT_FIX_CODE, true, 70ms);
  EXPECT_EQ(fixes, 1);  // the click itself asks for a fix
  shift_tap(100ms, 150ms);
  EXPECT_EQ(fixes, 2);
}

TEST_F(WatcherTest, DoubleShiftOffDoesNothing) {
  auto record = stored();
  record.double_shift = false;
  sync_watch_flags(app, record);
  shift_tap(0ms, 50ms);
  shift_tap(100ms, 150ms);
  EXPECT_EQ(fixes, 0);
}

TEST_F(WatcherTest, DoubleShiftEndsTheRunOfKeys) {
  type("abc");
  shift_tap(clock_ms, clock_ms + 30ms);
  shift_tap(clock_ms + 100ms, clock_ms + 130ms);
  EXPECT_EQ(fixes, 1);
  const fixer::TypingState record = typing();
  EXPECT_TRUE(record.current.empty());
  EXPECT_EQ(chars(record.previous), U"abc");
  EXPECT_EQ(record.previous_end, at(clock_ms + 130ms));  // the release's own time
  EXPECT_TRUE(watcher.state().typed_word.empty());
}

TEST_F(WatcherTest, RecordKeepsEachKeysTextLanguageAndShiftedCharacter) {
  send(vk::RSHIFT, true, 0ms);
  send(key_of('h'), true, 10ms, LANG_ARABIC, "أ");
  send(key_of('h'), false, 20ms);
  send(vk::RSHIFT, false, 30ms);
  send(key_of('b'), true, 40ms, LANG_ARABIC, "لا");
  send(key_of('1'), true, 50ms, LANG_ARABIC, "1");
  const fixer::TypingState record = typing();
  ASSERT_EQ(record.current.size(), 3u);
  EXPECT_EQ(record.current[0], (fixer::KeyStroke{U'H', true, "أ"}));
  EXPECT_EQ(record.current[1], (fixer::KeyStroke{U'b', true, "لا"}));
  EXPECT_EQ(record.current[2], (fixer::KeyStroke{U'1', true, "1"}));
  EXPECT_EQ(record.owner, editor);
  EXPECT_EQ(watcher.state().typed_word, "Hb1");
}

TEST_F(WatcherTest, ALayoutChangeStartsANewRun) {
  type("abc ");
  type("hgs", LANG_ARABIC);
  fixer::TypingState record = typing();
  EXPECT_EQ(chars(record.current), U"hgs");
  EXPECT_TRUE(record.previous.empty());
  // A shortcut's chord on another layout (a tool may switch it for the key) keeps the run.
  send(vk::LCONTROL, true, clock_ms);
  tap(key_of('s'), clock_ms + 10ms, LANG_ENGLISH);
  send(vk::LCONTROL, false, clock_ms + 40ms);
  EXPECT_EQ(chars(typing().previous), U"hgs");
  // Back on the first layout after the run the chord ended: that run is no part of the new one.
  clock_ms += 100ms;
  type("ab");
  record = typing();
  EXPECT_EQ(chars(record.current), U"ab");
  EXPECT_TRUE(record.previous.empty());
}

// What one Backspace leaves of the last key, by the key's text and the window: a terminal that
// sends a lam-alef ligature as its two letters (xterm) keeps the lam, the G key's character;
// where the ligature is one character it goes whole; where that is not known, or the key put a
// combining mark or several characters the window may take apart, the record is reset.
TEST_F(WatcherTest, WhatABackspaceLeavesOfTheLastKey) {
  const WindowId xterm = fake.add_window({.title = "xterm", .process = "xterm", .terminal = true});
  const WindowId vte =
      fake.add_window({.title = "vte", .process = "xfce4-terminal", .terminal = true});
  const WindowId other = fake.add_window({.title = "other", .process = "mlterm", .terminal = true});
  struct Case {
    const char* name;
    WindowId window;
    std::uint32_t code;
    std::string text;
    const char32_t* left;  // the record's keys afterwards; none: reset
    const char* word;
  };
  const Case cases[] = {
      {"a letter", editor, key_of('h'), "ا", U"hg", "hg"},
      {"a letter in a terminal", other, key_of('h'), "ا", U"hg", "hg"},
      {"a lam-alef ligature in an editor", editor, key_of('b'), "\uFEFB", U"hg", "hg"},
      {"a lam-alef ligature in xterm", xterm, key_of('b'), "\uFEFB", U"hgg", "hgg"},
      {"a lam-alef ligature in a VTE terminal", vte, key_of('b'), "\uFEFB", U"hg", "hg"},
      {"a lam-alef ligature in another terminal", other, key_of('b'), "\uFEFB", nullptr, ""},
      {"a lam-alef key shown as two letters", editor, key_of('b'), "لا", U"hgg", "hgg"},
      {"a lam-alef key of unknown text", editor, key_of('b'), "", nullptr, ""},
      {"a harakah", editor, key_of('q'), "\u064E", nullptr, ""},
      {"a harakah in xterm", xterm, key_of('q'), "\u064E", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.set_foreground(c.window);
    clear_typing();
    watcher = KeyWatcher(app);
    clock_ms = 0ms;
    type("hg", LANG_ARABIC);
    send(c.code, true, clock_ms, LANG_ARABIC, c.text);
    send(c.code, false, clock_ms + 10ms);
    tap(vk::BACK, clock_ms + 50ms);
    const fixer::TypingState record = typing();
    EXPECT_EQ(chars(record.current), c.left ? c.left : U"");
    EXPECT_EQ(record.current_follows_unknown, c.left == nullptr);
    EXPECT_EQ(watcher.state().typed_word, c.word);
    if (c.left && chars(record.current) == U"hgg") {
      EXPECT_EQ(record.current.back(), (fixer::KeyStroke{U'g', true, "\u0644"}));
    }
  }
}

// After a Backspace that left the screen unknown, the keys typed next continue a word whose
// start is not known, until a blank, a line start or a click; a shortcut's chord keeps it with the
// run it ends.
TEST_F(WatcherTest, KeysAfterUnknownTextFollowItUntilAWordBoundary) {
  const auto unknown_then = [&](std::string_view keys) {
    clear_typing();
    watcher = KeyWatcher(app);
    type("hg", LANG_ARABIC);
    send(key_of('q'), true, clock_ms, LANG_ARABIC, "\u064E");
    tap(vk::BACK, clock_ms + 30ms);
    clock_ms += 100ms;
    type(keys, LANG_ARABIC);
  };
  unknown_then("hg");
  fixer::TypingState record = typing();
  EXPECT_EQ(chars(record.current), U"hg");
  EXPECT_TRUE(record.current_follows_unknown);
  // A blank ends the word: the keys before it are no word of their own.
  type(" hg", LANG_ARABIC);
  record = typing();
  EXPECT_EQ(chars(record.current), U" hg");
  EXPECT_FALSE(record.current_follows_unknown);

  unknown_then("hg");
  send(vk::LCONTROL, true, clock_ms);
  tap(key_of('k'), clock_ms + 10ms);
  send(vk::LCONTROL, false, clock_ms + 40ms);
  record = typing();
  EXPECT_EQ(chars(record.previous), U"hg");
  EXPECT_TRUE(record.previous_follows_unknown);

  for (const std::uint32_t boundary :
       {std::uint32_t{MOUSE_BUTTON_CODE}, std::uint32_t{vk::HOME}, std::uint32_t{vk::RETURN}}) {
    SCOPED_TRACE(boundary);
    unknown_then("hg");
    tap(boundary, clock_ms);
    clock_ms += 50ms;
    type("hg", LANG_ARABIC);
    record = typing();
    EXPECT_EQ(chars(record.current), U"hg");
    EXPECT_FALSE(record.current_follows_unknown);
  }
}

// The times a fix compares its request with: the last key or click that changed the screen, and
// the last event the watcher took, whatever it was.
TEST_F(WatcherTest, TheRecordKeepsTheTimesOfTheLastPressAndTheLastEvent) {
  type("ab");
  EXPECT_EQ(typing().last_press_at, at(50ms));
  send(vk::LCONTROL, true, 200ms);
  tap(key_of('k'), 210ms);
  send(vk::LCONTROL, false, 250ms);
  fixer::TypingState record = typing();
  EXPECT_EQ(record.last_press_at, at(50ms));  // a shortcut's keys change nothing on screen
  EXPECT_EQ(record.seen_until, at(250ms));
  tap(MOUSE_BUTTON_CODE, 300ms);
  EXPECT_EQ(typing().last_press_at, at(300ms));
}

TEST_F(WatcherTest, AKeyHeldPastTheRepeatDelayResetsTheRecord) {
  for (const std::uint32_t held : {std::uint32_t{vk::BACK}, key_of('x'), std::uint32_t{vk::LEFT}}) {
    SCOPED_TRACE(held);
    clear_typing();
    watcher = KeyWatcher(app);
    type("hello ");
    send(held, true, clock_ms);
    watcher.handle(
        HookEvent{.time = at(clock_ms + 900ms), .code = held, .down = false, .repeated = true});
    clock_ms += 1s;
    EXPECT_TRUE(typing().current.empty());
    EXPECT_TRUE(typing().previous.empty());
    EXPECT_TRUE(watcher.state().typed_word.empty());
  }
  // A held modifier puts nothing on screen.
  clear_typing();
  type("abc");
  send(vk::LCONTROL, true, clock_ms);
  watcher.handle(HookEvent{
      .time = at(clock_ms + 900ms), .code = vk::LCONTROL, .down = false, .repeated = true});
  EXPECT_EQ(chars(typing().current), U"abc");
}

TEST_F(WatcherTest, SecretKeysAreRecordedApartAndNeverLookedAt) {
  const auto secret_tap = [&](char c) {
    watcher.handle(HookEvent{
        .time = at(clock_ms), .code = key_of(c), .language = LANG_ENGLISH, .secure = true});
    watcher.handle(HookEvent{.time = at(clock_ms + 20ms), .code = key_of(c), .down = false});
    clock_ms += 50ms;
  };
  type("hi ");
  // Arabic words typed on the English layout: they would raise the hint in any other field.
  for (char c : std::string_view("hgsghl ugd;l hgsghl ")) secret_tap(c);
  EXPECT_TRUE(hints().empty());
  EXPECT_TRUE(watcher.state().typed_word.empty());
  EXPECT_TRUE(watcher.state().suspects.empty());
  fixer::TypingState record = typing();
  // The keys before the field are no part of the run, and every key of the run is marked.
  EXPECT_EQ(chars(record.current), U"hgsghl ugd;l hgsghl ");
  EXPECT_TRUE(std::all_of(record.current.begin(), record.current.end(),
                          [](const fixer::KeyStroke& k) { return k.secure; }));
  // A click keeps nothing of it, and out of the field the next key starts afresh.
  tap(MOUSE_BUTTON_CODE, clock_ms);
  EXPECT_TRUE(typing().before_click.empty());
  secret_tap('x');
  tap(key_of('a'), clock_ms);
  record = typing();
  EXPECT_EQ(chars(record.current), U"a");
  EXPECT_FALSE(record.current[0].secure);
  EXPECT_TRUE(record.previous.empty());
}

TEST_F(WatcherTest, AClickKeepsTheRunItEndedUntilTheNextKey) {
  type("echo hgs");
  tap(MOUSE_BUTTON_CODE, clock_ms);
  tap(MOUSE_BUTTON_CODE, clock_ms + 100ms);  // a double click
  fixer::TypingState record = typing();
  EXPECT_TRUE(record.current.empty());
  EXPECT_EQ(chars(record.before_click), U"echo hgs");
  // The shortcut's chord keeps it; a key typed does not.
  send(vk::LCONTROL, true, clock_ms + 200ms);
  tap(key_of('k'), clock_ms + 210ms);
  send(vk::LCONTROL, false, clock_ms + 240ms);
  EXPECT_EQ(chars(typing().before_click), U"echo hgs");
  tap(key_of('a'), clock_ms + 300ms);
  EXPECT_TRUE(typing().before_click.empty());
}

TEST_F(WatcherTest, PressesCountWhatTheUserTypesAndClicksButNoShortcut) {
  const auto presses = [&] { return typing().presses; };
  type("ab");
  EXPECT_EQ(presses(), 2u);
  tap(vk::BACK, clock_ms);
  tap(vk::RETURN, clock_ms + 50ms);
  tap(MOUSE_BUTTON_CODE, clock_ms + 100ms);
  EXPECT_EQ(presses(), 5u);
  send(vk::LCONTROL, true, clock_ms + 200ms);
  send(vk::LMENU, true, clock_ms + 210ms);
  tap(key_of('k'), clock_ms + 220ms);
  send(vk::LMENU, false, clock_ms + 250ms);
  send(vk::LCONTROL, false, clock_ms + 260ms);
  shift_tap(clock_ms + 300ms, clock_ms + 330ms);
  tap(vk::F1, clock_ms + 400ms);  // a shortcut may be a key of its own
  EXPECT_EQ(presses(), 5u);
}

TEST_F(WatcherTest, LanguageFromTheWindowWhenTheKeyCarriesNone) {
  fake.set_window_language(editor, LANG_ARABIC);
  send(key_of('h'), true, 0ms, 0);
  ASSERT_EQ(typing().current.size(), 1u);
  EXPECT_TRUE(typing().current[0].arabic);
}

TEST_F(WatcherTest, CharacterTable) {
  struct Row {
    std::uint32_t code;
    char32_t plain, shifted;
  };
  const Row rows[] = {
      {vk::KEY_0, U'0', U')'},     {vk::KEY_0 + 2, U'2', U'@'},  {vk::KEY_0 + 9, U'9', U'('},
      {vk::KEY_A, U'a', U'A'},     {vk::KEY_Z, U'z', U'Z'},      {vk::NUMPAD0 + 7, U'7', U'7'},
      {vk::OEM_1, U';', U':'},     {vk::OEM_PLUS, U'=', U'+'},   {vk::OEM_COMMA, U',', U'<'},
      {vk::OEM_MINUS, U'-', U'_'}, {vk::OEM_PERIOD, U'.', U'>'}, {vk::OEM_2, U'/', U'?'},
      {vk::OEM_3, U'`', U'~'},     {vk::OEM_4, U'[', U'{'},      {vk::OEM_5, U'\\', U'|'},
      {vk::OEM_6, U']', U'}'},     {vk::OEM_7, U'\'', U'"'},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(key_char(r.code, false), r.plain);
    EXPECT_EQ(key_char(r.code, true), r.shifted);
  }
  for (std::uint32_t code : {vk::SPACE, vk::F1, vk::ESCAPE, vk::UNASSIGNED, vk::CAPITAL})
    EXPECT_FALSE(key_char(code, false)) << code;
}

TEST_F(WatcherTest, LimitsOfTheRecordAndTheWord) {
  type(std::string(45, 'a'));
  EXPECT_EQ(typing().current.size(), 45u);
  EXPECT_EQ(watcher.state().typed_word, std::string(40, 'a'));
  type(std::string(365, 'b'));
  EXPECT_EQ(typing().current.size(), fixer::MAX_RECORDED_KEYS);
  EXPECT_EQ(chars(typing().current), std::u32string(45, U'a') + std::u32string(355, U'b'));
  tap(vk::SPACE, clock_ms);  // blanks are recorded beyond the limit
  EXPECT_EQ(typing().current.size(), fixer::MAX_RECORDED_KEYS + 1);
}

TEST_F(WatcherTest, Backspace) {
  tap(vk::BACK, 0ms);  // on an empty record: nothing
  EXPECT_TRUE(typing().current.empty());
  clock_ms = 100ms;
  type("abc");
  tap(vk::BACK, clock_ms);
  EXPECT_EQ(chars(typing().current), U"ab");
  EXPECT_EQ(watcher.state().typed_word, "ab");
}

TEST_F(WatcherTest, WhatResetsTheRecord) {
  struct Reset {
    const char* name;
    std::vector<std::uint32_t> held;  // modifiers held around the key
    std::uint32_t key;
    bool moves_to_previous;  // else everything is emptied
  };
  const Reset resets[] = {
      {"Ctrl+C", {vk::LCONTROL}, vk::KEY_C, false},
      {"Ctrl+V", {vk::RCONTROL}, vk::KEY_V, false},
      {"Ctrl+Z", {vk::LCONTROL}, vk::KEY_Z, false},
      {"Ctrl+A", {vk::LCONTROL}, vk::KEY_A, false},
      {"Ctrl+Backspace", {vk::LCONTROL}, vk::BACK, false},
      {"Ctrl+Left", {vk::LCONTROL}, vk::LEFT, false},
      {"Alt+Home", {vk::LMENU}, vk::HOME, false},
      {"Win+Delete", {vk::LWIN}, vk::DELETE_, false},
      {"Ctrl+Alt+K", {vk::LCONTROL, vk::LMENU}, vk::KEY_A + ('k' - 'a'), true},
      {"Ctrl+S", {vk::LCONTROL}, vk::KEY_A + ('s' - 'a'), true},
      {"Left", {}, vk::LEFT, false},
      {"Home", {}, vk::HOME, false},
      {"Escape", {}, vk::ESCAPE, false},
      {"F1", {}, vk::F1, false},
      {"Caps Lock", {}, vk::CAPITAL, false},
      {"a key without a code", {}, vk::UNASSIGNED, false},
      {"mouse press", {}, MOUSE_BUTTON_CODE, false},
      {"Enter", {}, vk::RETURN, false},
      {"Tab", {}, vk::TAB, false},
  };
  for (const Reset& r : resets) {
    SCOPED_TRACE(r.name);
    clear_typing();
    watcher = KeyWatcher(app);
    clock_ms = 0ms;
    type("xyz");
    for (std::uint32_t m : r.held) send(m, true, clock_ms);
    send(r.key, true, clock_ms + 10ms);
    send(r.key, false, clock_ms + 20ms);
    for (std::uint32_t m : r.held) send(m, false, clock_ms + 30ms);
    const fixer::TypingState record = typing();
    EXPECT_TRUE(record.current.empty());
    EXPECT_TRUE(watcher.state().typed_word.empty());
    EXPECT_TRUE(watcher.state().suspects.empty());
    if (r.moves_to_previous) {
      EXPECT_EQ(chars(record.previous), U"xyz");
      EXPECT_EQ(record.previous_end, at(clock_ms + 10ms));
    } else {
      EXPECT_TRUE(record.previous.empty());
      EXPECT_FALSE(record.previous_end);
    }
    // Typing goes on normally once the modifiers are up.
    tap(vk::KEY_A, clock_ms + 100ms);
    EXPECT_EQ(chars(typing().current), U"a");
  }
}

TEST_F(WatcherTest, AnotherWindowStartsANewRecord) {
  type("abc");
  const WindowId other = window("kate");
  type("de");
  const fixer::TypingState record = typing();
  EXPECT_EQ(record.owner, other);
  EXPECT_EQ(chars(record.current), U"de");
  EXPECT_TRUE(record.previous.empty());
  EXPECT_EQ(watcher.state().typed_word, "de");
}

TEST_F(WatcherTest, ForegroundEventAloneKeepsTheRecordUntilTheNextKey) {
  type("abc");
  const WindowId other = window("kate");
  send(FOREGROUND_CODE, true, clock_ms);
  EXPECT_EQ(chars(typing().current), U"abc");
  tap(vk::KEY_A, clock_ms + 10ms);
  EXPECT_EQ(typing().owner, other);
  EXPECT_EQ(chars(typing().current), U"a");
}

TEST_F(WatcherTest, SpaceKeepsTheRecordAndEndsTheWord) {
  type("hi there");
  EXPECT_EQ(chars(typing().current), U"hi there");
  EXPECT_EQ(watcher.state().typed_word, "there");
}

TEST_F(WatcherTest, ReleasesChangeNothing) {
  type("ab");
  send(vk::ESCAPE, false, clock_ms);
  send(MOUSE_BUTTON_CODE, false, clock_ms);
  EXPECT_EQ(chars(typing().current), U"ab");
}

TEST_F(WatcherTest, TabAndEnterCheckTheLastWordThenForgetSuspects) {
  // Two short English words on the Arabic layout make a hint together, not alone.
  for (std::uint32_t end : {vk::TAB, vk::RETURN}) {
    SCOPED_TRACE(end);
    reset_watch_state();
    watcher = KeyWatcher(app);
    const std::size_t shown = hints().size();
    type("hi ", LANG_ARABIC);
    type("ok", LANG_ARABIC);
    tap(end, clock_ms, LANG_ARABIC);
    EXPECT_EQ(hints().size(), shown + 1);  // the word before the key was checked

    watcher = KeyWatcher(app);
    type("hi", LANG_ARABIC);
    tap(end, clock_ms, LANG_ARABIC);
    EXPECT_TRUE(watcher.state().suspects.empty());
    type("ok ", LANG_ARABIC);
    EXPECT_EQ(watcher.state().suspects.size(), 1u);
    EXPECT_EQ(hints().size(), shown + 1);
  }
}

TEST_F(WatcherTest, RunOverTheChannelEndsWhenTheSenderGoes) {
  auto [sender, receiver] = make_hook_channel();
  HookEvent press;
  press.time = at(0ms);
  press.code = vk::KEY_A;
  press.language = LANG_ENGLISH;
  sender.send(press);
  press.code = key_of('b');
  sender.send(press);
  std::thread thread([&, r = receiver] { run_key_watcher(r, app); });
  { auto gone = std::move(sender); }
  thread.join();
  EXPECT_EQ(chars(typing().current), U"ab");
}

}  // namespace
}  // namespace qado::watch::testing
