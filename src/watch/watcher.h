#pragma once
// The keyboard watcher: the double-Shift detector, the record of the keys just typed and the word
// being typed, fed one hook event at a time on the watcher's thread.
#include <chrono>
#include <cstddef>
#include <optional>

#include "app/app.h"
#include "fixer/typing.h"
#include "watch/actions.h"
#include "watch/hook_channel.h"

namespace qado::watch {

inline constexpr std::chrono::milliseconds SHIFT_TAP_MAX{300};
inline constexpr std::chrono::milliseconds DOUBLE_SHIFT_GAP{400};
inline constexpr std::size_t MAX_WORD_CHARS = 40;

// What the key gives on the US English layout with Shift as given; none for a key outside the
// character table (Space included: it is handled apart).
std::optional<char32_t> key_char(std::uint32_t code, bool shift);

class KeyWatcher {
 public:
  explicit KeyWatcher(app::App& app) : app_(&app) {}
  void handle(const HookEvent& event);
  const WatcherState& state() const { return state_; }

 private:
  void on_shift(const HookEvent& event);
  void on_press(const HookEvent& event);
  int language_at(const HookEvent& event, platform::WindowId foreground);
  fixer::LigatureShown ligature_shown_in(platform::WindowId window);

  app::App* app_;  // a pointer, so that a watcher can be replaced by a fresh one
  WatcherState state_;
  // How the last window asked takes a lam-alef ligature.
  std::optional<std::pair<platform::WindowId, fixer::LigatureShown>> ligatures_;
};

}  // namespace qado::watch
