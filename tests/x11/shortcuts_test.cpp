// Key grabs that another client already holds, and presses made by xdotool.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"

namespace {

[[maybe_unused]] const auto* const test_display = qado::testing::use_display();

using namespace std::chrono_literals;
using qado::platform::Combination;
using qado::platform::GlobalShortcuts;
using qado::platform::ShortcutState;
using qado::testing::wait_until;
using qado::testing::XvfbSession;

// A main thread whose tasks run when the test pumps them.
class QueuedMainThread : public qado::platform::MainThread {
 public:
  qado::platform::Status invoke(const std::function<void()>& task) override {
    task();
    return {};
  }
  void end() override {}
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  bool is_main_thread() const override { return true; }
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
    shortcuts_.reset();
    main_.reset();
  }
  void TearDown() override { shortcuts_->unregister_all(); }

  Combination parsed(const char* text) {
    auto p = shortcuts_->parse(text);
    EXPECT_TRUE(p.combination.has_value()) << text << ": " << p.error;
    return p.combination.value_or(Combination{});
  }

  static inline XvfbSession* session_ = nullptr;
  static inline std::unique_ptr<QueuedMainThread> main_;
  static inline std::unique_ptr<GlobalShortcuts> shortcuts_;
};

TEST_F(ShortcutsTest, RegistrationFailsWhenHeldHereOrByAnotherClient) {
  Combination ctrl_alt_k = parsed("Ctrl+Alt+K");
  EXPECT_EQ(shortcuts_->register_combination(ctrl_alt_k), std::nullopt);
  EXPECT_EQ(shortcuts_->register_combination(ctrl_alt_k), "shortcut is already registered");

  // A second service has its own X connection: to the server it is another application.
  auto other = qado::platform::x11::make_shortcuts(*main_);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->register_combination(ctrl_alt_k), "shortcut is held by another application");
  shortcuts_->unregister_all();
  EXPECT_EQ(other->register_combination(ctrl_alt_k), std::nullopt);
  EXPECT_EQ(shortcuts_->register_combination(ctrl_alt_k),
            "shortcut is held by another application");
  other.reset();
  EXPECT_TRUE(wait_until([&] { return !shortcuts_->register_combination(ctrl_alt_k); }));
}

TEST_F(ShortcutsTest, PressAndReleaseReachTheHandlerOnTheMainThreadWithLocksOn) {
  std::vector<std::pair<Combination, ShortcutState>> seen;
  shortcuts_->set_handler([&](const Combination& c, ShortcutState s) { seen.emplace_back(c, s); });
  Combination combo = parsed("Ctrl+Shift+Space");
  ASSERT_EQ(shortcuts_->register_combination(combo), std::nullopt);
  // Registration from another thread is decided before the call returns.
  std::optional<std::string> from_thread = "not run";
  std::thread([&] {
    from_thread = shortcuts_->register_combination(parsed("Alt+Shift+K"));
  }).join();
  EXPECT_EQ(from_thread, std::nullopt);

  session_->run({"xdotool", "key", "ctrl+shift+space"});
  session_->run({"xdotool", "key", "Num_Lock"});
  session_->run({"xdotool", "key", "alt+shift+k"});
  session_->run({"xdotool", "key", "Num_Lock"});
  session_->run({"xdotool", "key", "ctrl+alt+space"});  // not registered
  ASSERT_TRUE(wait_until([&] {
    main_->pump();
    return seen.size() >= 4;
  }));
  std::this_thread::sleep_for(100ms);  // let a stray event for the unregistered combination show
  main_->pump();
  Combination alt_shift_k = parsed("Alt+Shift+K");
  std::vector<std::pair<Combination, ShortcutState>> expected = {
      {combo, ShortcutState::Pressed},
      {combo, ShortcutState::Released},
      {alt_shift_k, ShortcutState::Pressed},
      {alt_shift_k, ShortcutState::Released}};
  EXPECT_EQ(seen, expected);
  shortcuts_->set_handler(nullptr);
}

}  // namespace
