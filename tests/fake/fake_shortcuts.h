#pragma once
// Global shortcuts: what the program registered, what other applications hold, and presses
// delivered through the program's handler on the main thread.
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
  void set_handler(
      std::function<void(const platform::Combination&, platform::ShortcutState)> handler) override;

  bool hold_by_other(std::string_view text);
  void release_by_other(std::string_view text);
  std::vector<platform::Combination> registered() const;
  bool press(const platform::Combination& combination);
  bool press(std::string_view text);

 private:
  std::function<void(const platform::Combination&, platform::ShortcutState)> handler() const;

  FakeCore& core_;
  FakeMainThread& main_;
  mutable std::mutex mutex_;
  std::vector<platform::Combination> held_by_others_;
  std::vector<platform::Combination> registered_;
  std::function<void(const platform::Combination&, platform::ShortcutState)> handler_;
};

}  // namespace qado::fake
