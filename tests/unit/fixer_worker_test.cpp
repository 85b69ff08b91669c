// The fix worker on the in-memory desktop: every outcome and its notice, both paths, terminals,
// the user's clipboard, statistics and the busy flag.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "fixer/input.h"
#include "fixer_test_support.h"
#include "platform/input.h"

namespace qado::fixer::testing {
namespace {

namespace vk = platform::vk;
using platform::KeyInput;

bool injected_chord(const fake::FakeDesktop& fake, std::uint16_t key) {
  for (const auto& batch : fake.injected_batches())
    for (std::size_t i = 0; i + 1 < batch.size(); ++i)
      if (batch[i] == KeyInput{vk::CONTROL, 0, 0} && batch[i + 1] == KeyInput{key, 0, 0})
        return true;
  return false;
}

bool harmed_terminal(const fake::FakeDesktop& fake) {
  for (const auto& call : fake.calls())
    if (call.starts_with("terminal.harmed")) return true;
  return false;
}

// ---- Outcomes and notices, in both languages ----

struct OutcomeCase {
  const char* name;
  FixMode mode;
  const char* selected;  // selected in the editor; "" selects nothing
  bool double_shift;
  const char* lang;
  NoticeSeen notice;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
  *out << c.name;
}

class Outcomes : public FixerTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcomes, ShowTheirNotice) {
  const OutcomeCase& c = GetParam();
  change_settings([&](settings::Settings& s) {
    s.lang = c.lang;
    s.double_shift = c.double_shift;
    s.line_fallback = false;
  });
  const WindowId w = editor(c.selected);
  if (*c.selected) fake.select(w, 0, 100);
  fake.other_app_set_text("mine");
  fix(c.mode);
  EXPECT_EQ(seen(), std::vector{c.notice});
  EXPECT_EQ(fake.clipboard_text(), "mine");
}

const OutcomeCase OUTCOMES[] = {
    {"NothingSelectedShiftEn",
     FixMode::Auto,
     "",
     true,
     "en",
     {"info", "Nothing selected", "Select the text, then tap Shift twice", "", ""}},
    {"NothingSelectedShortcutEn",
     FixMode::ToArabic,
     "",
     false,
     "en",
     {"info", "Nothing selected", "Select the text, then press the shortcut", "", ""}},
    {"NothingSelectedShiftAr",
     FixMode::Auto,
     "",
     true,
     "ar",
     {"info", "ما فيه نص محدد", "حدد النص ثم اضغط Shift مرتين", "", ""}},
    {"NothingSelectedShortcutAr",
     FixMode::Digits,
     "",
     false,
     "ar",
     {"info", "ما فيه نص محدد", "حدد النص ثم اضغط الاختصار", "", ""}},
    {"NothingToFixEn",
     FixMode::Auto,
     "123",
     true,
     "en",
     {"info", "Nothing to fix", "Nothing here was typed in the wrong layout", "", ""}},
    {"NothingToFixAr",
     FixMode::ToArabic,
     "سلام",
     true,
     "ar",
     {"info", "النص سليم", "ما لقينا شيء مكتوب بلغة غلط", "", ""}},
    {"BlanksAreNothingToFix",
     FixMode::ToEnglish,
     "   ",
     true,
     "en",
     {"info", "Nothing to fix", "Nothing here was typed in the wrong layout", "", ""}},
    {"NoNumbersEn",
     FixMode::Digits,
     "abc",
     true,
     "en",
     {"info", "No numbers", "There are no digits to convert", "", ""}},
    {"NoNumbersAr",
     FixMode::Digits,
     "abc",
     true,
     "ar",
     {"info", "ما فيه أرقام", "ما لقينا أرقام نحوّلها", "", ""}},
    {"ArabicEn", FixMode::Auto, "hgs", true, "en", {"ok", "Now in Arabic", "", "hgs", "الس"}},
    {"ArabicAr", FixMode::ToArabic, "hgs", true, "ar", {"ok", "صار عربي", "", "hgs", "الس"}},
    {"EnglishEn", FixMode::Auto, "الس", true, "en", {"ok", "Now in English", "", "الس", "hgs"}},
    {"EnglishAr", FixMode::ToEnglish, "الس", true, "ar", {"ok", "صار إنجليزي", "", "الس", "hgs"}},
    {"DigitsEn", FixMode::Digits, "a12", true, "en", {"ok", "Numbers converted", "", "a12", "a١٢"}},
    {"DigitsAr", FixMode::Digits, "١٢", true, "ar", {"ok", "تحوّلت الأرقام", "", "١٢", "12"}},
};

INSTANTIATE_TEST_SUITE_P(Fix, Outcomes, ::testing::ValuesIn(OUTCOMES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FixerTest, ExcludedApplicationOnlyShowsOffHereAlsoForUndo) {
  change_settings([](settings::Settings& s) { s.excluded_apps = {"gedit"}; });
  const WindowId w = editor("hgs");
  fake.select(w, 0, 3);
  fake.other_app_set_text("mine");
  const auto writes = fake.clipboard_writes().size();
  for (FixMode mode : {FixMode::Auto, FixMode::Undo}) fix(mode);
  const NoticeSeen off{"info", "متوقف هنا", "قدو مطفي في gedit", "", ""};
  EXPECT_EQ(seen(), (std::vector{off, off}));
  EXPECT_TRUE(fake.injected_batches().empty());
  EXPECT_EQ(fake.clipboard_writes().size(), writes);
  EXPECT_FALSE(logged("shortcut pressed"));

  change_settings([](settings::Settings& s) { s.lang = "en"; });
  fix(FixMode::Auto);
  EXPECT_EQ(seen().back().detail, "Qado is off in gedit");
}

// ---- The clipboard path ----

TEST_F(FixerTest, PastedFixRecordsEverythingAndGivesTheClipboardBack) {
  const WindowId w = editor("say hgsghl");
  fake.select(w, 4, 10);
  fake.other_app_set_text("the user's");
  fake.clear_calls();
  fix(FixMode::Auto);

  EXPECT_EQ(fake.text(w), "say السلام");
  EXPECT_EQ(fake.clipboard_text(), "the user's");
  const auto writes = fake.clipboard_writes();
  ASSERT_GE(writes.size(), 2u);
  // The program's own text is marked; the user's content put back is not.
  EXPECT_TRUE(writes[writes.size() - 2].exclude_from_history);
  EXPECT_EQ(writes[writes.size() - 2].text, "السلام");
  EXPECT_FALSE(writes.back().exclude_from_history);

  const std::vector<std::string> expected_log = {"shortcut pressed", "foreground " + fake::hex(w),
                                                 "copy ok after 20 ms", "selection: 6 chars",
                                                 "fixed -> Some(Arabic)"};
  EXPECT_EQ(log(), expected_log);

  const auto undo = app->UNDO_SLOT.take();
  ASSERT_TRUE(undo);
  EXPECT_EQ(*undo, (UndoRecord{"hgsghl", "السلام", w, START_UNIX, keymap::Direction::Arabic}));

  const settings::Settings counted = settings::current_settings(*store);
  EXPECT_EQ(counted.total, 1u);
  EXPECT_EQ(counted.total_ar, 1u);
  EXPECT_GT(counted.last_fix, 0);
  ASSERT_EQ(settings_events.size(), 1u);
  EXPECT_EQ(settings_events[0], counted);
  EXPECT_EQ(recent_events,
            (std::vector<std::string>{
                R"([{"before":"hgsghl","after":"السلام","at":1700000000,"kind":"ar"}])"}));
  EXPECT_EQ(tray_refreshes, 1);
  // The layout follows the fix.
  EXPECT_EQ(fake.layout_requests(), (std::vector<std::pair<WindowId, std::uint64_t>>{{w, 2}}));
}

// The editor has 400 ms from the paste to read the clipboard, however long the layout switch made
// meanwhile takes: the user's clipboard is back 400 ms after Ctrl+V, or at once after a switch
// that took longer.
TEST_F(FixerTest, TheClipboardComesBack400MsAfterThePasteTheLayoutSwitchIncluded) {
  struct Case {
    std::chrono::milliseconds switching;
    std::optional<std::chrono::milliseconds> wait_after_switch;
  };
  for (const Case c : {Case{0ms, 400ms}, Case{50ms, 350ms}, Case{450ms, std::nullopt}}) {
    SCOPED_TRACE(c.switching.count());
    const WindowId w = editor("hgs");
    fake.other_app_set_text("the user's");
    fake.select(w, 0, 3);
    bool switched = false;
    fake.set_layout_request_hook([&] {
      advance(c.switching);
      switched = true;
    });
    std::vector<std::chrono::milliseconds> after_switch;
    during_pause = [&](std::chrono::milliseconds pause) {
      if (switched) after_switch.push_back(pause);
    };
    fix(FixMode::Auto);
    fake.set_layout_request_hook({});
    during_pause = {};
    ASSERT_TRUE(switched);
    EXPECT_EQ(after_switch, c.wait_after_switch
                                ? std::vector<std::chrono::milliseconds>{*c.wait_after_switch}
                                : std::vector<std::chrono::milliseconds>{});
    EXPECT_EQ(fake.clipboard_text(), "the user's");
  }
}

TEST_F(FixerTest, ShellOutletsSendTheEventsAsWritten) {
  set_fix_outlets({});  // the shell's own; no toast window here, so no notice is shown
  const WindowId w = editor("hgs");
  fake.select(w, 0, 3);
  fix(FixMode::Auto);
  const auto events = fake.emitted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "settings-changed");
  EXPECT_EQ(nlohmann::json::parse(events[0].payload_json).at("total"), 1);
  EXPECT_EQ(events[1].event, "recent-changed");
  // The list as written, its keys in order.
  EXPECT_EQ(events[1].payload_json,
            R"([{"before":"hgs","after":"الس","at":1700000000,"kind":"ar"}])");
}

TEST_F(FixerTest, StatisticsCountEachDirection) {
  const WindowId w = editor();
  const struct {
    FixMode mode;
    const char* text;
  } fixes[] = {{FixMode::ToArabic, "hgs"}, {FixMode::ToEnglish, "الس"}, {FixMode::Digits, "12"}};
  for (const auto& f : fixes) {
    fake.set_text(w, f.text);
    fake.select(w, 0, 10);
    fix(f.mode);
  }
  const settings::Settings counted = settings::current_settings(*store);
  EXPECT_EQ(counted.total, 3u);
  EXPECT_EQ(counted.total_ar, 1u);
  EXPECT_EQ(counted.total_en, 1u);
  ASSERT_EQ(counted.days.size(), 1u);
  EXPECT_EQ(counted.days.begin()->second, 3u);
  const auto recent = app->RECENT_LIST.snapshot();
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].kind, "num");
  EXPECT_EQ(recent[1].kind, "en");
  EXPECT_EQ(recent[2].kind, "ar");
}

TEST_F(FixerTest, DigitFixSwitchesNoLayout) {
  const WindowId w = editor("12");
  fake.select(w, 0, 2);
  fix(FixMode::Digits);
  EXPECT_EQ(fake.text(w), "١٢");
  EXPECT_TRUE(fake.layout_requests().empty());
}

TEST_F(FixerTest, UserClipboardComesBackWhole) {
  const platform::RgbaImage image{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1};
  const std::vector<platform::ClipboardFormat> files = {
      {"text/uri-list", "text/uri-list", 8, {'f', 'i', 'l', 'e'}},
      {"x-special/gnome-copied-files", "x-special/gnome-copied-files", 8, {'c', 'o', 'p', 'y'}}};
  const WindowId w = editor();
  for (int round = 0; round < 3; ++round) {
    if (round == 0) fake.other_app_set_text("text");
    if (round == 1) fake.other_app_set_image(image);
    if (round == 2) fake.other_app_set_forms(files);
    fake.set_text(w, "hgs");
    fake.select(w, 0, 3);
    fix(FixMode::Auto);
    EXPECT_EQ(fake.text(w), "الس") << round;
  }
  // The last round: every form of the file list is back, unmarked.
  EXPECT_EQ(fake.clipboard_forms(), files);
  EXPECT_FALSE(fake.clipboard_excluded_from_history());

  fake.other_app_set_image(image);
  fake.set_text(w, "hgs");
  fake.select(w, 0, 3);
  fix(FixMode::Auto);
  const auto back = fake.clipboard_image();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, image.rgba);
  EXPECT_EQ(back->width, 2);
}

TEST_F(FixerTest, ClipboardTooLargeToKeepWholeGivesItsTextBack) {
  fake.other_app_set_forms(
      {{"image/tiff", "image/tiff", 8,
        std::vector<std::uint8_t>(platform::Clipboard::MAX_SNAPSHOT_BYTES + 1)}},
      "the user's");
  const WindowId w = editor("hgs");
  fake.select(w, 0, 3);
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(w), "الس");
  EXPECT_EQ(fake.clipboard_text(), "the user's");
  EXPECT_FALSE(fake.clipboard_excluded_from_history());
}

TEST_F(FixerTest, EmptyClipboardIsEmptiedAgain) {
  fake.other_app_clear();
  const WindowId w = editor("hgs");
  fake.select(w, 0, 3);
  fix(FixMode::Auto);
  EXPECT_EQ(fake.clipboard_text(), std::nullopt);
  EXPECT_FALSE(fake.clipboard_image());
}

TEST_F(FixerTest, ShiftHomeFallbackSelectsTheLine) {
  const WindowId w = editor("first\nhgs");  // caret at the end, nothing selected
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(w), "first\nالس");
  EXPECT_TRUE(logged("copy: clipboard did not change"));
  const std::vector<KeyInput> select_line = {
      {vk::SHIFT, 0, 0},
      {vk::HOME, 0, platform::KEY_EXTENDED},
      {vk::HOME, 0, platform::KEY_EXTENDED | platform::KEY_UP},
      {vk::SHIFT, 0, platform::KEY_UP}};
  const auto batches = fake.injected_batches();
  EXPECT_NE(std::find(batches.begin(), batches.end(), select_line), batches.end());
}

TEST_F(FixerTest, BlankLineOnTheFallbackIsNothingSelected) {
  editor("text\n   ");
  fix(FixMode::Auto);
  EXPECT_EQ(seen().at(0).title, "ما فيه نص محدد");
}

TEST_F(FixerTest, WithoutLineFallbackNeitherRetypeNorShiftHome) {
  change_settings([](settings::Settings& s) { s.line_fallback = false; });
  const WindowId w = editor("hgs");
  typed_in(w, "hgs");
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(w), "hgs");
  EXPECT_EQ(fake.injected_batches().size(), 1u);  // Ctrl+C alone
  EXPECT_EQ(seen().at(0).title, "ما فيه نص محدد");
}

// ---- The retype path ----

TEST_F(FixerTest, RetypesTheKeysJustTypedAndBackAgain) {
  const WindowId w = editor("hgsghl");
  typed_in(w, "hgsghl");
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(w), "السلام");
  EXPECT_TRUE(logged("retyped 6 keys -> Arabic"));
  const auto state = typing();
  EXPECT_EQ(state.owner, w);
  ASSERT_EQ(state.current.size(), 6u);
  EXPECT_TRUE(state.current[0].arabic);
  const auto undo = app->UNDO_SLOT.take();
  ASSERT_TRUE(undo);
  EXPECT_EQ(std::pair(undo->before, undo->after),
            (std::pair<std::string, std::string>{"hgsghl", "السلام"}));
  app->UNDO_SLOT.store(*undo);

  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(w), "hgsghl");
  EXPECT_TRUE(logged("retyped 6 keys -> English"));
  EXPECT_FALSE(injected_chord(fake, vk::KEY_C));
}

TEST_F(FixerTest, RetypeOfNothingConvertibleKeepsTheKeys) {
  const WindowId w = editor("12 ");
  typed_in(w, "12 ");
  fix(FixMode::ToEnglish);
  EXPECT_EQ(seen().at(0).title, "النص سليم");
  EXPECT_EQ(typing().current.size(), 3u);
}

TEST_F(FixerTest, RetypedDigits) {
  const WindowId w = editor("a12");
  typed_in(w, "a12");
  fix(FixMode::Digits);
  EXPECT_EQ(fake.text(w), "a١٢");
  EXPECT_TRUE(logged("retyped numbers"));
  EXPECT_TRUE(typing().current.empty());
}

TEST_F(FixerTest, ErasesWhatTheKeysPutOnScreen) {
  // The B key on the Arabic layout: the desktop put one ligature on screen where the key table
  // has two letters. Erasing two would eat the blank before it.
  const WindowId w = editor("x ﻻ");
  typed_in(w, {{U'b', true, "ﻻ"}});
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(w), "x b");
  const auto undo = app->UNDO_SLOT.take();
  ASSERT_TRUE(undo);
  EXPECT_EQ(undo->before, "ﻻ");
}

// The user went on typing while the worker waited for the shortcut's keys: the keys right before
// the caret are no longer the ones recorded, so nothing is erased.
TEST_F(FixerTest, AKeyPressedAfterTheRequestCallsTheRetypeOff) {
  struct Case {
    const char* name;
    bool terminal;
  };
  for (const Case c : {Case{"editor", false}, Case{"terminal", true}}) {
    SCOPED_TRACE(c.name);
    const WindowId w = c.terminal ? terminal("hgsx") : editor("hgsx");
    typed_in(w, "hgs");
    fake.other_app_set_text("mine");
    fake.clear_calls();
    notices.clear();
    bool pressed = false;
    set_clock_for_tests(FixClock{[this] { return now(); },
                                 [&](std::chrono::milliseconds d) {
                                   advance(d);
                                   if (std::exchange(pressed, true)) return;
                                   std::lock_guard lock(app->TYPING_STATE.mutex);
                                   ++app->TYPING_STATE.state.presses;
                                 },
                                 [] { return START_UNIX; }});
    fix(FixMode::Auto);
    expect_left_alone(w, "hgsx");
  }
}

// A request is taken late (the program was held up), and the watcher has had the keys typed after
// it by then: the shortcut's chord ended the run ("hgsghl" moved to the previous one) and " more"
// was typed after it. The request's own time tells them apart, whichever path the fix would take:
// nothing is converted or erased, and the user's clipboard stays.
TEST_F(FixerTest, AKeyRecordedAfterTheRequestsOwnTimeCallsTheFixOff) {
  struct Case {
    const char* name;
    bool terminal;
    bool selected;  // else the keys just typed
  };
  for (const Case c : {Case{"editor, typed", false, false}, Case{"terminal, typed", true, false},
                       Case{"editor, selected", false, true}}) {
    SCOPED_TRACE(c.name);
    const WindowId w = c.terminal ? terminal("Hello hgsghl more") : editor("Hello hgsghl more");
    if (c.selected) {
      clear_typing();
      fake.select(w, 6, 12);
    } else {
      typed_in(w, "hgsghl", {.ended_ago = 300ms});
    }
    const Instant asked = now() - 250ms;
    {
      std::lock_guard lock(app->TYPING_STATE.mutex);
      fixer::TypingState& s = app->TYPING_STATE.state;
      for (char ch : std::string_view(" more"))
        s.current.push_back({static_cast<char32_t>(ch), false, {}});
      s.presses = 12;
      s.last_press_at = now() - 50ms;
      s.seen_until = now() - 40ms;
    }
    fake.other_app_set_text("mine");
    fake.clear_calls();
    notices.clear();
    start_fix(*app, FixMode::Auto, std::nullopt, asked);
    EXPECT_FALSE(app->FIX_BUSY.load());
    expect_left_alone(w, "Hello hgsghl more");
  }
}

// A key pressed while the selection is being copied: neither Shift+Home nor the paste goes out,
// and the user's clipboard comes back.
TEST_F(FixerTest, AKeyPressedDuringTheCopyCallsThePasteOff) {
  for (const bool selected : {true, false}) {
    SCOPED_TRACE(selected ? "a selection" : "nothing selected");
    const WindowId w = editor("say hgs");
    clear_typing();
    if (selected) fake.select(w, 4, 7);
    fake.other_app_set_text("mine");
    const std::size_t batches = fake.injected_batches().size();
    notices.clear();
    const Instant asked = now();
    during_pause = [&](std::chrono::milliseconds) {
      if (now() < asked + 45ms) return;  // once Ctrl+C is out
      std::lock_guard lock(app->TYPING_STATE.mutex);
      if (!app->TYPING_STATE.state.last_press_at) app->TYPING_STATE.state.last_press_at = now();
    };
    start_fix(*app, FixMode::Auto, std::nullopt, asked);
    during_pause = nullptr;
    EXPECT_EQ(fake.text(w), "say hgs");
    EXPECT_EQ(fake.injected_batches().size(), batches + 1);  // Ctrl+C alone
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(fake.clipboard_text(), "mine");
    EXPECT_TRUE(logged("fix abandoned: a key was pressed after the request"));
  }
}

// The request came before the watcher had every key typed up to it: the worker waits for them, and
// retypes what was typed (the keys counted late were typed before the request, so they call
// nothing off); when they do not come, the record is not used.
TEST_F(FixerTest, TheWorkerWaitsForTheKeysTypedBeforeTheRequest) {
  for (const bool caught_up : {true, false}) {
    SCOPED_TRACE(caught_up ? "caught up" : "never caught up");
    const WindowId w = terminal("$ hgsghl");
    typed_in(w, "hgs");
    const Instant asked = now() + 20ms;  // after the worker's wait for the modifiers
    {
      std::lock_guard lock(app->TYPING_STATE.mutex);
      app->TYPING_STATE.state.seen_until = now() - 10ms;
    }
    notices.clear();
    during_pause = [&](std::chrono::milliseconds) {
      if (!caught_up || now() < asked + 40ms) return;
      std::lock_guard lock(app->TYPING_STATE.mutex);
      fixer::TypingState& s = app->TYPING_STATE.state;
      if (s.current.size() == 6) return;
      // Typed before the request, counted after it was made.
      for (char ch : std::string_view("ghl"))
        s.current.push_back({static_cast<char32_t>(ch), false, {}});
      s.presses += 3;
      s.last_press_at = asked - 5ms;
      s.seen_until = asked;
    };
    start_fix(*app, FixMode::Auto, std::nullopt, asked);
    during_pause = nullptr;
    if (caught_up) {
      EXPECT_EQ(fake.text(w), "$ السلام");
      EXPECT_FALSE(logged("fix abandoned: a key was pressed after the request"));
    } else {
      EXPECT_EQ(fake.text(w), "$ hgsghl");
      EXPECT_TRUE(logged("typed keys not all seen in time: the selection is taken"));
      EXPECT_EQ(seen().at(0).title, "ما فيه نص محدد");
    }
  }
}

// Keys typed after a Backspace took an unknown part of a key continue a word whose start is not
// known: retyping them alone would leave the rest of it. The selection is taken instead.
TEST_F(FixerTest, KeysThatFollowUnknownTextAreNotRetyped) {
  for (const bool previous : {false, true}) {
    SCOPED_TRACE(previous ? "the run a chord ended" : "the run being typed");
    const WindowId t = terminal("$ ال");
    typed_in(t, {{U'g', true, "ل"}}, {.ended_ago = previous ? std::optional(100ms) : std::nullopt});
    {
      std::lock_guard lock(app->TYPING_STATE.mutex);
      (previous ? app->TYPING_STATE.state.previous_follows_unknown
                : app->TYPING_STATE.state.current_follows_unknown) = true;
    }
    notices.clear();
    fix(FixMode::Auto);
    EXPECT_EQ(fake.text(t), "$ ال");
    EXPECT_EQ(seen().at(0).title, "ما فيه نص محدد");
    EXPECT_TRUE(logged("typed keys follow unknown text: the selection is taken"));
  }
}

// An undo asked for before the user went on typing is called off: what stands before the caret is
// no longer the fix's text. The fix stays to be undone.
TEST_F(FixerTest, AnUndoAskedForBeforeAKeyIsCalledOff) {
  const WindowId w = editor("hgs");
  typed_in(w, "hgs");
  fix(FixMode::Auto);
  ASSERT_EQ(fake.text(w), "الس");
  fake.set_text(w, "السx");
  const Instant asked = now();
  {
    std::lock_guard lock(app->TYPING_STATE.mutex);
    app->TYPING_STATE.state.last_press_at = asked + 10ms;
  }
  notices.clear();
  start_fix(*app, FixMode::Undo, std::nullopt, asked);
  EXPECT_EQ(fake.text(w), "السx");
  EXPECT_TRUE(seen().empty());
  const auto undo = app->UNDO_SLOT.take();
  ASSERT_TRUE(undo);
  EXPECT_EQ(undo->after, "الس");
}

// An owner that answers late makes the snapshot before the erase take a while; a key typed then
// calls the retype off, and the clipboard, never written, stays the other application's as it was.
TEST_F(FixerTest, AKeyPressedWhileTheClipboardIsReadCallsTheRetypeOffAndLeavesTheClipboard) {
  const WindowId w = editor("hgsx");
  typed_in(w, "hgs");
  const std::vector<platform::ClipboardFormat> theirs = {
      {"text/html", "text/html", 8, {'<', 'b', '>', 'm', '<', '/', 'b', '>'}},
      {"application/x-private", "application/x-private", 8, {1, 2, 3}}};
  fake.other_app_set_forms(theirs, "mine");
  const auto writes_before = fake.clipboard_writes().size();
  fake.clear_calls();
  notices.clear();
  fake.while_snapshot_is_read([this] {
    std::lock_guard lock(app->TYPING_STATE.mutex);
    ++app->TYPING_STATE.state.presses;
  });
  fix(FixMode::Auto);
  fake.while_snapshot_is_read({});
  EXPECT_EQ(fake.text(w), "hgsx");
  EXPECT_TRUE(fake.injected_batches().empty());
  EXPECT_TRUE(seen().empty());
  EXPECT_FALSE(app->UNDO_SLOT.take());
  EXPECT_TRUE(logged("fix abandoned: a key was pressed after the request"));
  EXPECT_EQ(fake.clipboard_writes().size(), writes_before);
  EXPECT_EQ(fake.clipboard_text(), "mine");
  EXPECT_EQ(fake.clipboard_forms(), theirs);
}

// Keys typed into a password field are retyped like any, but the texts go nowhere: not in the
// notice, the recent fixes, the pages or an undo record, and the record keeps none of them.
TEST_F(FixerTest, SecretTextsAreFixedButShownAndKeptNowhere) {
  struct Case {
    const char* name;
    bool secure_keys;  // else the focused field is a password field, on the selection path
  };
  for (const Case c : {Case{"keys", true}, Case{"field", false}}) {
    SCOPED_TRACE(c.name);
    app->RECENT_LIST.reset();
    recent_events.clear();
    notices.clear();
    const WindowId w = editor("hgsghl");
    if (c.secure_keys) {
      typed_in(w, "hgsghl", {.secure = true});
    } else {
      clear_typing();
      fake.select(w, 0, 6);
      fake.set_input_secure(true);
    }
    fix(FixMode::Auto);
    EXPECT_EQ(fake.text(w), "السلام");
    const NoticeSeen hidden{"ok", "صار عربي", "النص مخفي لأنه في خانة كلمة سر", "", ""};
    EXPECT_EQ(seen(), std::vector{hidden});
    EXPECT_TRUE(app->RECENT_LIST.snapshot().empty());
    EXPECT_TRUE(recent_events.empty());
    EXPECT_FALSE(app->UNDO_SLOT.take());
    EXPECT_TRUE(typing().current.empty());
    EXPECT_EQ(settings::current_settings(*store).total, c.secure_keys ? 1u : 2u);
    for (const std::string& line : log()) {
      EXPECT_EQ(line.find("hgs"), std::string::npos) << line;
      EXPECT_EQ(line.find("الس"), std::string::npos) << line;
    }
    fake.set_input_secure(false);
  }
}

TEST_F(FixerTest, PreviousRunCountsForTwoWholeSeconds) {
  const WindowId w = editor("hgs");
  // Measured after the wait for the user's keys.
  for (const auto age : {2900ms, 3000ms}) {
    fake.set_text(w, "hgs");
    typed_in(w, "hgs", {.ended_ago = age});
    fix(FixMode::Auto);
  }
  // The first retyped; the second found the run too old and took the line instead.
  const auto lines = log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "retyped 3 keys -> Arabic"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "selection: 3 chars"), 1);
}

TEST_F(FixerTest, KeysOfAnotherWindowAreNotRetyped) {
  const WindowId other = fake.add_window({.title = "Other", .process = "other"});
  const WindowId w = editor("hgs");
  typed_in(other, "hgs");
  fix(FixMode::Auto);
  EXPECT_FALSE(logged("retyped 3 keys -> Arabic"));
  EXPECT_EQ(fake.text(w), "الس");  // by Shift+Home
}

// ---- Terminals ----

// A terminal's selection can only be erased with Backspace, so it is replaced only when it is the
// end of what was just typed there; otherwise nothing is typed and the conversion is shown.
struct TerminalCase {
  const char* name;
  const char* line;      // the terminal's line
  const char* typed;     // the run of keys a click ended there (US characters, English layout)
  const char* selected;  // the terminal's primary selection
  const char* after;     // the line afterwards
  NoticeSeen notice;
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
  *out << c.name;
}

class TerminalSelection : public FixerTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalSelection, IsReplacedOnlyAtTheEndOfTheTyping) {
  const TerminalCase& c = GetParam();
  const WindowId t = terminal(c.line);
  typed_in(t, c.typed, {.clicked = true});
  fake.other_app_select(c.selected, t);
  fake.other_app_set_text("clip");
  const auto writes = fake.clipboard_writes().size();
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(t), c.after);
  EXPECT_EQ(seen(), std::vector{c.notice});
  EXPECT_FALSE(harmed_terminal(fake));
  EXPECT_EQ(fake.clipboard_writes().size(), writes);
  EXPECT_EQ(fake.clipboard_text(), "clip");
  if (c.notice.kind != "ok") {
    EXPECT_TRUE(fake.injected_batches().empty());
    EXPECT_FALSE(app->UNDO_SLOT.take());
  }
}

const TerminalCase TERMINAL_CASES[] = {
    {"EndOfTheTyping", "$ hgs", "hgs", "hgs", "$ الس", {"ok", "صار عربي", "", "hgs", "الس"}},
    {"EndOfALongerRun",
     "$ echo hgs",
     "echo hgs",
     "hgs",
     "$ echo الس",
     {"ok", "صار عربي", "", "hgs", "الس"}},
    {"NothingTypedThere",
     "$ hgs",
     "",
     "hgs",
     "$ hgs",
     {"info", "ما بدّلناها", "في الطرفية نبدّل آخر شيء كتبته بس", "hgs", "الس"}},
    {"NotTheEnd",
     "$ hgs x",
     "hgs x",
     "hgs",
     "$ hgs x",
     {"info", "ما بدّلناها", "في الطرفية نبدّل آخر شيء كتبته بس", "hgs", "الس"}},
    {"ALineBreak",
     "$ hgs",
     "hgs",
     "hgs\n",
     "$ hgs",
     {"info", "ما كتبنا شيء", "المحدد فيه سطر جديد أو Tab والطرفية تنفّذه", "", ""}},
    {"ATab",
     "$ hgs\tx",
     "hgs\tx",
     "hgs\tx",
     "$ hgs\tx",
     {"info", "ما كتبنا شيء", "المحدد فيه سطر جديد أو Tab والطرفية تنفّذه", "", ""}},
};

INSTANTIATE_TEST_SUITE_P(Fix, TerminalSelection, ::testing::ValuesIn(TERMINAL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FixerTest, TerminalSelectionReplacedIsUndoneByErasingWhatWasTyped) {
  const WindowId t = terminal("$ hgs");
  typed_in(t, "hgs", {.clicked = true});
  fake.other_app_select("hgs", t);
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(t), "$ الس");
  EXPECT_TRUE(logged("selection: 3 chars"));
  fix(FixMode::Undo);
  EXPECT_EQ(fake.text(t), "$ hgs");
  EXPECT_FALSE(harmed_terminal(fake));
}

TEST_F(FixerTest, TerminalEraseTakesALetterWithItsMarksAsOne) {
  const WindowId t = terminal("$ echo \u0627\u064E");
  typed_in(t, {{U'h', true, "\u0627"}, {U'Q', true, "\u064E"}});
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(t), "$ echo hQ");
  fix(FixMode::Undo);
  EXPECT_EQ(fake.text(t), "$ echo \u0627\u064E");

  // A run that starts with a mark shares a letter with what was before it: the selection path.
  notices.clear();
  const WindowId u = terminal("$ \u0627\u064E");
  typed_in(u, {{U'Q', true, "\u064E"}});
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(u), "$ \u0627\u064E");
  EXPECT_EQ(seen().at(0).title, "ما فيه نص محدد");
}

TEST_F(FixerTest, PrimaryOfAnotherApplicationIsNoTerminalSelection) {
  const WindowId other = fake.add_window({.title = "Other", .process = "other"});
  const WindowId t = terminal("$ hgs");
  fake.other_app_select("hgs", other);
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(t), "$ hgs");
  EXPECT_EQ(seen().at(0).title, "ما فيه نص محدد");
  EXPECT_FALSE(harmed_terminal(fake));
  EXPECT_TRUE(fake.injected_batches().empty());
}

TEST_F(FixerTest, PrimaryOwnedByTheTerminalsInnerWindowCounts) {
  const WindowId t = terminal("$ hgs");
  const WindowId inner = fake.add_window({.title = "", .process = "xterm", .client = t});
  typed_in(t, "hgs", {.clicked = true});
  fake.other_app_select("hgs", inner);
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(t), "$ الس");
}

TEST_F(FixerTest, TerminalRetypeTypesAndNeverPastes) {
  const WindowId t = terminal("$ hgs");
  typed_in(t, "hgs");
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(t), "$ الس");
  EXPECT_FALSE(harmed_terminal(fake));
  EXPECT_FALSE(injected_chord(fake, vk::KEY_V));
  fix(FixMode::Undo);
  EXPECT_EQ(fake.text(t), "$ hgs");
  EXPECT_FALSE(harmed_terminal(fake));
}

// A terminal not known to keep a lam-alef key as one character or as two: nothing is erased on a
// guess.
TEST_F(FixerTest, LamAlefKeyInATerminalTakesTheSelectionInstead) {
  const WindowId t = terminal("$ ﻻ", "mlterm");
  typed_in(t, {{U'b', true, "ﻻ"}});
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(t), "$ ﻻ");  // nothing erased on a guess
  EXPECT_EQ(seen().at(0).title, "ما فيه نص محدد");
  EXPECT_FALSE(harmed_terminal(fake));
}

// xterm writes a lam-alef ligature typed into it as its two letters, xfce4-terminal keeps the
// ligature: a lam-alef key is erased as the terminal holds it, and the conversion to Arabic is
// typed as the terminal would keep it, so that an undo erases it exactly.
TEST_F(FixerTest, LamAlefKeyInATerminalIsRetypedAsTheTerminalKeepsIt) {
  struct Case {
    const char* process;
    const char* holds;  // what the terminal holds for the key
  };
  for (const Case& c : {Case{"xterm", "\u0644\u0627"}, Case{"xfce4-terminal", "\uFEFB"}}) {
    SCOPED_TRACE(c.process);
    const WindowId t = terminal(std::string("$ ") + c.holds, c.process);
    typed_in(t, {{U'b', true, "\uFEFB"}});
    fix(FixMode::Auto);
    EXPECT_EQ(fake.text(t), "$ b");
    fix(FixMode::Undo);
    EXPECT_EQ(fake.text(t), std::string("$ ") + c.holds);

    const WindowId u = terminal("$ b", c.process);
    typed_in(u, {{U'b', false, "b"}});
    fix(FixMode::Auto);
    EXPECT_EQ(fake.text(u), std::string("$ ") + c.holds);
    fix(FixMode::Undo);
    EXPECT_EQ(fake.text(u), "$ b");
    EXPECT_FALSE(harmed_terminal(fake));
  }
}

// In xterm lam followed by alef is what the lam-alef key typed, or the lam key and the alef key:
// a selection at the end of the typing reads as the keys that typed it.
TEST_F(FixerTest, XtermSelectionOfLamAndAlefReadsAsTheKeysThatTypedIt) {
  struct Case {
    const char* name;
    std::vector<fixer::KeyStroke> keys;
    const char* line;  // as xterm holds what the keys typed
    const char* selected;
    const char* after;
  };
  const Case cases[] = {
      {"the lam-alef key", {{U'b', true, "\uFEFB"}}, "$ \u0644\u0627", "\u0644\u0627", "$ b"},
      {"lam then alef",
       {{U'g', true, "\u0644"}, {U'h', true, "\u0627"}},
       "$ \u0644\u0627",
       "\u0644\u0627",
       "$ gh"},
      {"a word with the key",
       {{U's', true, "\u0633"}, {U'b', true, "\uFEFB"}, {U'l', true, "\u0645"}},
       "$ \u0633\u0644\u0627\u0645",
       "\u0633\u0644\u0627\u0645",
       "$ sbl"},
      // Only the alef of the key's two letters: the text itself is read.
      {"half of the key", {{U'b', true, "\uFEFB"}}, "$ \u0644\u0627", "\u0627", "$ \u0644h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    const WindowId t = terminal(c.line);
    typed_in(t, c.keys, {.clicked = true});
    fake.other_app_select(c.selected, t);
    fix(FixMode::Auto);
    EXPECT_EQ(fake.text(t), c.after);
    EXPECT_EQ(seen().at(0).kind, "ok");
    EXPECT_FALSE(harmed_terminal(fake));
  }
}

TEST_F(FixerTest, WindowsTerminalNamesStayTerminals) {
  const WindowId w = editor("hgs", "cmd.exe");
  typed_in(w, "hgs");
  fix(FixMode::Auto);
  EXPECT_EQ(fake.text(w), "الس");
  EXPECT_FALSE(injected_chord(fake, vk::KEY_V));
}

// ---- The busy flag ----

TEST_F(FixerTest, RequestWhileBusyIsDropped) {
  const WindowId w = editor("hgs");
  fake.select(w, 0, 3);
  app->FIX_BUSY = true;
  start_fix(*app, FixMode::Auto);
  EXPECT_EQ(log(), std::vector<std::string>{"fix dropped: busy"});
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(fake.text(w), "hgs");
  app->FIX_BUSY = false;
}

// Presses while the pasted text waits for the editor, before the user's clipboard is back: each
// fix drops them with one log line, however many there are.
TEST_F(FixerTest, PressesDuringAFixAreDroppedWithOneLineEach) {
  const WindowId w = editor("hgs");
  fake.other_app_set_text("the user's");
  int dropped = 0;
  during_pause = [&](std::chrono::milliseconds pause) {
    if (pause != 400ms) return;
    EXPECT_TRUE(app->FIX_BUSY.load());
    for (int i = 0; i < 3; ++i) start_fix(*app, i == 1 ? FixMode::Undo : FixMode::Auto);
    ++dropped;
  };
  fake.select(w, 0, 3);
  fix(FixMode::Auto);
  fake.select(w, 0, 3);
  fix(FixMode::Auto);
  ASSERT_EQ(dropped, 2);
  EXPECT_EQ(fake.text(w), "hgs");  // fixed there and back; nothing of the dropped presses
  EXPECT_EQ(fake.clipboard_text(), "the user's");
  const auto lines = log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "fix dropped: busy"), 2)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "shortcut pressed"), 2);
  EXPECT_EQ(seen().size(), 2u);
}

// A request made as soon as the user's clipboard is back is taken while the fix before still
// counts and announces itself; what both announce comes in the order they were asked for. An
// undo asked for then finds the fix it follows.
TEST_F(FixerTest, RequestRightAfterTheClipboardIsBackIsTaken) {
  std::atomic<int> started{0};
  set_thread_starter_for_tests([&](std::function<void()> body) {
    ++started;
    app->threads.start("the fix", std::move(body));
  });
  change_settings([](settings::Settings& s) { s.lang = "en"; });
  const WindowId w = editor("say hgsghl");
  fake.select(w, 4, 10);
  fake.other_app_set_text("the user's");
  std::mutex mutex;
  std::vector<std::string> order;
  std::optional<std::string> clipboard_when_asked;
  bool asked = false;
  FixOutlets outlets;
  outlets.settings_changed = [&](app::App& a, const settings::Settings&) {
    std::lock_guard lock(mutex);
    order.push_back("statistics");
    if (std::exchange(asked, true)) return;
    EXPECT_FALSE(app->FIX_BUSY.load());
    clipboard_when_asked = fake.clipboard_text();
    start_fix(a, FixMode::Undo);
  };
  outlets.recent_changed = [&](app::App&, const std::string&) {
    std::lock_guard lock(mutex);
    order.push_back("recent");
  };
  outlets.refresh_tray = [&](app::App&) {
    std::lock_guard lock(mutex);
    order.push_back("tray");
  };
  outlets.notify = [&](app::App&, std::string_view, std::string_view title, std::string_view,
                       std::string, std::string) {
    // The undo has done its work (it leaves the flag once the text is back) before the first
    // notice goes out; its own notice still comes second.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (started.load() == 2 && app->FIX_BUSY.load() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    std::lock_guard lock(mutex);
    order.push_back(std::string(title));
  };
  set_fix_outlets(std::move(outlets));
  start_fix(*app, FixMode::Auto);
  ASSERT_TRUE(app->threads.wait_all(std::chrono::steady_clock::now() + 60s));

  EXPECT_EQ(clipboard_when_asked, "the user's");
  EXPECT_EQ(order,
            (std::vector<std::string>{"statistics", "recent", "tray", "Now in Arabic", "Undone"}))
      << ::testing::PrintToString(order);
  EXPECT_EQ(fake.text(w), "say hgsghl");
  EXPECT_EQ(fake.clipboard_text(), "the user's");
  EXPECT_FALSE(logged("fix dropped: busy"));
  EXPECT_FALSE(app->FIX_BUSY.load());
}

TEST_F(FixerTest, BusyFlagClearedWhateverKeepsTheThreadFromStarting) {
  const std::vector<std::function<void()>> refusals = {
      [] {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      },
      [] { throw std::bad_alloc(); },
  };
  for (const auto& refuse : refusals) {
    set_thread_starter_for_tests([&](std::function<void()>) { refuse(); });
    start_fix(*app, FixMode::Auto);
    EXPECT_FALSE(app->FIX_BUSY.load());
  }
  const auto lines = log();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("fix not started: ")) << line;
}

TEST_F(FixerTest, AWorkerThatThrowsIsLoggedAndFreesTheNextFix) {
  FixOutlets throwing;
  throwing.notify = [](app::App&, std::string_view, std::string_view, std::string_view, std::string,
                       std::string) { throw std::runtime_error("no notice"); };
  set_fix_outlets(std::move(throwing));
  change_settings([](settings::Settings& s) { s.excluded_apps = {"gedit"}; });
  editor();
  start_fix(*app, FixMode::Auto);
  EXPECT_FALSE(app->FIX_BUSY.load());
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0], "the fix failed: no notice");
}

TEST_F(FixerTest, NoFixIsAdmittedOnceTheProgramQuits) {
  bool started = false;
  set_thread_starter_for_tests([&](std::function<void()>) { started = true; });
  app->quitting = true;
  start_fix(*app, FixMode::Auto);
  EXPECT_FALSE(started);
  EXPECT_FALSE(app->FIX_BUSY.load());
}

TEST_F(FixerTest, ShortcutKeyIsWaitedForBeforeCopying) {
  const WindowId w = editor("hgs");
  fake.select(w, 0, 3);
  fake.hold_key(vk::KEY_A + ('k' - 'a'), true);
  start_fix(*app, FixMode::Auto,
            platform::Combination{platform::MOD_CONTROL | platform::MOD_ALT,
                                  static_cast<std::uint16_t>('K')});
  // Held past the wait: its release was injected before Ctrl+C.
  const auto batches = fake.injected_batches();
  ASSERT_GE(batches.size(), 3u);
  EXPECT_EQ(batches[1], (std::vector<KeyInput>{{'K', 0, platform::KEY_UP}}));
  EXPECT_GE(elapsed(), MODIFIER_WAIT_MAX);
  EXPECT_EQ(fake.text(w), "الس");
}

}  // namespace
}  // namespace qado::fixer::testing
