#pragma once
// The fix worker on the in-memory desktop: a settings store in a fresh folder, the application
// handle, a scripted clock (pauses move it at once), the worker run on the test's own thread, and
// what the worker hands back to the shell recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "config/app_config.h"
#include "fake/fake_desktop.h"
#include "fixer/clock.h"
#include "fixer/fix.h"
#include "fixer/recent.h"
#include "fixer/typing.h"
#include "fixer/undo.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "settings_test_support.h"

namespace qado::fixer::testing {

using namespace std::chrono_literals;
using platform::WindowId;

struct NoticeSeen {
  std::string kind, title, detail, before, after;
  bool operator==(const NoticeSeen&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const NoticeSeen& n) {
  return out << "{" << n.kind << ", " << n.title << ", " << n.detail << ", " << n.before << ", "
             << n.after << "}";
}

// Unix time of the scripted clock at the start of a test.
inline constexpr std::int64_t START_UNIX = 1'700'000'000;

class FixerTest : public settings::testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    if (const char* tmp = std::getenv("TMPDIR")) old_tmpdir_ = tmp;
    ::setenv("TMPDIR", dir.c_str(), 1);  // the diagnostic log goes into the test's folder
    store.emplace(dir / "settings.json", settings::default_settings());
    app.emplace(*store, fake, context, app::TimerService::Clock::Manual);

    start_ = std::chrono::steady_clock::now();
    set_clock_for_tests(FixClock{
        [this] { return start_ + elapsed(); },
        [this](std::chrono::milliseconds d) {
          {
            std::lock_guard lock(mutex_);
            elapsed_ += d;
          }
          if (during_pause) during_pause(d);
        },
        [this] {
          return START_UNIX + std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
        }});
    set_thread_starter_for_tests([](std::function<void()> body) { body(); });
    set_fix_outlets(FixOutlets{
        [this](app::App&, std::string_view kind, std::string_view title, std::string_view detail,
               std::string before, std::string after) {
          std::lock_guard lock(mutex_);
          EXPECT_FALSE(app->FIX_BUSY.load()) << "the notice held the next request back";
          notices.push_back({std::string(kind), std::string(title), std::string(detail),
                             std::move(before), std::move(after)});
        },
        [this](app::App&, const settings::Settings& record) {
          std::lock_guard lock(mutex_);
          EXPECT_FALSE(app->FIX_BUSY.load()) << "the statistics held the next request back";
          settings_events.push_back(record);
        },
        [this](app::App&, const std::string& json) {
          std::lock_guard lock(mutex_);
          EXPECT_FALSE(app->FIX_BUSY.load()) << "the event held the next request back";
          recent_events.push_back(json);
        },
        [this](app::App&) {
          std::lock_guard lock(mutex_);
          EXPECT_FALSE(app->FIX_BUSY.load()) << "the tray held the next request back";
          ++tray_refreshes;
        }});
  }

  void TearDown() override {
    set_clock_for_tests({});
    set_thread_starter_for_tests({});
    set_fix_outlets({});
    if (old_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    TempFolder::TearDown();
  }

  std::chrono::milliseconds elapsed() {
    std::lock_guard lock(mutex_);
    return elapsed_;
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mutex_);
    elapsed_ += d;
  }
  Instant now() { return start_ + elapsed(); }

  void change_settings(const std::function<void(settings::Settings&)>& change) {
    (void)settings::update_settings(*store, change);
  }

  // An editor window in front with the text and the caret at its end.
  WindowId editor(std::string text = {}, std::string process = "gedit") {
    const WindowId w = fake.add_window({.title = "Editor", .process = process, .text = text});
    fake.set_foreground(w);
    return w;
  }
  WindowId terminal(std::string text = {}) {
    const WindowId w =
        fake.add_window({.title = "Terminal", .process = "xterm", .text = text, .terminal = true});
    fake.set_foreground(w);
    return w;
  }

  // Records the keys as typed in the window: one key per character of `us` (its US-layout
  // character), all with the same layout.
  static std::vector<fixer::KeyStroke> keys(std::u32string_view us, bool arabic) {
    std::vector<fixer::KeyStroke> out;
    for (char32_t c : us) out.push_back({c, arabic, {}});
    return out;
  }
  void typed(WindowId w, std::vector<fixer::KeyStroke> current) {
    std::lock_guard lock(app->TYPING_STATE.mutex);
    app->TYPING_STATE.state = fixer::TypingState{};
    app->TYPING_STATE.state.current = std::move(current);
    app->TYPING_STATE.state.owner = w;
  }
  // Empties the record and its owner.
  void clear_typing() {
    std::lock_guard lock(app->TYPING_STATE.mutex);
    app->TYPING_STATE.state = fixer::TypingState{};
  }
  fixer::TypingState typing() {
    std::lock_guard lock(app->TYPING_STATE.mutex);
    return app->TYPING_STATE.state;
  }

  void fix(FixMode mode) {
    start_fix(*app, mode);
    EXPECT_FALSE(app->FIX_BUSY.load());
  }

  // The log's messages without their time stamps.
  std::vector<std::string> log() const {
    std::ifstream in(dir / settings::LOG_FILE_NAME);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.size() > 13 ? line.substr(13) : line);
    return lines;
  }
  bool logged(std::string_view message) const {
    const auto lines = log();
    return std::find(lines.begin(), lines.end(), message) != lines.end();
  }
  std::vector<NoticeSeen> seen() {
    std::lock_guard lock(mutex_);
    return notices;
  }

  fake::FakeDesktop fake;
  config::AppContext context;
  std::optional<settings::Store> store;
  std::optional<app::App> app;

  // Called on the worker's thread at each of its pauses, once the clock has moved.
  std::function<void(std::chrono::milliseconds)> during_pause;

  std::vector<NoticeSeen> notices;
  std::vector<settings::Settings> settings_events;
  std::vector<std::string> recent_events;
  int tray_refreshes = 0;

 private:
  std::optional<std::string> old_tmpdir_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::milliseconds elapsed_{0};
};

}  // namespace qado::fixer::testing
