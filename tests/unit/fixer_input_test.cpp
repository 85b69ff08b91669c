// Synthetic input, the clipboard snapshot and the layout switch, on their own.
#include <gtest/gtest.h>

#include "fixer/clipboard.h"
#include "fixer/input.h"
#include "fixer/process.h"
#include "fixer_test_support.h"

namespace qado::fixer::testing {
namespace {

namespace vk = platform::vk;
using platform::KEY_UNICODE;
using platform::KEY_UP;
using platform::KeyInput;

// Both held modifiers stay down past MODIFIER_WAIT_MAX, so the wait gives up and forces them up.
// It first injects a down and up of an unassigned key, then releases the generic CONTROL and MENU
// keys. LCONTROL and RMENU are not released by their left or right codes. The scripted clock only
// moves at pauses, so the elapsed time must land just past the limit and within 100ms of it.
TEST_F(FixerTest, ModifiersHeldTooLongAreForcedUp) {
  fake.hold_key(vk::LCONTROL, true);
  fake.hold_key(vk::RMENU, true);
  wait_modifiers_released(*app);
  const auto batches = fake.injected_batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0],
            (std::vector<KeyInput>{{vk::UNASSIGNED, 0, 0}, {vk::UNASSIGNED, 0, KEY_UP}}));
  EXPECT_EQ(batches[1], (std::vector<KeyInput>{{vk::CONTROL, 0, KEY_UP}, {vk::MENU, 0, KEY_UP}}));
  EXPECT_GT(elapsed(), MODIFIER_WAIT_MAX);
  EXPECT_LT(elapsed(), MODIFIER_WAIT_MAX + 100ms);
}

// With nothing held, nothing is injected. The scripted clock advances only at pauses, so the exact
// 30ms is the one settling pause and no polling pauses.
TEST_F(FixerTest, ModifiersAlreadyUpCostOnlyTheSettlingPause) {
  wait_modifiers_released(*app);
  EXPECT_TRUE(fake.injected_batches().empty());
  EXPECT_EQ(elapsed(), 30ms);
}

// The Ctrl+C chord is four inputs: control down, C down, C up, control up. With a limit of 3, the
// short send is logged as "3/4" with the refusal text.
TEST_F(FixerTest, ShortInjectionIsLogged) {
  fake.set_injection_limit(3, "the server refused");
  send_ctrl_chord(*app, vk::KEY_C);
  EXPECT_EQ(log(), std::vector<std::string>{"SendInput sent 3/4: the server refused"});
  fake.set_injection_limit(std::nullopt);
  // An empty batch with no limit adds no second log line.
  send_inputs(*app, {});
  EXPECT_EQ(log().size(), 1u);
}

// Each UTF-16 code unit gets a KEY_UNICODE down followed by its up. A character outside the basic
// plane becomes a surrogate pair, so one emoji yields four inputs, just like two plain letters.
TEST(UnicodeBatch, OneDownAndUpPerCodeUnit) {
  EXPECT_EQ(unicode_batch("aب"), (std::vector<KeyInput>{{0, u'a', KEY_UNICODE},
                                                        {0, u'a', KEY_UNICODE | KEY_UP},
                                                        {0, u'ب', KEY_UNICODE},
                                                        {0, u'ب', KEY_UNICODE | KEY_UP}}));
  EXPECT_EQ(unicode_batch("😀"), (std::vector<KeyInput>{{0, 0xD83D, KEY_UNICODE},
                                                       {0, 0xD83D, KEY_UNICODE | KEY_UP},
                                                       {0, 0xDE00, KEY_UNICODE},
                                                       {0, 0xDE00, KEY_UNICODE | KEY_UP}}));
}

// With an empty old text, "c" is only pasted, giving "abc". The last batch is a Ctrl+V chord.
// Afterwards the clipboard that was there before, "mine", is back.
TEST_F(FixerTest, ReplaceSelectionPastesMarkedAndRestores) {
  const WindowId w = editor("ab");
  fake.other_app_set_text("mine");
  replace_selection(*app, w, "", "c");
  EXPECT_EQ(fake.text(w), "abc");
  EXPECT_EQ(fake.injected_batches().back(), (std::vector<KeyInput>{{vk::CONTROL, 0, 0},
                                                                   {vk::KEY_V, 0, 0},
                                                                   {vk::KEY_V, 0, KEY_UP},
                                                                   {vk::CONTROL, 0, KEY_UP}}));
  EXPECT_EQ(fake.clipboard_text(), "mine");
}

// When the clipboard cannot be written, the replacement text is typed instead. The last batch is
// exactly the unicode batch of the new text.
TEST_F(FixerTest, ReplaceSelectionTypesWhenTheClipboardCannotBeWritten) {
  const WindowId w = editor("abxy");
  fake.set_clipboard_write_failure(true);
  replace_selection(*app, w, "xy", "سب");
  EXPECT_EQ(fake.text(w), "abسب");
  EXPECT_EQ(fake.injected_batches().back(), unicode_batch("سب"));
}

// Nothing of it could be read, so nothing is known to put back: the restore never empties it.
TEST_F(FixerTest, ClipboardOfAnOwnerThatDoesNotAnswerIsNeverEmptied) {
  // The clipboard holds "mine" but cannot be read, so the snapshot keeps the Unread alternative
  // rather than any text.
  fake.other_app_set_text("mine");
  fake.set_clipboard_unreadable(true);
  ClipboardSnapshot saved = snapshot_clipboard(*app);
  EXPECT_TRUE(std::holds_alternative<ClipboardSnapshot::Unread>(saved.content));
  fake.set_clipboard_unreadable(false);
  // The marked text placed afterwards is left in place by the restore, and the reason is logged.
  ASSERT_TRUE(place_marked_text(*app, "the fixed text"));
  restore_clipboard(*app, std::move(saved));
  EXPECT_EQ(fake.clipboard_text(), "the fixed text");
  EXPECT_EQ(log(), std::vector<std::string>{
                       "clipboard: it could not be read before the fix, so it is not put back"});
}

// The copy never changes the clipboard, so copy_selection returns false only after COPY_WAIT has
// run on the scripted clock.
TEST_F(FixerTest, CopyThatNeverLandsGivesUpAfterItsWait) {
  const WindowId w = editor("abc");
  fake.select(w, 0, 3);
  fake.set_copy_behaviour(w, true, 0ms);
  EXPECT_FALSE(copy_selection(*app));
  EXPECT_GE(elapsed(), COPY_WAIT);
  EXPECT_EQ(log(), std::vector<std::string>{"copy: clipboard did not change"});
}

// A window already on the English layout gets no request. For Arabic, the request names layout 2,
// the first installed Arabic layout, not the later one with the same language.
TEST_F(FixerTest, LayoutSwitchAsksOnlyWhenNeeded) {
  fake.set_installed_layouts({{0, platform::LANG_ENGLISH, "us"},
                              {1, 0x19, "ru"},
                              {2, platform::LANG_ARABIC, "ara"},
                              {3, platform::LANG_ARABIC, "ara(azerty)"}});
  const WindowId w = editor();
  fake.set_window_language(w, platform::LANG_ENGLISH);
  switch_window_layout(*app, w, keymap::Direction::English);
  EXPECT_TRUE(fake.layout_requests().empty());
  switch_window_layout(*app, w, keymap::Direction::Arabic);
  EXPECT_EQ(fake.layout_requests(), (std::vector<std::pair<WindowId, std::uint64_t>>{{w, 2}}));
}

// With one layout per desktop, switching one window also changes the language seen for every other
// window.
TEST_F(FixerTest, LayoutOfTheWholeDesktopFollowsTheSwitch) {
  fake.set_layout_per_desktop(true);
  const WindowId other = fake.add_window({.title = "Other", .process = "other"});
  const WindowId w = editor();
  switch_window_layout(*app, w, keymap::Direction::Arabic);
  EXPECT_EQ(fake.desktop().window_layout_language(other), platform::LANG_ARABIC);
  // Already Arabic everywhere: a later request for another window asks nothing more.
  switch_window_layout(*app, other, keymap::Direction::Arabic);
  EXPECT_EQ(fake.layout_requests().size(), 1u);
}

// Matching is by whole name and is case-sensitive. A name that merely ends in a terminal's name
// does not count, and neither does the upper-case form.
TEST(TerminalApps, NamesMatchExactly) {
  EXPECT_TRUE(is_terminal_app("cmd.exe"));
  EXPECT_TRUE(is_terminal_app("wezterm-gui.exe"));
  EXPECT_FALSE(is_terminal_app("mycmd.exe"));
  EXPECT_FALSE(is_terminal_app("CMD.EXE"));
}

}  // namespace
}  // namespace qado::fixer::testing
