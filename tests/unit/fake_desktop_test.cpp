// The in-memory desktop: the platform checks every implementation passes, then what the fake adds
// for tests of the fix workflow (editor behaviour of its windows, failure switches, handlers on its
// main thread, the call record).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "contract/harness.h"
#include "fake/fake_desktop.h"

namespace qado::fake {
namespace {

namespace vk = platform::vk;
using platform::KEY_EXTENDED;
using platform::KEY_UNICODE;
using platform::KEY_UP;
using platform::KeyInput;

// Adapts FakeDesktop to the contract harness, so the contract suites that every implementation
// passes run against the fake.
class FakeHarness final : public contract::Harness {
 public:
  platform::MainThread& main_thread() override { return fake.main_thread(); }
  platform::Clipboard& clipboard() override { return fake.clipboard(); }
  platform::KeyboardInjector& injector() override { return fake.injector(); }
  platform::InputWatch& input_watch() override { return fake.input_watch(); }
  platform::GlobalShortcuts& shortcuts() override { return fake.shortcuts(); }
  platform::Desktop& desktop() override { return fake.desktop(); }
  platform::Tray& tray() override { return fake.tray(); }
  platform::WebWindows& web_windows() override { return fake.web_windows(); }
  platform::Application& application() override { return fake.application(); }

  platform::WindowId open_text_window(const std::string& title) override {
    // The process is given in mixed case and the fake reports it lower-cased, which is why
    // text_window_process answers mousepad.
    const auto id = fake.add_window(WindowSetup{.title = title, .process = "Mousepad"});
    fake.set_foreground(id);
    return id;
  }
  std::string window_text(platform::WindowId window) override { return fake.text(window); }
  std::string text_window_process() override { return "mousepad"; }
  void set_fullscreen(platform::WindowId window, bool fullscreen) override {
    fake.set_fullscreen(window, fullscreen);
  }
  void other_app_set_clipboard_text(const std::string& text) override {
    fake.other_app_set_text(text);
  }
  std::optional<std::string> other_app_clipboard_text() override { return fake.clipboard_text(); }
  void other_app_set_clipboard_image(const platform::RgbaImage& image) override {
    fake.other_app_set_image(image);
  }
  std::optional<platform::RgbaImage> other_app_clipboard_image() override {
    return fake.clipboard_image();
  }
  bool other_app_sees_history_exclusion() override {
    return fake.clipboard_excluded_from_history();
  }
  void other_app_set_clipboard_form(const std::string& name, const std::string& data) override {
    fake.other_app_set_forms({{name, name, 8, {data.begin(), data.end()}}});
  }
  std::optional<std::string> other_app_clipboard_form(const std::string& name) override {
    for (const auto& form : fake.clipboard_forms())
      if (form.name == name) return std::string(form.data.begin(), form.data.end());
    return std::nullopt;
  }
  void other_app_select(const std::string& text) override {
    // The selection is made in a fresh window titled terminal, which stands for the other
    // application.
    fake.other_app_select(text, fake.add_window(WindowSetup{.title = "terminal"}));
  }
  bool other_app_holds_shortcut(const std::string& text) override {
    return fake.hold_by_other(text);
  }
  void user_key(std::uint16_t key, bool down) override { fake.user_key(key, down); }
  void user_presses_shortcut(const std::string& text) override { fake.press(text); }

  // The first argument is ignored and the launch always reports exit code 0. The arguments and
  // folder go straight to the running instance.
  int launch_again(const std::string&, const std::vector<std::string>& args,
                   const std::string& folder) override {
    fake.launch_second_instance(args, folder);
    return 0;
  }

  // The fake's pages are its call record: every page receives every event.
  platform::WebHandlers page_handlers(platform::WebHandlers program) override { return program; }
  // Always true, because the fake has no pages that could still be loading.
  bool pages_loaded(const std::vector<std::string>&) override { return true; }
  // When the fake gives no answer, neither does the harness; otherwise its ok flag and text are
  // copied over.
  std::optional<contract::PageAnswer> page_calls(const std::string& label,
                                                 const std::string& command,
                                                 const std::string& args_json) override {
    const auto answer = fake.call_from_page(label, command, args_json);
    if (!answer) return std::nullopt;
    return contract::PageAnswer{answer->ok, answer->json_or_error};
  }
  std::vector<contract::PageEvent> page_events(const std::string& label) override {
    std::vector<contract::PageEvent> events;
    // An unknown label gets no events, while any existing label sees every emitted event,
    // whichever window it was sent to.
    if (!fake.web_window(label)) return events;
    for (const auto& e : fake.emitted()) events.push_back({e.event, e.payload_json});
    return events;
  }

  FakeDesktop fake;
};

// The factory builds a new FakeHarness, with its own FakeDesktop, every time it is called.
const contract::HarnessParam FAKE{"fake", [] { return std::make_unique<FakeHarness>(); }};

}  // namespace
}  // namespace qado::fake

namespace qado::contract {
// Each contract suite is instantiated once with the fake, and harness_name names the instances
// after the parameter.
INSTANTIATE_TEST_SUITE_P(Fake, MainThreadContract, ::testing::Values(qado::fake::FAKE),
                         harness_name);
INSTANTIATE_TEST_SUITE_P(Fake, ClipboardContract, ::testing::Values(qado::fake::FAKE),
                         harness_name);
INSTANTIATE_TEST_SUITE_P(Fake, InputContract, ::testing::Values(qado::fake::FAKE), harness_name);
INSTANTIATE_TEST_SUITE_P(Fake, ShortcutsContract, ::testing::Values(qado::fake::FAKE),
                         harness_name);
INSTANTIATE_TEST_SUITE_P(Fake, DesktopContract, ::testing::Values(qado::fake::FAKE), harness_name);
INSTANTIATE_TEST_SUITE_P(Fake, TrayContract, ::testing::Values(qado::fake::FAKE), harness_name);
INSTANTIATE_TEST_SUITE_P(Fake, ApplicationContract, ::testing::Values(qado::fake::FAKE),
                         harness_name);
INSTANTIATE_TEST_SUITE_P(Fake, WebWindowsContract, ::testing::Values(qado::fake::FAKE),
                         harness_name);
}  // namespace qado::contract

namespace qado::fake {
namespace {

std::vector<KeyInput> ctrl_chord(std::uint16_t key) {
  // Control down, key down, key up, Control up, so Control is already held when the key goes down.
  return {{vk::CONTROL, 0, 0}, {key, 0, 0}, {key, 0, KEY_UP}, {vk::CONTROL, 0, KEY_UP}};
}

std::vector<KeyInput> backspaces(int count) {
  std::vector<KeyInput> batch;
  for (int i = 0; i < count; ++i) {
    batch.push_back({vk::BACK, 0, 0});
    batch.push_back({vk::BACK, 0, KEY_UP});
  }
  return batch;
}

std::vector<KeyInput> typed(const std::u16string& units) {
  std::vector<KeyInput> batch;
  for (char16_t u : units) {
    // One down and one up per UTF-16 unit with no virtual key, so a character outside the BMP,
    // such as an emoji, is sent as two surrogate units.
    batch.push_back({0, static_cast<std::uint16_t>(u), KEY_UNICODE});
    batch.push_back({0, static_cast<std::uint16_t>(u), KEY_UNICODE | KEY_UP});
  }
  return batch;
}

class FakeDesktopTest : public ::testing::Test {
 protected:
  platform::WindowId open(std::string text) {
    // An editor window with the given text, brought to the foreground so injected keys reach it.
    const auto id =
        fake.add_window(WindowSetup{.title = "Editor", .process = "mousepad", .text = text});
    fake.set_foreground(id);
    return id;
  }
  void inject(const std::vector<KeyInput>& batch) {
    const auto injected = fake.injector().inject(batch);
    // Fails the test with the injector's message.
    ASSERT_TRUE(injected.ok()) << injected.error();
  }

  FakeDesktop fake;
};

TEST_F(FakeDesktopTest, CopyPasteUndoActLikeAnEditor) {
  const auto w = open("hgsghl ugd;l");
  fake.other_app_set_text("user's clip");
  // The sequence before the copy, so the test can see exactly one change.
  const auto seq = fake.clipboard_sequence();

  fake.select(w, 0, 6);
  inject(ctrl_chord(vk::KEY_C));
  EXPECT_EQ(fake.clipboard_text(), "hgsghl");
  EXPECT_EQ(fake.clipboard_sequence(), seq + 1);
  EXPECT_FALSE(fake.clipboard_writes().back().by_program);  // the editor wrote it

  // Written by the program with the history-exclusion flag set.
  ASSERT_TRUE(fake.clipboard().write_text("السلام", true));
  inject(ctrl_chord(vk::KEY_V));
  // Paste replaces the still-selected six code points with six others and leaves the caret after
  // them, at 6.
  EXPECT_EQ(fake.text(w), "السلام ugd;l");
  EXPECT_EQ(fake.caret(w), 6u);

  inject(ctrl_chord(vk::KEY_Z));
  EXPECT_EQ(fake.text(w), "hgsghl ugd;l");
  EXPECT_EQ(fake.selected_text(w), "hgsghl");  // undo brings the selection back
  inject(ctrl_chord(vk::KEY_Z));               // nothing more to undo
  EXPECT_EQ(fake.text(w), "hgsghl ugd;l");
}

TEST_F(FakeDesktopTest, CopyWithoutSelectionOrInAnApplicationThatIgnoresItLeavesTheClipboard) {
  const auto w = open("text");
  fake.other_app_set_text("kept");
  const auto seq = fake.clipboard_sequence();
  // No selection yet, so this copy changes nothing.
  inject(ctrl_chord(vk::KEY_C));
  fake.select(w, 0, 4);
  // The first flag makes the window ignore copy requests.
  fake.set_copy_behaviour(w, true, {});
  inject(ctrl_chord(vk::KEY_C));
  // Neither copy reached the clipboard: both text and sequence are as before.
  EXPECT_EQ(fake.clipboard_text(), "kept");
  EXPECT_EQ(fake.clipboard_sequence(), seq);
  // C without Ctrl copies nothing either.
  fake.set_copy_behaviour(w, false, {});
  inject({{vk::KEY_C, 0, 0}, {vk::KEY_C, 0, KEY_UP}});
  EXPECT_EQ(fake.clipboard_sequence(), seq);
}

TEST_F(FakeDesktopTest, DelayedCopyLandsOnlyOnceItsTimeHasCome) {
  const auto w = open("late");
  fake.select(w, 0, 4);
  // The copy lands 50 ms after the chord.
  fake.set_copy_behaviour(w, false, std::chrono::milliseconds(50));
  const auto seq = fake.clipboard().sequence_number();
  const auto sent = std::chrono::steady_clock::now();
  inject(ctrl_chord(vk::KEY_C));
  // Right after the inject, nothing has changed yet.
  EXPECT_EQ(fake.clipboard().sequence_number(), seq);
  while (fake.clipboard().sequence_number() == seq) std::this_thread::yield();
  // The wait ends only once the sequence moves, which must be no earlier than the delay.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(50));
  // read_text gives a result holding an optional; value_or(std::nullopt) turns a failed read into
  // no text.
  EXPECT_EQ(fake.clipboard().read_text().value_or(std::nullopt), "late");
}

TEST_F(FakeDesktopTest, BackspaceShiftHomeAndTypingWithUndoRuns) {
  const auto w = open("first line\nhgsghl");
  // Shift+Home from the caret at the end of the text selects back to the start of the second line.
  inject({{vk::SHIFT, 0, 0},
          {vk::HOME, 0, KEY_EXTENDED},
          {vk::HOME, 0, KEY_EXTENDED | KEY_UP},
          {vk::SHIFT, 0, KEY_UP}});
  EXPECT_EQ(fake.selected_text(w), "hgsghl");
  inject(backspaces(1));  // erases the selection
  EXPECT_EQ(fake.text(w), "first line\n");
  inject(backspaces(2));  // same run as the one before: one undo step
  EXPECT_EQ(fake.text(w), "first lin");
  // The two Arabic letters are two code points and the emoji is one, though the emoji is two
  // UTF-16 units. That gives a caret of 9 + 2 + 1 = 12.
  inject(typed(u"لا😀"));
  EXPECT_EQ(fake.text(w), "first linلا😀");
  EXPECT_EQ(fake.caret(w), 12u);  // code points, not bytes or code units
  // One step for the erasing run and one for the typing.
  EXPECT_EQ(fake.undo_steps(w), 2u);
  inject(ctrl_chord(vk::KEY_Z));
  EXPECT_EQ(fake.text(w), "first lin");
  // The second undo restores the whole erasing run: the selection and the two backspaces together.
  inject(ctrl_chord(vk::KEY_Z));
  EXPECT_EQ(fake.text(w), "first line\nhgsghl");
  // Home without Shift selects nothing; Backspace at the start erases nothing.
  fake.select(w, 0, 0);
  inject({{vk::HOME, 0, KEY_EXTENDED}, {vk::HOME, 0, KEY_EXTENDED | KEY_UP}});
  inject(backspaces(1));
  EXPECT_EQ(fake.text(w), "first line\nhgsghl");
}

TEST_F(FakeDesktopTest, LoneSurrogatesTypeReplacementCharacters) {
  const auto w = open("");
  // Only down events are sent. A high surrogate followed by a letter, and a low surrogate with
  // nothing before it, each become U+FFFD.
  inject({{0, 0xD83D, KEY_UNICODE}, {0, 'a', KEY_UNICODE}, {0, 0xDE00, KEY_UNICODE}});
  EXPECT_EQ(fake.text(w), "\uFFFDa\uFFFD");
}

TEST_F(FakeDesktopTest, KeyStateFromTestInjectionAndSides) {
  // Held by the test rather than injected, so it adds no batch to the record below.
  fake.hold_key(vk::LCONTROL, true);
  EXPECT_TRUE(fake.injector().is_key_down(vk::CONTROL));
  EXPECT_TRUE(fake.injector().is_key_down(vk::LCONTROL));
  EXPECT_FALSE(fake.injector().is_key_down(vk::RCONTROL));
  // Forcing the generic key up releases both sides, as the modifier wait relies on.
  inject({{vk::UNASSIGNED, 0, 0}, {vk::UNASSIGNED, 0, KEY_UP}, {vk::CONTROL, 0, KEY_UP}});
  EXPECT_FALSE(fake.injector().is_key_down(vk::CONTROL));
  EXPECT_FALSE(fake.injector().is_key_down(vk::UNASSIGNED));
  inject({{vk::MENU, 0, 0}});
  // A generic Alt goes down as its left-hand key.
  EXPECT_TRUE(fake.injector().is_key_down(vk::LMENU));
  EXPECT_FALSE(fake.injector().is_key_down(vk::RMENU));
  // Unbalanced releases are harmless.
  inject({{vk::SHIFT, 0, KEY_UP}, {vk::SHIFT, 0, KEY_UP}});
  EXPECT_FALSE(fake.injector().is_key_down(vk::SHIFT));
  const auto batches = fake.injected_batches();
  // Three injected batches; hold_key added none.
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0][0].vk, vk::UNASSIGNED);
}

TEST_F(FakeDesktopTest, InjectionLimitCutsBatchesAndReportsTheError) {
  const auto w = open("");
  // Only 3 events of each batch go through, and the error carries the given text.
  fake.set_injection_limit(3, "blocked by the desktop");
  const auto batch = typed(u"abc");
  const auto result = fake.injector().inject(batch);
  // typed(abc) is 6 events. The cut after 3 lets a-down, a-up and b-down through, and typing
  // happens on the down, so ab lands.
  EXPECT_EQ(result.error(), "sent 3/6: blocked by the desktop");
  EXPECT_EQ(fake.text(w), "ab");  // events after the cut had no effect
  // The record holds the batch as it was asked for, not as it was cut.
  EXPECT_EQ(fake.injected_batches().back(), batch);
  // With no limit, the same batch goes through whole.
  fake.set_injection_limit(std::nullopt);
  EXPECT_TRUE(fake.injector().inject(batch).ok());
}

TEST_F(FakeDesktopTest, ClipboardFailureSwitchesAndWriteRecord) {
  ASSERT_TRUE(fake.clipboard().write_text("ours", true));
  fake.set_clipboard_write_failure(true);
  // While writes fail, both write and clear report failure and the earlier text stays.
  EXPECT_FALSE(fake.clipboard().write_text("lost", false));
  EXPECT_FALSE(fake.clipboard().clear());
  EXPECT_EQ(fake.clipboard_text(), "ours");
  fake.set_clipboard_write_failure(false);
  fake.set_clipboard_unreadable(true);
  EXPECT_FALSE(fake.clipboard().read_text().ok());
  EXPECT_FALSE(fake.clipboard().snapshot().ok());
  fake.set_clipboard_unreadable(false);
  ASSERT_TRUE(fake.clipboard().write_text("restored", false));
  const auto writes = fake.clipboard_writes();
  // Only the two successful writes are recorded; the failed write and the failed clear leave no
  // entry.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_TRUE(writes[0].exclude_from_history);
  EXPECT_FALSE(writes[1].exclude_from_history);
  EXPECT_TRUE(writes[1].by_program);
}

TEST_F(FakeDesktopTest, HandOverNeedsOurContentAndAManager) {
  fake.other_app_set_text("theirs");
  auto theirs = fake.clipboard().hand_over(std::chrono::seconds(1));
  ASSERT_TRUE(theirs.ok());
  // While another application owns the content there is nothing to hand over, so the call succeeds
  // with false.
  EXPECT_FALSE(*theirs);

  ASSERT_TRUE(fake.clipboard().write_text("ours", false));
  auto alone = fake.clipboard().hand_over(std::chrono::seconds(1));
  ASSERT_FALSE(alone.ok());
  // Our own content with no clipboard manager is an error, and nothing is marked as handed over.
  EXPECT_EQ(alone.error(), "no clipboard manager");
  EXPECT_FALSE(fake.clipboard_handed_over());

  fake.set_clipboard_manager(true);
  auto kept = fake.clipboard().hand_over(std::chrono::seconds(1));
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(*kept);
  EXPECT_TRUE(fake.clipboard_handed_over());
  ASSERT_TRUE(fake.clipboard().write_text("newer", false));
  // A later write is new content, so the hand-over mark clears.
  EXPECT_FALSE(fake.clipboard_handed_over());
}

TEST_F(FakeDesktopTest, WatchDeliversUserEventsInOrderAndHonoursFailures) {
  std::vector<platform::InputEvent> seen;
  // Failures are listed per watch part, keyboard first and mouse second; an empty string means
  // that part starts.
  fake.set_watch_failures({"", "no pointer", ""});
  const auto status = fake.input_watch().start([&](const platform::InputEvent& e) {
    seen.push_back(e);
    fake.desktop().foreground_window();  // calling back into the desktop does not deadlock
  });
  ASSERT_TRUE(status.ok());
  // A mouse failure alone still starts the watch, and the status reports the failed part.
  EXPECT_EQ(status->mouse.error(), "no pointer");
  EXPECT_TRUE(status->foreground.ok());
  EXPECT_EQ(fake.input_watch().start([](const platform::InputEvent&) {}).error(),
            "already started");
  // Opening and focusing a window produces the first event, a foreground change.
  const auto w = open("");
  // The mouse part failed to start, so this click is never delivered.
  fake.user_button(platform::MouseButton::Left, true, {5, 5});
  fake.user_types(vk::KEY_A + 7, "h");
  // Foreground, key down, key up, with the click missing.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, platform::InputEvent::Kind::Foreground);
  EXPECT_EQ(seen[0].window, w);
  EXPECT_EQ(seen[1].vk, vk::KEY_A + 7);
  EXPECT_TRUE(seen[1].down);
  EXPECT_FALSE(seen[2].down);
  // The key also types into the focused window.
  EXPECT_EQ(fake.text(w), "h");
}

TEST(FakeDesktopWatch, KeyboardFailureMeansNothingIsWatched) {
  FakeDesktop fake;
  fake.set_watch_failures({"no keyboard", "", ""});
  int events = 0;
  // A keyboard failure fails the whole start.
  EXPECT_EQ(fake.input_watch().start([&](const platform::InputEvent&) { ++events; }).error(),
            "no keyboard");
  fake.user_key(vk::SHIFT, true);
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(fake.watch_started());
}

TEST_F(FakeDesktopTest, LayoutsFullScreenAndProcesses) {
  const auto w = fake.add_window(WindowSetup{.title = "Term", .process = "CMD.EXE"});
  const auto hidden = fake.add_window(WindowSetup{.title = "", .process = std::nullopt});
  fake.add_window(WindowSetup{.title = "Tool", .visible = false});
  auto& desktop = fake.desktop();
  // Process names come back lower-cased.
  EXPECT_EQ(desktop.window_process_name(w), "cmd.exe");
  // As the desktop does: the full Unicode lower-case mapping, not only A-Z.
  const auto accented = fake.add_window(WindowSetup{.title = "", .process = "ÉDITEUR.EXE"});
  EXPECT_EQ(desktop.window_process_name(accented), "éditeur.exe");
  EXPECT_EQ(desktop.window_process_name(hidden), std::nullopt);
  // Only w is both visible and titled; the other windows have no title or are hidden.
  EXPECT_EQ(desktop.visible_titled_windows(), std::vector<platform::WindowId>{w});

  EXPECT_EQ(desktop.window_layout_language(w), platform::LANG_ENGLISH);
  // Slot 2 switches the window to Arabic; slot 99 is not installed and leaves it as it is.
  desktop.request_layout(w, 2);
  EXPECT_EQ(desktop.window_layout_language(w), platform::LANG_ARABIC);
  desktop.request_layout(w, 99);  // not installed: ignored
  EXPECT_EQ(desktop.window_layout_language(w), platform::LANG_ARABIC);
  // Both requests are recorded, the ignored one too.
  EXPECT_EQ(fake.layout_requests().size(), 2u);

  EXPECT_EQ(desktop.fullscreen_in_front(), false);  // nothing in front
  fake.set_foreground(w);
  fake.set_fullscreen(w, true);
  EXPECT_EQ(desktop.fullscreen_in_front(), true);
  fake.set_fullscreen_unreadable(true);
  // When the state can't be read the answer is unknown, not false.
  EXPECT_EQ(desktop.fullscreen_in_front(), std::nullopt);

  // Two monitors side by side, each given as two rectangles.
  fake.set_monitors({{{0, 0, 100, 100}, {0, 0, 100, 90}}, {{100, 0, 200, 100}, {100, 0, 200, 90}}});
  const auto on_second = fake.add_window(WindowSetup{.title = "Right", .monitor = 1});
  EXPECT_EQ(desktop.monitor_of_window(on_second)->bounds.left, 100);
  // A missing window maps to the first monitor.
  EXPECT_EQ(desktop.monitor_of_window(platform::NO_WINDOW)->bounds.left, 0);
}

TEST(FakeMainThreadTest, InvokeRunsOnTheMainThreadAndWaits) {
  FakeMainThread main;
  // The test thread itself is not the fake's main thread.
  EXPECT_FALSE(main.is_main_thread());
  std::atomic<bool> ran_on_main{false};
  // invoke returns only after the task has run, so the flag is already set on the next line.
  EXPECT_TRUE(main.invoke([&] { ran_on_main = main.is_main_thread(); }));
  EXPECT_TRUE(ran_on_main);
  // Posted tasks run in order; invoke from a task on the main thread runs at once.
  std::vector<int> order;
  main.post([&] { order.push_back(1); });
  main.post([&] {
    EXPECT_TRUE(main.invoke([&] { order.push_back(2); }));
    order.push_back(3);
  });
  // drain runs the queued tasks. The nested invoke runs inline, which puts 2 between 1 and 3.
  main.drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(FakeDesktopTest, ShortcutsHeldRegisteredAndPressed) {
  std::vector<platform::ShortcutState> states;
  fake.shortcuts().set_handler([&](const platform::Combination&, platform::ShortcutState s,
                                   std::chrono::steady_clock::time_point) { states.push_back(s); });
  // Another application takes the combination, and an unparseable one is refused.
  ASSERT_TRUE(fake.hold_by_other("Ctrl+Alt+K"));
  EXPECT_FALSE(fake.hold_by_other("Ctrl+Nope"));
  // Parsing ignores case, so this is the combination held above.
  const auto k = *fake.shortcuts().parse("ctrl+alt+k");
  EXPECT_EQ(fake.shortcuts().register_combination(k).error(), "held by another application");
  // Modifier order does not matter when releasing.
  fake.release_by_other("Alt+Ctrl+K");
  EXPECT_TRUE(fake.shortcuts().register_combination(k).ok());
  EXPECT_EQ(fake.shortcuts().register_combination(k).error(), "already registered by this process");
  EXPECT_FALSE(fake.press("Ctrl+Alt+Z"));  // not registered: nobody hears it
  EXPECT_TRUE(fake.press("Ctrl+Alt+K"));
  // One press reports Pressed and then Released.
  EXPECT_EQ(states,
            (std::vector{platform::ShortcutState::Pressed, platform::ShortcutState::Released}));
  fake.shortcuts().unregister_all();
  EXPECT_TRUE(fake.registered_shortcuts().empty());
}

TEST_F(FakeDesktopTest, WebWindowsStateEventsAndPageCalls) {
  platform::WebHandlers handlers;
  std::thread late_reply;
  // later keeps the reply and answers from another thread. Any other command answers at once, with
  // ok only for echo.
  handlers.command = [&](const platform::PageCall& call, platform::PageReply reply) {
    if (call.command == "later") {
      late_reply = std::thread([reply] { reply(true, "42"); });
      return;
    }
    reply(call.command == "echo", call.args_json);
  };
  handlers.scheme = [](std::string_view path) {
    // The scheme handler puts the path in the content type, so the test can see which path reached
    // it.
    return platform::SchemeResponse{{'o', 'k'}, std::string(path), {}};
  };
  // Returning true keeps the window, so only main is kept.
  handlers.close_requested = [](std::string_view label) { return label == "main"; };
  platform::WebWindowOptions main;
  main.label = "main";
  main.page = "index.html";
  main.size = {800, 600};
  platform::WebWindowOptions toast;
  toast.label = "toast";
  toast.page = "toast.html";
  toast.size = {360, 132};
  toast.popup = true;
  ASSERT_TRUE(fake.web_windows().create({main, toast}, handlers, std::nullopt).ok());
  // A second create is refused once windows exist.
  EXPECT_FALSE(fake.web_windows().create({main}, handlers, std::nullopt).ok());

  auto& web = fake.web_windows();
  EXPECT_TRUE(web.show("main"));
  EXPECT_TRUE(web.show("toast"));  // a popup never takes focus
  EXPECT_TRUE(fake.web_window("main")->focused);
  EXPECT_FALSE(fake.web_window("toast")->focused);
  EXPECT_FALSE(web.show("nope"));
  // Focus can't be given to a popup.
  EXPECT_FALSE(web.set_focus("toast"));
  fake.set_scale_factor("toast", 1.5);
  // Outer size is the logical size times the scale: 360x132 at 1.5 gives 540x198.
  EXPECT_EQ(*web.outer_size("toast"), (platform::Size{540, 198}));
  EXPECT_FALSE(web.outer_size("nope").ok());
  // Positions far off-screen are accepted as given.
  EXPECT_TRUE(web.move_to("toast", {-10000, -10000}));
  EXPECT_EQ(*web.outer_position("toast"), (platform::Point{-10000, -10000}));
  EXPECT_TRUE(web.set_input_region("toast", platform::Rect{1, 2, 3, 4}));
  EXPECT_EQ(fake.web_window("toast")->input_region, (platform::Rect{1, 2, 3, 4}));
  EXPECT_TRUE(web.emit("toast", R"({"kind":"ok"})"));
  ASSERT_EQ(fake.emitted().size(), 1u);
  EXPECT_EQ(fake.emitted()[0].payload_json, R"({"kind":"ok"})");

  const auto echo = fake.call_from_page("main", "echo", R"({"a":1})");
  ASSERT_TRUE(echo.has_value());
  EXPECT_TRUE(echo->ok);
  EXPECT_EQ(echo->json_or_error, R"({"a":1})");
  EXPECT_FALSE(fake.call_from_page("main", "other", "{}")->ok);
  // The call waits for the reply from the other thread.
  EXPECT_EQ(fake.call_from_page("main", "later", "{}")->json_or_error, "42");
  // A joinable std::thread must be joined before it is destroyed, or std::terminate is called.
  late_reply.join();
  EXPECT_EQ(fake.serve("assets/app.js")->content_type, "assets/app.js");

  EXPECT_FALSE(fake.request_close("main"));  // the program keeps it
  EXPECT_TRUE(fake.request_close("toast"));
  // A closed window no longer exists.
  EXPECT_FALSE(web.exists("toast"));
}

TEST_F(FakeDesktopTest, TrayMenuTooltipAndClicksOnTheMainThread) {
  std::vector<std::string> clicked;
  bool icon_on_main = false;
  auto& main = fake.main_thread();
  std::vector<platform::MenuItem> menu(2);
  menu[0].id = "open";
  menu[0].label = "Open Qado";
  menu[1].kind = platform::MenuItem::Kind::Separator;
  const platform::RgbaImage icon{std::vector<std::uint8_t>(16 * 16 * 4, 0x80), 16, 16};
  ASSERT_TRUE(fake.tray()
                  .create(
                      "main", icon, "Qado", menu,
                      [&](std::string_view id) { clicked.emplace_back(id); },
                      [&](const platform::TrayIconEvent&) { icon_on_main = main.is_main_thread(); })
                  .ok());
  EXPECT_TRUE(fake.tray().set_tooltip("main", "Qado · off").ok());
  // Only the id of the created tray answers.
  EXPECT_FALSE(fake.tray().set_tooltip("other", "x").ok());
  fake.set_tray_failure("menu refused");
  EXPECT_EQ(fake.tray().set_menu("main", {}).error(), "menu refused");
  // A failed menu change keeps the old menu and the old tooltip.
  EXPECT_EQ(fake.tray_state()->menu.size(), 2u);  // the old menu stays
  EXPECT_EQ(fake.tray_state()->tooltip, "Qado · off");
  fake.click_tray_item("open");
  // The icon event handler runs on the main thread.
  fake.tray_icon_event({});
  EXPECT_EQ(clicked, std::vector<std::string>{"open"});
  EXPECT_TRUE(icon_on_main);
}

TEST_F(FakeDesktopTest, ApplicationRunsUntilQuitAndHandsOnSecondLaunches) {
  std::promise<std::vector<std::string>> second;
  std::atomic<bool> ready_on_main{false};
  auto& main = fake.main_thread();
  // run blocks until quit, so it runs on another thread while the test drives it.
  auto run = std::async(std::launch::async, [&] {
    return fake.application().run(
        "com.velmor.qado", {"--minimized"},
        [&]() -> platform::Status {
          ready_on_main = main.is_main_thread();
          return {};
        },
        [&](std::vector<std::string> args, std::string) { second.set_value(std::move(args)); });
  });
  while (!fake.application_running()) std::this_thread::yield();
  // A second launch hands its arguments to the running instance's handler.
  fake.launch_second_instance({"qado", "x"}, "/tmp");
  EXPECT_EQ(second.get_future().get(), (std::vector<std::string>{"qado", "x"}));
  // The code given to quit becomes run's result.
  fake.application().quit(3);
  EXPECT_EQ(run.get().value_or(-1), 3);
  // The ready step ran on the main thread.
  EXPECT_TRUE(ready_on_main);
  // The main loop ends with the run: a late caller is refused instead of waiting for ever.
  bool late_ran = false;
  EXPECT_EQ(main.invoke([&] { late_ran = true; }).error(), platform::MAIN_LOOP_ENDED);
  EXPECT_FALSE(late_ran);
}

TEST_F(FakeDesktopTest, AQuitSignalReachesTheHandlerOnTheMainThreadOrEndsTheRunWithZero) {
  auto& main = fake.main_thread();
  auto& app = fake.application();
  std::atomic<int> requests{0};
  std::atomic<bool> on_main{false};
  app.set_quit_request_handler([&] {
    on_main = main.is_main_thread();
    ++requests;
  });
  auto run = std::async(std::launch::async, [&] { return app.run("id", {}, {}, {}); });
  while (!fake.application_running()) std::this_thread::yield();
  fake.deliver_quit_signal();
  // With a handler set, the signal goes only to that handler, on the main thread.
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(on_main);
  EXPECT_TRUE(fake.application_running());  // the handler decides when the run ends

  app.set_quit_request_handler({});
  // With no handler set, the signal ends the run with 0.
  fake.deliver_quit_signal();
  EXPECT_EQ(run.get().value_or(-1), 0);
  EXPECT_EQ(requests, 1);
}

TEST(FakeApplicationTest, AFailedReadyStepOrAnotherInstanceEndsTheRunAtOnce) {
  {
    FakeDesktop fake;
    // A failing ready step ends the run with its error.
    EXPECT_EQ(fake.application()
                  .run("id", {}, [] { return platform::Status(platform::fail("boom")); }, {})
                  .error(),
              "boom");
    EXPECT_FALSE(fake.application_running());
  }
  FakeDesktop fake;
  fake.set_other_instance_running(true);
  bool ready = false;
  const auto on_ready = [&]() -> platform::Status {
    ready = true;
    return {};
  };
  // With another instance running, run returns 0 without calling ready.
  EXPECT_EQ(fake.application().run("id", {}, on_ready, {}).value_or(-1), 0);
  EXPECT_FALSE(ready);
}

TEST_F(FakeDesktopTest, SmallServicesAndTheCallRecord) {
  EXPECT_TRUE(fake.autostart().enable({"--minimized"}).ok());
  EXPECT_EQ(fake.autostart().is_enabled().value_or(false), true);
  // The entry keeps the arguments given to enable.
  EXPECT_EQ(fake.autostart_entry(), std::vector<std::string>{"--minimized"});
  fake.set_autostart_failure("read-only");
  EXPECT_EQ(fake.autostart().disable().error(), "read-only");
  // The autostart failure affects both disable and is_enabled.
  EXPECT_FALSE(fake.autostart().is_enabled().ok());

  EXPECT_TRUE(fake.launcher().open_mail_link("mailto:x@example.org", {}).ok());
  fake.set_launcher_failure(true);
  EXPECT_FALSE(fake.launcher().start_installer("/tmp/pkg").ok());
  // Only the successful launch is recorded.
  ASSERT_EQ(fake.launches().size(), 1u);
  EXPECT_EQ(fake.launches()[0].argument, "mailto:x@example.org");

  // The directory name comes from the random seed and the fixture's address, so runs with
  // different seeds or fixtures do not share it.
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("fake-desktop-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::filesystem::create_directories(dir);
  fake.set_http_response("https://u.example/latest.json",
                         platform::HttpResponse{200, R"({"version":"9"})"});
  fake.set_http_response("https://u.example/missing", platform::HttpResponse{404, "nope"});
  EXPECT_EQ(fake.http().get("https://u.example/latest.json", std::chrono::seconds(5))->body,
            R"({"version":"9"})");
  EXPECT_FALSE(fake.http().get("https://u.example/latest.json", std::chrono::seconds(5), 4).ok());
  // An unknown URL fails with a non-empty message.
  EXPECT_NE(fake.http().get("https://elsewhere", std::chrono::seconds(5)).error(), "");
  const auto target = dir / "pkg";
  EXPECT_TRUE(
      fake.http().download("https://u.example/latest.json", target, std::chrono::seconds(5)).ok());
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"version":"9"})");
  EXPECT_FALSE(fake.http()
                   .download("https://u.example/missing", dir / "gone", std::chrono::seconds(5))
                   .ok());
  // A failed download leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
  std::filesystem::remove_all(dir);

  const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  fake.set_system_icon_size(48);
  EXPECT_EQ(fake.image_codec().system_icon_size(), 48);
  // Decoding answers the asked size: 48*48*4 = 9216 bytes.
  EXPECT_EQ(fake.image_codec().decode_png_rgba(png, 48, 48)->rgba.size(), 48u * 48 * 4);
  fake.set_png_decoding(false);
  EXPECT_EQ(fake.image_codec().decode_png_rgba(png, 48, 48), std::nullopt);

  fake.set_folders({"/data", "/tmp"});
  EXPECT_EQ(fake.folders().app_data_base, "/data");
  const auto calls = fake.calls();
  // The call record names the service, the method and the argument.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "launcher.open_mail_link mailto:x@example.org"),
            calls.end());
  fake.clear_calls();
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(FakeDesktopTest, AWorkerThreadAndMainThreadHandlersDoNotDeadlock) {
  // A handler on the main thread that calls back into the desktop while a worker injects.
  const auto w = open("");
  const auto k = *fake.shortcuts().parse("Ctrl+Alt+K");
  fake.shortcuts().set_handler([&](const platform::Combination&, platform::ShortcutState,
                                   std::chrono::steady_clock::time_point) {
    // Each press runs a handler that reenters the tray and shortcuts, unregisters everything and
    // registers k again, so the next press is still heard.
    fake.tray().exists("main");
    fake.shortcuts().unregister_all();
    (void)fake.shortcuts().register_combination(k);
  });
  ASSERT_TRUE(fake.shortcuts().register_combination(k).ok());
  std::thread worker([&] {
    // Meanwhile a worker injects 50 single x characters.
    for (int i = 0; i < 50; ++i) (void)fake.injector().inject(typed(u"x"));
  });
  for (int i = 0; i < 50; ++i) fake.press(k);
  worker.join();
  // All 50 x characters land in the window, and both loops finish.
  EXPECT_EQ(fake.text(w), std::string(50, 'x'));
}

}  // namespace
}  // namespace qado::fake
