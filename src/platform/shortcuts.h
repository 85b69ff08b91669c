#pragma once
// System-wide keyboard shortcuts. Shortcut texts ("Ctrl+Alt+K", "Ctrl+Shift+Space", "Alt+Shift+F5")
// are turned into combinations only by this service's parser: modifier names (Ctrl or Control, Alt,
// Shift, Super or Win; any case) joined by "+" with one key name: a letter A-Z, a digit, F1-F24,
// Space, one of ` - = [ ] \ ; ' , . /, Pause, Insert, Home, End, PageUp or PageDown.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

struct ParsedShortcut {
  std::optional<Combination> combination;
  std::string error;  // why the text was rejected, when it was
};

enum class ShortcutState { Pressed, Released };

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual ParsedShortcut parse(std::string_view text) const = 0;
  // Registers for this process; none on success, else why not (held by another application, or
  // already registered by this process). Callable from any thread; returns only once the
  // registration is decided.
  virtual std::optional<std::string> register_combination(const Combination& combination) = 0;
  virtual void unregister_all() = 0;
  // The one handler, called on the main thread with Pressed when a registered combination is
  // pressed and Released when it is let go.
  virtual void set_handler(std::function<void(const Combination&, ShortcutState)> handler) = 0;
};

}  // namespace qado::platform
