// System-wide shortcuts: the text grammar, conflicts with another application and with ourselves,
// and presses delivered on the main thread.
#include <mutex>
#include <vector>

#include "contract/harness.h"

namespace qado::contract {
namespace {

namespace vk = platform::vk;
using platform::Combination;
using platform::MOD_ALT;
using platform::MOD_CONTROL;
using platform::MOD_SHIFT;
using platform::MOD_SUPER;
using platform::ShortcutState;

struct ValidText {
  const char* text;
  Combination combination;
};

// The valid texts check that modifier names ignore case and have aliases (Win and Super both give
// MOD_SUPER), that modifiers may come in any order and with spaces around '+', and that a key may
// stand alone ("F9"). The expected codes assume letters, digits and F keys run on from KEY_A,
// KEY_0 and F1: "K" is KEY_A + 10, "F5" is F1 + 4, "9" is KEY_0 + 9.
TEST_P(ShortcutsContract, ParsesTheShortcutGrammar) {
  const ValidText valid[] = {
      {"Ctrl+Alt+K", {MOD_CONTROL | MOD_ALT, vk::KEY_A + ('K' - 'A')}},
      {"ctrl+shift+space", {MOD_CONTROL | MOD_SHIFT, vk::SPACE}},
      {"Alt+Shift+F5", {MOD_ALT | MOD_SHIFT, vk::F1 + 4}},
      {"CONTROL+Win+9", {MOD_CONTROL | MOD_SUPER, vk::KEY_0 + 9}},
      {"Super+`", {MOD_SUPER, vk::OEM_3}},
      {"Shift+Alt+Ctrl+F24", {MOD_CONTROL | MOD_ALT | MOD_SHIFT, vk::F24}},
      {"Ctrl + Alt + k", {MOD_CONTROL | MOD_ALT, vk::KEY_A + ('K' - 'A')}},
      {"Ctrl+PageUp", {MOD_CONTROL, vk::PRIOR}},
      {"Ctrl+pagedown", {MOD_CONTROL, vk::NEXT}},
      {"Alt+Pause", {MOD_ALT, vk::PAUSE}},
      {"Alt+Insert", {MOD_ALT, vk::INSERT}},
      {"Alt+Home", {MOD_ALT, vk::HOME}},
      {"Alt+End", {MOD_ALT, vk::END}},
      {"Ctrl+-", {MOD_CONTROL, vk::OEM_MINUS}},
      {"Ctrl+=", {MOD_CONTROL, vk::OEM_PLUS}},
      {"Ctrl+[", {MOD_CONTROL, vk::OEM_4}},
      {"Ctrl+]", {MOD_CONTROL, vk::OEM_6}},
      {"Ctrl+\\", {MOD_CONTROL, vk::OEM_5}},
      {"Ctrl+;", {MOD_CONTROL, vk::OEM_1}},
      {"Ctrl+'", {MOD_CONTROL, vk::OEM_7}},
      {"Ctrl+,", {MOD_CONTROL, vk::OEM_COMMA}},
      {"Ctrl+.", {MOD_CONTROL, vk::OEM_PERIOD}},
      {"Ctrl+/", {MOD_CONTROL, vk::OEM_2}},
      {"F9", {0, vk::F1 + 8}},
  };
  // ASSERT rather than EXPECT, so *parsed is read only when parse succeeded.
  for (const auto& [text, combination] : valid) {
    const auto parsed = h().shortcuts().parse(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, combination) << text;
  }

  // The refusals cover empty or blank text, a key or modifier missing around '+', a modifier after
  // the key, two keys, a repeated modifier, F keys outside 1 to 24 or with a leading zero, names
  // the grammar does not know, a non-ASCII letter, a two-letter key, and spaces with no '+'.
  const char* invalid[] = {"",           " ",           "Ctrl+",      "+K",         "Ctrl++K",
                           "Ctrl+Alt",   "Ctrl+Foo",    "K+Ctrl",     "Ctrl+K+J",   "Ctrl+Ctrl+K",
                           "Ctrl+F0",    "Ctrl+F25",    "Ctrl+F05",   "Ctrl+Enter", "Hyper+K",
                           "Ctrl+Alt+م", "Ctrl+Alt+KK", "Ctrl Alt K", "Ctrl+Plus"};
  for (const char* text : invalid) {
    const auto parsed = h().shortcuts().parse(text);
    // A refusal must also carry a non-empty message, checked on the next line.
    EXPECT_FALSE(parsed.ok()) << '"' << text << '"';
    EXPECT_NE(parsed.error(), "") << '"' << text << '"';
  }
}

// Records a failure without stopping the test when the text does not parse, and returns a default
// Combination so the caller can go on.
Combination parse(Harness& h, const char* text) {
  const auto parsed = h.shortcuts().parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.value_or(Combination{});
}

TEST_P(ShortcutsContract, CombinationHeldByAnotherApplicationIsRefused) {
  // The other application must hold the combination first; otherwise the refusal below would not
  // show a conflict with it.
  ASSERT_TRUE(h().other_app_holds_shortcut("Ctrl+Alt+J"));
  const auto refused = h().shortcuts().register_combination(parse(h(), "Ctrl+Alt+J"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error(), "");
  // A refusal leaves the service usable for other combinations.
  EXPECT_TRUE(h().shortcuts().register_combination(parse(h(), "Ctrl+Alt+U")).ok());
  // Clears every registration so the next test starts with no combination held.
  h().shortcuts().unregister_all();
}

TEST_P(ShortcutsContract, RegisteringTwiceIsRefusedUntilUnregistered) {
  auto& shortcuts = h().shortcuts();
  const auto combination = parse(h(), "Ctrl+Alt+Y");
  ASSERT_TRUE(shortcuts.register_combination(combination).ok());
  // While the first registration stands, the same combination is refused; unregister_all frees it,
  // so the third attempt succeeds.
  const auto again = shortcuts.register_combination(combination);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error(), "");
  shortcuts.unregister_all();
  EXPECT_TRUE(shortcuts.register_combination(combination).ok());
  shortcuts.unregister_all();
}

// The handler may run on any thread, so seen is guarded by the mutex, and copy() takes a snapshot
// under the lock while deliveries may still arrive.
TEST_P(ShortcutsContract, PressIsDeliveredOnTheMainThreadPressedFirst) {
  struct Seen {
    Combination combination;
    ShortcutState state;
    bool on_main;
  };
  std::mutex mutex;
  std::vector<Seen> seen;
  auto& main = h().main_thread();
  h().shortcuts().set_handler(
      [&](const Combination& c, ShortcutState s, std::chrono::steady_clock::time_point) {
        std::lock_guard lock(mutex);
        seen.push_back(Seen{c, s, main.is_main_thread()});
      });
  const auto combination = parse(h(), "Ctrl+Alt+K");
  ASSERT_TRUE(h().shortcuts().register_combination(combination).ok());

  h().user_presses_shortcut("Ctrl+Alt+K");
  const auto copy = [&] {
    std::lock_guard lock(mutex);
    return seen;
  };
  // Waits for at least two events, so events[0] and events[1] are in range below.
  ASSERT_TRUE(eventually(h(), [&] { return copy().size() >= 2; }));
  const auto events = copy();
  EXPECT_EQ(events[0].state, ShortcutState::Pressed);
  EXPECT_EQ(events[0].combination, combination);
  EXPECT_EQ(events[1].state, ShortcutState::Released);
  for (const auto& e : events) EXPECT_TRUE(e.on_main);
  h().shortcuts().unregister_all();
  // The handler captures this test's locals by reference, so it is cleared before they go out of
  // scope.
  h().shortcuts().set_handler(nullptr);
}

}  // namespace

// Keeps gtest from failing the run when no harness instantiates this suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ShortcutsContract);

}  // namespace qado::contract
