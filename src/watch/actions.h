#pragma once
// What the keyboard watcher's observations lead to: the word check that raises the wrong-layout
// hint, the watch actions behind their common gates, and the per-application layouts.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.h"
#include "keymap/convert.h"
#include "platform/types.h"

namespace qado::watch {

using Instant = std::chrono::steady_clock::time_point;

namespace action {
// `at`: the time of the event that asked for the fix (the second Shift release, the click).
struct DoubleShift {
  std::optional<Instant> at;
};
struct Hint {
  std::string as_typed;            // the suspicious words as they stand on screen, one blank apart
  std::string meant;               // the same words in the other layout
  std::vector<std::string> words;  // the words as they stand on screen
};
struct HintFix {
  std::optional<Instant> at;
};
struct HintIgnore {};
struct Foreground {
  platform::WindowId window = platform::NO_WINDOW;
};
}  // namespace action
using WatchAction = std::variant<action::DoubleShift, action::Hint, action::HintFix,
                                 action::HintIgnore, action::Foreground>;

// The keyboard watcher's own state; it belongs to the watcher's thread alone.
struct WatcherState {
  std::string typed_word;  // the US-layout characters (ASCII) of the word being typed
  int word_language = 0;   // layout language at the word's last key; 0 when unknown
  std::vector<std::pair<std::string, std::string>> suspects;  // (as_typed, meant)
  std::optional<Instant> last_hint;
  platform::WindowId window = platform::NO_WINDOW;
  bool shift_down = false;
  std::uint32_t shift_code = 0;  // the Shift key that is down
  bool tap_clean = false;
  std::optional<Instant> shift_pressed_at;
  std::optional<Instant> last_tap_end;
  bool ctrl_down = false;
  bool alt_down = false;
  bool win_down = false;
};

inline constexpr std::chrono::seconds HINT_COOLDOWN{30};
inline constexpr std::size_t HINT_MIN_WORDS = 2;
inline constexpr std::size_t HINT_MIN_CHARS = 5;
inline constexpr std::size_t HINT_MAX_WORDS = 3;
inline constexpr std::uint64_t IGNORE_NOTICE_MS = 3000;
inline constexpr std::chrono::milliseconds LAYOUT_SWITCH_DELAY{150};

// Looks at the word just finished (at a blank, Tab or Enter); `now` is the time of the key that
// ended it. May raise the hint through dispatch_watch_action.
void check_typed_word(WatcherState& state, app::App& app, Instant now);

// Carries out the action unless the program is off, paused, paused for a full-screen application,
// or its own window is in front.
void dispatch_watch_action(app::App& app, WatchAction action);

// Whether the window belongs to this program.
bool is_own_window(app::App& app, platform::WindowId window);

// Task of the timer of a per-application layout, due LAYOUT_SWITCH_DELAY after the change: the
// layout is asked for when the window is still in front.
void delayed_layout_switch(app::App& app, platform::WindowId window, keymap::Direction direction);

}  // namespace qado::watch
