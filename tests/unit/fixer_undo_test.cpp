// Undo of the last fix and the recent-fixes list.
#include <gtest/gtest.h>

#include "fixer/input.h"
#include "fixer_test_support.h"

namespace qado::fixer::testing {
namespace {

// These are the exact notices undo gives for its three outcomes. Each carries empty before and
// after texts.
const NoticeSeen UNDONE{"info", "رجّعناها", "رجع النص مثل ما كان", "", ""};
const NoticeSeen NOTHING_TO_UNDO{"info", "ما فيه شيء نرجّعه", "التراجع متاح لدقيقتين بعد التصحيح",
                                 "", ""};
const NoticeSeen NOT_HERE{"info", "ما يمدي نرجّع", "ارجع للنافذة اللي صححت فيها", "", ""};

// pasted_fix clears the notices, so each test sees only what undo says.
class UndoTest : public FixerTest {
 protected:
  // A pasted fix of "hgs" in a fresh editor.
  WindowId pasted_fix() {
    const WindowId w = editor("hgs");
    // The whole "hgs" is selected, so the fix replaces it by pasting rather than retyping.
    fake.select(w, 0, 3);
    fix(FixMode::Auto);
    EXPECT_EQ(fake.text(w), "الس");
    notices.clear();
    return w;
  }
};

TEST_F(UndoTest, WorksForTwoMinutesInTheSameWindow) {
  // These are the two sides of the two-minute limit: undo is allowed at 119s and refused at
  // exactly 120s.
  for (const auto& [age, undone] : {std::pair{119s, true}, std::pair{120s, false}}) {
    const WindowId w = pasted_fix();
    advance(age);
    fix(FixMode::Undo);
    EXPECT_EQ(fake.text(w), undone ? "hgs" : "الس") << age.count();
    EXPECT_EQ(seen(), std::vector{undone ? UNDONE : NOTHING_TO_UNDO}) << age.count();
    // Either way the record is gone.
    notices.clear();
    fix(FixMode::Undo);
    EXPECT_EQ(seen(), std::vector{NOTHING_TO_UNDO});
  }
}

// Undo from another window is refused and the text stays. The record survives, and back in the
// fixed window 100s later it still undoes.
TEST_F(UndoTest, AnotherWindowKeepsTheRecordAndItsAge) {
  const WindowId w = pasted_fix();
  const WindowId other = fake.add_window({.title = "Other", .process = "other"});
  fake.set_foreground(other);
  fix(FixMode::Undo);
  EXPECT_EQ(seen(), std::vector{NOT_HERE});
  EXPECT_TRUE(logged("undo: different window, skipped"));
  EXPECT_EQ(fake.text(w), "الس");

  fake.set_foreground(w);
  advance(100s);
  fix(FixMode::Undo);
  EXPECT_EQ(fake.text(w), "hgs");
  EXPECT_TRUE(logged("undo sent"));
}

// The wrong-window attempt at 100s keeps the record. Its age still counts from the fix, so 100s
// plus 20s reaches the 120s limit.
TEST_F(UndoTest, PutBackRecordStillExpiresFromTheFix) {
  pasted_fix();
  fake.set_foreground(fake.add_window({.title = "Other", .process = "other"}));
  advance(100s);
  fix(FixMode::Undo);
  advance(20s);
  fix(FixMode::Undo);
  EXPECT_EQ(seen(), (std::vector{NOT_HERE, NOTHING_TO_UNDO}));
}

// The first key is 'b' but put "ﻻ" on screen, so undo must erase by the characters the fix wrote
// and type back "hgs". Afterwards the typing record is empty.
TEST_F(UndoTest, RetypedFixIsErasedByItsCharactersAndTypedBack) {
  const WindowId w = editor("x ﻻhgs");
  typed_in(w, {{U'b', true, "ﻻ"}, {U'h', false, {}}, {U'g', false, {}}, {U's', false, {}}});
  fix(FixMode::ToArabic);
  EXPECT_EQ(fake.text(w), "x ﻻالس");  // the lam-alef key types its ligature
  fix(FixMode::Undo);
  EXPECT_EQ(fake.text(w), "x ﻻhgs");
  EXPECT_TRUE(typing().current.empty());
}

// The editor's own undo may take back the typing before the fix too: undo puts the replaced text
// back itself, by erasing the result and pasting it, and the user's clipboard comes back.
TEST_F(UndoTest, PastedFixIsUndoneByPuttingTheReplacedTextBack) {
  const WindowId w = editor("say hgsghl");
  fake.select(w, 4, 10);
  fix(FixMode::Auto);
  ASSERT_EQ(fake.text(w), "say السلام");
  fake.other_app_set_text("mine");
  fake.clear_calls();
  fix(FixMode::Undo);
  EXPECT_EQ(fake.text(w), "say hgsghl");
  EXPECT_EQ(fake.clipboard_text(), "mine");
  // The fix wrote "السلام", six characters, so undo sends six backspaces. Ctrl+V then pastes the
  // old "hgsghl", and "mine" is restored.
  std::vector<platform::KeyInput> erase_and_paste = backspace_batch(6);
  erase_and_paste.insert(erase_and_paste.end(), {{platform::vk::CONTROL, 0, 0},
                                                 {platform::vk::KEY_V, 0, 0},
                                                 {platform::vk::KEY_V, 0, platform::KEY_UP},
                                                 {platform::vk::CONTROL, 0, platform::KEY_UP}});
  EXPECT_EQ(fake.injected_batches().back(), erase_and_paste);
}

// Undoing a fix to Arabic asks for layout 1 for the window. Undoing a digits fix makes no layout
// request at all.
TEST_F(UndoTest, SwitchesTheLayoutBackExceptForDigits) {
  const WindowId w = pasted_fix();  // to Arabic: the window now has the Arabic layout
  fix(FixMode::Undo);
  EXPECT_EQ(fake.layout_requests().back(), (std::pair<WindowId, std::uint64_t>{w, 1}));

  fake.set_text(w, "12");
  fake.select(w, 0, 2);
  fix(FixMode::Digits);
  const auto requests = fake.layout_requests().size();
  fix(FixMode::Undo);
  EXPECT_EQ(fake.text(w), "12");
  EXPECT_EQ(fake.layout_requests().size(), requests);
}

// Undo leaves the settings, the recent list and its events unchanged. "shortcut pressed" appears
// only once, from the fix.
TEST_F(UndoTest, ChangesNeitherStatisticsNorRecentFixes) {
  pasted_fix();
  const auto events = recent_events.size();
  const settings::Settings before = settings::current_settings(*store);
  fix(FixMode::Undo);
  EXPECT_EQ(settings::current_settings(*store), before);
  EXPECT_EQ(recent_events.size(), events);
  EXPECT_EQ(app->RECENT_LIST.snapshot().size(), 1u);
  const auto lines = log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "shortcut pressed"), 1);
}

// Eleven digit fixes, "0" through "10", give eleven events. The list holds ten, newest first: "10"
// at the front, "1" at the back, and "0" dropped. The last event's JSON array also holds ten
// entries.
TEST_F(FixerTest, RecentListKeepsTheTenNewest) {
  const WindowId w = editor();
  for (int i = 0; i < 11; ++i) {
    fake.set_text(w, std::to_string(i));
    fake.select(w, 0, 10);
    fix(FixMode::Digits);
  }
  const auto recent = app->RECENT_LIST.snapshot();
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent.front().before, "10");
  EXPECT_EQ(recent.back().before, "1");
  EXPECT_EQ(recent_events.size(), 11u);
  EXPECT_EQ(nlohmann::json::parse(recent_events.back()).size(), 10u);
}

TEST(RecentFixesJson, IsCompactAndEscaped) {
  const struct {
    std::vector<RecentFix> fixes;
    const char* json;
  } cases[] = {
      {{}, "[]"},
      {{{"hgs", "الس", 1700000000, RECENT_KIND_ARABIC}},
       R"([{"before":"hgs","after":"الس","at":1700000000,"kind":"ar"}])"},
      {{{"a\"b\\c", "x\ny\t\x01", 5, RECENT_KIND_DIGITS}, {"1", "2", 4, RECENT_KIND_ENGLISH}},
       R"([{"before":"a\"b\\c","after":"x\ny\t\u0001","at":5,"kind":"num"},)"
       R"({"before":"1","after":"2","at":4,"kind":"en"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_recent_fixes_json(c.fixes), c.json);
}

}  // namespace
}  // namespace qado::fixer::testing
