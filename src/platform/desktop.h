#pragma once
// Windows of other applications: the foreground window, its process, keyboard layouts, full-screen
// state and monitors. Every call may be made from any thread and keeps no state of the caller's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace qado::platform {

struct KeyboardLayout {
  std::uint64_t id = 0;  // opaque, handed back to request_layout
  int language = 0;      // primary language id: LANG_ARABIC, LANG_ENGLISH, or another
  std::string name;      // the desktop's short name ("us", "ara"), for logs
  bool operator==(const KeyboardLayout&) const = default;
};

struct MonitorArea {
  Rect bounds;     // the whole monitor, physical pixels
  Rect work_area;  // without panels and docks
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual WindowId foreground_window() = 0;
  // Lower-case file name of the executable that owns the window ("xterm"); none when unknown.
  virtual std::optional<std::string> window_process_name(WindowId window) = 0;
  // Whether the window belongs to this very process (told by process id, never by name).
  virtual bool is_own_window(WindowId window) = 0;
  // Lower-case executable names of the desktop's own shell (panels, docks, desktop icons, the
  // window manager): not applications the user runs.
  virtual std::vector<std::string> desktop_shell_processes() = 0;
  // Visible top-level windows whose title has at least one character, in the desktop's order.
  virtual std::vector<WindowId> visible_titled_windows() = 0;

  // Whether the window is a terminal emulator's (by its class and its process), which must never
  // get editing chords: Ctrl+C would interrupt, Ctrl+Z suspend the program running in it.
  virtual bool is_terminal_window(WindowId window) = 0;
  // Whether the two windows belong to the same client (a selection owner is often a child window
  // of the top-level window the user sees).
  virtual bool same_client(WindowId a, WindowId b) = 0;

  // Primary language of the layout active for the window; none when it cannot be read.
  virtual std::optional<int> window_layout_language(WindowId window) = 0;
  // Installed layouts in the desktop's order.
  virtual std::vector<KeyboardLayout> installed_layouts() = 0;
  // Asks for the layout to become active for the window; does not wait and reports nothing.
  virtual void request_layout(WindowId window, std::uint64_t layout_id) = 0;

  // Whether a full-screen application is in front; none when the state cannot be read.
  virtual std::optional<bool> fullscreen_in_front() = 0;
  // The monitor that holds the window (the primary monitor for NO_WINDOW or a window on none).
  virtual std::optional<MonitorArea> monitor_of_window(WindowId window) = 0;
  // Whether keyboard input now goes where nothing may be kept or shown: the focused accessible is
  // a password field, or another client holds the keyboard grab. False when it cannot be told.
  virtual bool input_is_secure() = 0;
};

}  // namespace qado::platform
