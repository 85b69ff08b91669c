#pragma once
// The fix worker on the in-memory desktop: a settings store in a fresh folder, the application
// handle, a scripted clock (pauses move it at once), the worker run on the test's own thread, and
// what the worker hands back to the shell recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// How a run of keys stands in the record besides its keys; by default it is still being typed.
struct TypedRun {
  bool secure = false;  // typed into a password field
  // A word end moved the run out of the one being typed, this long before now.
  std::optional<std::chrono::milliseconds> ended_ago{};
  bool clicked = false;  // a mouse press in the window ended the run
};

// Unix time of the scripted clock at the start of a test.
inline constexpr std::int64_t START_UNIX = 1'700'000'000;

class FixerTest : public settings::testing::TempFolderAsTmpdir {
 protected:
  void SetUp() override {
    TempFolderAsTmpdir::SetUp();  // the diagnostic log goes into the test's folder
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
    TempFolderAsTmpdir::TearDown();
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
  WindowId terminal(std::string text = {}, std::string process = "xterm") {
    const WindowId w =
        fake.add_window({.title = "Terminal", .process = process, .text = text, .terminal = true});
    fake.set_foreground(w);
    return w;
  }

  // Records a run of keys as the keyboard watcher leaves it once they were typed into `w`, the
  // record's other runs empty: one key per character of `us` (what the key gives on the US
  // layout), all on the English layout.
  void typed_in(WindowId w, std::string_view us, TypedRun run = {}) {
    std::vector<fixer::KeyStroke> keys;
    for (char c : us) {
      if (static_cast<unsigned char>(c) > 0x7F) ADD_FAILURE() << "not a US key: " << us;
      keys.push_back({static_cast<char32_t>(c), false, {}});
    }
    typed_in(w, std::move(keys), run);
  }
  // The same with the keys given one by one: a mixed run, or keys that put other text on screen.
  void typed_in(WindowId w, std::vector<fixer::KeyStroke> keys, TypedRun run = {}) {
    EXPECT_FALSE(run.clicked && run.ended_ago) << "a run ends one way";
    if (run.secure)
      for (fixer::KeyStroke& key : keys) key.secure = true;
    const Instant ended = now() - run.ended_ago.value_or(0ms);  // before the record's lock
    std::lock_guard lock(app->TYPING_STATE.mutex);
    fixer::TypingState& state = app->TYPING_STATE.state;
    state = fixer::TypingState{};
    state.owner = w;
    if (run.clicked) {
      state.before_click = std::move(keys);
    } else if (run.ended_ago) {
      state.previous = std::move(keys);
      state.previous_end = ended;
    } else {
      state.current = std::move(keys);
    }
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

  // A fix called off because the user went on typing: the window's text, the user's clipboard
  // ("mine") and the records as they were, nothing injected and nothing said.
  void expect_left_alone(WindowId w, std::string_view text) {
    EXPECT_EQ(fake.text(w), text);
    EXPECT_TRUE(fake.injected_batches().empty());
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(fake.clipboard_text(), "mine");
    EXPECT_FALSE(app->UNDO_SLOT.take());
    EXPECT_TRUE(logged("fix abandoned: a key was pressed after the request"));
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
  std::mutex mutex_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::milliseconds elapsed_{0};
};

}  // namespace qado::fixer::testing
