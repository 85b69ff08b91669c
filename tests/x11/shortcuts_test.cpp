// Key grabs that another client already holds, and presses made by xdotool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"

namespace {

// Calling use_display() at namespace scope runs it during static initialisation, before any test
// in this file starts; the pointer itself is never read, hence [[maybe_unused]].
[[maybe_unused]] const auto* const test_display = qado::testing::use_display();

using namespace std::chrono_literals;
using qado::platform::Combination;
using qado::platform::GlobalShortcuts;
using qado::platform::ShortcutState;
using Instant = std::chrono::steady_clock::time_point;
using qado::testing::wait_until;
using qado::testing::XvfbSession;

// A main thread whose tasks run when the test pumps them.
class QueuedMainThread : public qado::platform::MainThread {
 public:
  // Runs the task at once on the calling thread and reports success, so a registration made from
  // another thread is decided before register_combination returns, as the second test relies on.
  qado::platform::Status invoke(const std::function<void()>& task) override {
    task();
    return {};
  }
  void end() override {}
  // Queued tasks run only when the test calls pump(), so handler calls land on the test's own
  // thread at points it chooses.
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  bool is_main_thread() const override { return true; }
  // Swaps the queue out under the lock and runs the tasks after releasing it, so a task that posts
  // again neither deadlocks nor runs in this pass; it waits for the next pump.
  void pump() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

// One shortcuts service and main thread serve the whole suite; TearDown drops every grab so each
// test starts with none registered.
class ShortcutsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = &qado::testing::display();
    main_ = std::make_unique<QueuedMainThread>();
    std::string error;
    shortcuts_ = qado::platform::x11::make_shortcuts(*main_, &error);
    ASSERT_NE(shortcuts_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    // shortcuts_ was built with *main_, so it is destroyed first.
    shortcuts_.reset();
    main_.reset();
  }
  void TearDown() override { shortcuts_->unregister_all(); }

  // A failed parse records a non-fatal failure and returns a default Combination, letting the test
  // go on and report the rest.
  Combination parsed(const char* text) {
    auto p = shortcuts_->parse(text);
    EXPECT_TRUE(p.ok()) << text << ": " << p.error();
    return p.value_or(Combination{});
  }

  static inline XvfbSession* session_ = nullptr;
  static inline std::unique_ptr<QueuedMainThread> main_;
  static inline std::unique_ptr<GlobalShortcuts> shortcuts_;
};

TEST_F(ShortcutsTest, RegistrationFailsWhenHeldHereOrByAnotherClient) {
  Combination ctrl_alt_k = parsed("Ctrl+Alt+K");
  EXPECT_TRUE(shortcuts_->register_combination(ctrl_alt_k).ok());
  // A second registration in the same service gets its own error, distinct from a grab held by
  // another connection.
  EXPECT_EQ(shortcuts_->register_combination(ctrl_alt_k).error(), "shortcut is already registered");

  // A second service has its own X connection: to the server it is another application.
  auto other = qado::platform::x11::make_shortcuts(*main_);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->register_combination(ctrl_alt_k).error(),
            "shortcut is held by another application");
  // Once this service lets go, the other one can take the grab, and then this service sees it as
  // held elsewhere.
  shortcuts_->unregister_all();
  EXPECT_TRUE(other->register_combination(ctrl_alt_k).ok());
  EXPECT_EQ(shortcuts_->register_combination(ctrl_alt_k).error(),
            "shortcut is held by another application");
  other.reset();
  // Resetting closes the other connection; the retry covers the time until the server drops that
  // connection's grab.
  EXPECT_TRUE(wait_until([&] { return shortcuts_->register_combination(ctrl_alt_k).ok(); }));
}

TEST_F(ShortcutsTest, PressAndReleaseReachTheHandlerOnTheMainThreadWithLocksOn) {
  std::vector<std::pair<Combination, ShortcutState>> seen;
  shortcuts_->set_handler(
      [&](const Combination& c, ShortcutState s, Instant) { seen.emplace_back(c, s); });
  Combination combo = parsed("Ctrl+Shift+Space");
  ASSERT_TRUE(shortcuts_->register_combination(combo).ok());
  // Registration from another thread is decided before the call returns.
  qado::platform::Status from_thread = qado::platform::fail("not run");
  std::thread([&] {
    from_thread = shortcuts_->register_combination(parsed("Alt+Shift+K"));
  }).join();
  EXPECT_TRUE(from_thread.ok()) << from_thread.error();

  session_->run({"xdotool", "key", "ctrl+shift+space"});
  // Num Lock is toggled on before alt+shift+k and off after it, so that combination arrives with
  // the lock on and the display is left as it was.
  session_->run({"xdotool", "key", "Num_Lock"});
  session_->run({"xdotool", "key", "alt+shift+k"});
  session_->run({"xdotool", "key", "Num_Lock"});
  session_->run({"xdotool", "key", "ctrl+alt+space"});  // not registered
  // Four calls are expected, a press and a release for each registered combination; pumping inside
  // the wait runs the posted handler calls.
  ASSERT_TRUE(wait_until([&] {
    main_->pump();
    return seen.size() >= 4;
  }));
  // A fifth entry from the unregistered combination would make the comparison below fail.
  std::this_thread::sleep_for(100ms);  // let a stray event for the unregistered combination show
  main_->pump();
  Combination alt_shift_k = parsed("Alt+Shift+K");
  std::vector<std::pair<Combination, ShortcutState>> expected = {
      {combo, ShortcutState::Pressed},
      {combo, ShortcutState::Released},
      {alt_shift_k, ShortcutState::Pressed},
      {alt_shift_k, ShortcutState::Released}};
  EXPECT_EQ(seen, expected);
  // The handler holds a reference to the local vector, so it is cleared before that vector goes
  // away.
  shortcuts_->set_handler(nullptr);
}

}  // namespace

namespace {

using qado::platform::KEY_UP;
using qado::platform::KeyInput;
namespace vk = qado::platform::vk;

// A missing or unreadable file yields an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Shortcuts on navigation keys are the main block's keys, which is what a person (and xdotool)
// presses, not the keypad's.
TEST_F(ShortcutsTest, NavigationKeyShortcutsArriveFromTheMainBlockKeys) {
  std::vector<Combination> pressed;
  shortcuts_->set_handler([&](const Combination& c, ShortcutState s, Instant) {
    if (s == ShortcutState::Pressed) pressed.push_back(c);
  });
  // Each pair is the text given to parse and the xdotool key names; Prior and Next are the X
  // keysym names for Page Up and Page Down.
  const std::pair<const char*, const char*> cases[] = {{"Alt+Home", "alt+Home"},
                                                       {"Alt+End", "alt+End"},
                                                       {"Ctrl+PageUp", "ctrl+Prior"},
                                                       {"Ctrl+PageDown", "ctrl+Next"},
                                                       {"Alt+Insert", "alt+Insert"}};
  std::vector<Combination> expected;
  for (const auto& [text, keys] : cases) {
    expected.push_back(parsed(text));
    // Each combination is registered just before its keys are sent, so presses arrive in the order
    // of the cases.
    ASSERT_TRUE(shortcuts_->register_combination(expected.back()).ok()) << text;
    session_->run({"xdotool", "key", keys});
  }
  EXPECT_TRUE(wait_until([&] {
    main_->pump();
    return pressed.size() >= expected.size();
  }));
  EXPECT_EQ(pressed, expected);
  shortcuts_->set_handler(nullptr);
}

// The shortcut's key is still held while the handler types: the keys reach the focused terminal,
// not the shortcut's own grab.
TEST_F(ShortcutsTest, KeysInjectedWhileTheShortcutIsHeldReachTheFocusedApplication) {
  // The process id keeps concurrent runs from sharing one output file.
  const std::string file = testing::TempDir() + "/held-shortcut-" + std::to_string(getpid());
  // A leftover file would satisfy the existence wait below before this xterm's shell has started.
  std::remove(file.c_str());
  // The shell's redirect creates the file as soon as cat starts, and cat copies whatever is typed
  // into it.
  session_->spawn({"xterm", "-T", "held-shortcut", "-e", "sh", "-c", "stty -echo; cat > " + file},
                  {"LC_ALL=C.UTF-8"});
  auto w = session_->wait_for_window("^held-shortcut$");
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(wait_until([&] { return access(file.c_str(), F_OK) == 0; }, 10s));
  // Focus goes to the xterm so the injected keys reach it.
  session_->run({"xdotool", "windowactivate", "--sync", std::to_string(*w)});

  std::string error;
  auto input = qado::platform::x11::make_input(&error);
  ASSERT_TRUE(input.injector) << error;
  // KEY_A plus the letter's offset from 'a' picks the virtual keys for o and k, each pressed then
  // released, followed by Return.
  const std::vector<KeyInput> typed = {{vk::KEY_A + ('o' - 'a'), 0, 0},
                                       {vk::KEY_A + ('o' - 'a'), 0, KEY_UP},
                                       {vk::KEY_A + ('k' - 'a'), 0, 0},
                                       {vk::KEY_A + ('k' - 'a'), 0, KEY_UP},
                                       {vk::RETURN, 0, 0},
                                       {vk::RETURN, 0, KEY_UP}};
  std::vector<ShortcutState> states;
  shortcuts_->set_handler([&](const Combination&, ShortcutState s, Instant) {
    states.push_back(s);
    if (s == ShortcutState::Pressed) {
      // Injecting only on the press means typing happens while F9 is still held down.
      EXPECT_TRUE(input.injector->inject(typed).ok());
    }
  });
  ASSERT_TRUE(shortcuts_->register_combination(parsed("F9")).ok());
  // keydown alone keeps F9 held until the keyup further on.
  session_->run({"xdotool", "keydown", "F9"});
  EXPECT_TRUE(wait_until([&] {
    main_->pump();
    return !states.empty();
  }));
  // "ok\n" in the file shows the typed keys reached the terminal rather than the shortcut's grab.
  EXPECT_TRUE(wait_until([&] { return read_file(file) == "ok\n"; })) << read_file(file);
  session_->run({"xdotool", "keyup", "F9"});
  EXPECT_TRUE(wait_until([&] {
    main_->pump();
    return states.size() >= 2;
  }));
  EXPECT_EQ(states, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));
  shortcuts_->set_handler(nullptr);
  std::remove(file.c_str());
}

}  // namespace
