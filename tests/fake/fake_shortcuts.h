#pragma once
// Global shortcuts: what the program registered, what other applications hold, and presses
// delivered through the program's handler on the main thread.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_core.h"
#include "fake/fake_main_thread.h"
#include "platform/shortcuts.h"

namespace qado::fake {

class FakeShortcuts final : public platform::GlobalShortcuts {
 public:
  FakeShortcuts(FakeCore& core, FakeMainThread& main) : core_(core), main_(main) {}

  platform::Result<platform::Combination> parse(std::string_view text) const override;
  platform::Status register_combination(const platform::Combination& combination) override;
  void unregister_all() override;
  void set_handler(platform::ShortcutHandler handler) override;

  bool hold_by_other(std::string_view text);
  void release_by_other(std::string_view text);
  std::vector<platform::Combination> registered() const;
  // Pressed and let go at `at` (by default now), on the clock of the input watch's events.
  bool press(const platform::Combination& combination,
             std::optional<std::chrono::steady_clock::time_point> at = std::nullopt);
  bool press(std::string_view text,
             std::optional<std::chrono::steady_clock::time_point> at = std::nullopt);

 private:
  platform::ShortcutHandler handler() const;

  FakeCore& core_;
  FakeMainThread& main_;
  mutable std::mutex mutex_;
  std::vector<platform::Combination> held_by_others_;
  std::vector<platform::Combination> registered_;
  platform::ShortcutHandler handler_;
};

}  // namespace qado::fake
