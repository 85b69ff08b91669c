#pragma once
// The shell on the in-memory desktop: a settings store in a fresh folder, the two web windows, and
// the application, whose timers run on a clock the test moves by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/events.h"
#include "app/notice.h"
#include "fake/fake_desktop.h"
#include "fixer/recent.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings_test_support.h"
#include "shell/pause.h"
#include "shell/setup.h"
#include "shell/shortcuts.h"
#include "watch/hook_channel.h"
#include "watch/watch.h"

namespace qado::shell::testing {

using namespace std::chrono_literals;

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
    // The tray refresh and the shortcuts, as the setup step gives them to the watch and the fixer.
    install_outlets(app);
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
    // The keyboard watcher ends once the channel's sender is gone; the application joins it.
    fake.input_watch().stop();
    app.HOOK_SENDER.reset();
    fake.drain_main_thread();
    if (old_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // The time left until each pending timer, soonest first.
  // The timers due, once the main thread has run what was handed to it (a notice's timer is set
  // when the notice is shown there).
  std::vector<std::chrono::milliseconds> pending() {
    fake.drain_main_thread();
    return app.timers.pending();
  }
  // Moves the clock to the soonest timer and returns once what was due has run.
  void advance() {
    const auto left = pending();
    ASSERT_FALSE(left.empty());
    app.timers.advance(left.front());
    fake.drain_main_thread();
  }
  void advance(std::chrono::milliseconds by) {
    app.timers.advance(by);
    fake.drain_main_thread();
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
  const std::filesystem::path dir = make_temp_folder();
  fake::FakeDesktop fake;
  settings::Store store{dir / "settings.json", settings::default_settings()};
  const platform::RgbaImage icon{std::vector<std::uint8_t>(16 * 16 * 4, 0x80), 16, 16};
  config::AppContext context;
  app::App app{store, fake, context, app::TimerService::Clock::Manual};
};

}  // namespace qado::shell::testing
