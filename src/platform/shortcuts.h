#pragma once
// System-wide keyboard shortcuts. Shortcut texts ("Ctrl+Alt+K", "Ctrl+Shift+Space", "Alt+Shift+F5")
// are turned into combinations only by this service's parser: modifier names (Ctrl or Control, Alt,
// Shift, Super or Win; any case) joined by "+" with one key name: a letter A-Z, a digit, F1-F24,
// Space, one of ` - = [ ] \ ; ' , . /, Pause, Insert, Home, End, PageUp or PageDown.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/result.h"

namespace qado::platform {

inline constexpr std::uint32_t MOD_ALT = 0x1;
inline constexpr std::uint32_t MOD_CONTROL = 0x2;
inline constexpr std::uint32_t MOD_SHIFT = 0x4;
inline constexpr std::uint32_t MOD_SUPER = 0x8;

struct Combination {
  std::uint32_t modifiers = 0;
  std::uint16_t vk = 0;  // the key, as a virtual-key code
  bool operator==(const Combination&) const = default;
};

enum class ShortcutState { Pressed, Released };

// The handler of presses: the combination, press or release, and when the key went down or up, on
// the clock of the input watch's events (InputEvent::time), so that keys typed after the press can
// be told from those typed before it however late the press is handled.
using ShortcutHandler =
    std::function<void(const Combination&, ShortcutState, std::chrono::steady_clock::time_point)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // The combination of a shortcut text, or why the text is rejected.
  virtual Result<Combination> parse(std::string_view text) const = 0;
  // Registers for this process; fails with why not (held by another application, or already
  // registered by this process). Callable from any thread; returns only once the registration is
  // decided.
  virtual Status register_combination(const Combination& combination) = 0;
  virtual void unregister_all() = 0;
  // The one handler, called on the main thread with Pressed when a registered combination is
  // pressed and Released when it is let go.
  virtual void set_handler(ShortcutHandler handler) = 0;
};

}  // namespace qado::platform
