#pragma once
// The shell on the in-memory desktop: a settings store in a fresh folder, the two web windows, the
// application handle, and a scripted clock for every sleep of the shell's threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake/fake_desktop.h"
#include "fixer/recent.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings_test_support.h"
#include "shell/app.h"
#include "shell/events.h"
#include "shell/notice.h"
#include "shell/pause.h"
#include "shell/shortcuts.h"
#include "shell/threads.h"
#include "watch/hook_channel.h"
#include "watch/watch.h"

namespace qado::shell::testing {

using namespace std::chrono_literals;

// Sleeps end only when the test releases them, so timers run in the order the test chooses.
class ScriptedClock {
 public:
  void sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    const std::uint64_t id = next_id_++;
    sleeping_.push_back({id, duration});
    changed_.notify_all();
    changed_.wait(lock, [&] { return !is_sleeping(id); });
    --running_;
    changed_.notify_all();
  }

  // Waits until `count` sleeps are pending (false when that does not happen within 10 s, which
  // means a thread was never started).
  bool wait_for_sleeps(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return sleeping_.size() >= count; });
  }

  std::size_t sleeping() const {
    std::lock_guard lock(mutex_);
    return sleeping_.size();
  }

  std::vector<std::chrono::milliseconds> pending() const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> durations;
    for (const auto& s : sleeping_) durations.push_back(s.duration);
    return durations;
  }

  // Ends the oldest pending sleep and waits until its thread has left the clock.
  void release_oldest() {
    std::unique_lock lock(mutex_);
    ASSERT_FALSE(sleeping_.empty());
    sleeping_.erase(sleeping_.begin());
    ++running_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return running_ == 0; });
  }

  void release_all() {
    std::unique_lock lock(mutex_);
    running_ += sleeping_.size();
    sleeping_.clear();
    changed_.notify_all();
    changed_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  struct Sleep {
    std::uint64_t id;
    std::chrono::milliseconds duration;
  };
  bool is_sleeping(std::uint64_t id) const {
    return std::any_of(sleeping_.begin(), sleeping_.end(),
                       [&](const Sleep& s) { return s.id == id; });
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Sleep> sleeping_;
  std::size_t running_ = 0;  // released sleeps whose thread has not yet left the clock
  std::uint64_t next_id_ = 0;
};

inline std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qado-shell-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tmp = std::getenv("TMPDIR")) old_tmpdir_ = tmp;
    ::setenv("TMPDIR", dir.c_str(), 1);  // the diagnostic log goes into the test's folder
    baseline_threads_ = detached_threads_running();
    SHORTCUT_FLAGS.reset();
    TOAST_HIT_AREA.reset();
    TOAST_ACTIONABLE = false;
    fixer::RECENT_LIST.reset();
    watch::HOOK_SENDER.reset();
    watch::FULLSCREEN_IN_FRONT = false;
    set_sleeper([this](std::chrono::milliseconds d) { clock.sleep(d); });
    // The loops that run for ever (the full-screen poll, the update check) end at their first
    // wait, so their sleeps stay out of the clock.
    shell::set_loop_sleeper_for_tests([](std::chrono::milliseconds) { return false; });
    // The program's icon, as the embedded assets give it: the desktop refuses a tray icon without.
    context.default_window_icon = icon;
    if (!create_windows) return;
    std::vector<platform::WebWindowOptions> windows(2);
    windows[0].label = "main";
    windows[1].label = "toast";
    windows[1].size = {360, 132};
    windows[1].popup = true;
    // As on the desktop, the windows are made only with a page handler.
    platform::WebHandlers handlers;
    handlers.scheme = [](std::string_view) { return platform::SchemeResponse{}; };
    ASSERT_TRUE(fake.web_windows().create(windows, std::move(handlers), std::nullopt).ok());
  }

  void TearDown() override {
    // Timers still sleeping wake to a newer generation and leave the handle alone; what a woken
    // thread starts is woken the same way.
    for (int round = 0; round < 10; ++round) {
      TOAST_GENERATION += 1000;
      PAUSE_GENERATION += 1000;
      clock.release_all();
      settle();
      if (clock.sleeping() == 0) break;
    }
    set_sleeper({});
    set_loop_sleeper_for_tests({});
    // The keyboard watcher ends once the channel's sender is gone; it must not outlive the handle.
    watch::HOOK_SENDER.reset();
    for (int i = 0; i < 10'000 && detached_threads_running() > baseline_threads_; ++i)
      std::this_thread::sleep_for(1ms);
    fake.drain_main_thread();
    if (old_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Waits until every thread the test started has ended or sleeps in the clock (the keyboard
  // watcher, which waits for input for ever, apart).
  void settle() {
    for (int i = 0; i < 10'000; ++i) {
      const std::size_t forever = baseline_threads_ + (watch::HOOK_SENDER.is_set() ? 1 : 0);
      if (detached_threads_running() <= forever + clock.sleeping()) return;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "threads of the test did not end";
  }
  // Ends the oldest sleep and waits for what its thread does next.
  void advance() {
    clock.release_oldest();
    settle();
  }

  // Runs on the fake main thread, as the desktop would call the program.
  template <class F>
  auto on_main(F&& task) {
    using R = decltype(task());
    if constexpr (std::is_void_v<R>) {
      EXPECT_TRUE(fake.main_thread().invoke(task).ok());
    } else {
      std::optional<R> result;
      EXPECT_TRUE(fake.main_thread().invoke([&] { result.emplace(task()); }).ok());
      return std::move(*result);
    }
  }

  settings::Settings stored() { return settings::current_settings(store); }
  void change(const std::function<void(settings::Settings&)>& edit) {
    settings::update_settings(store, edit);
  }
  // The events sent so far with this name, payloads in order.
  std::vector<std::string> events(std::string_view name) const {
    std::vector<std::string> payloads;
    for (const auto& e : fake.emitted())
      if (e.event == name) payloads.push_back(e.payload_json);
    return payloads;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : fake.emitted()) names.push_back(e.event);
    return names;
  }
  std::string log_text() const { return settings::testing::read_file(dir / "qado.log"); }

  bool create_windows = true;  // false: the program creates them (start-up tests)
  std::optional<std::string> old_tmpdir_;
  std::size_t baseline_threads_ = 0;
  const std::filesystem::path dir = make_temp_folder();
  ScriptedClock clock;
  fake::FakeDesktop fake;
  settings::Store store{dir / "settings.json", settings::default_settings()};
  const platform::RgbaImage icon{std::vector<std::uint8_t>(16 * 16 * 4, 0x80), 16, 16};
  config::AppContext context;
  App app{store, fake, context};
};

}  // namespace qado::shell::testing
