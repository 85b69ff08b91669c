#pragma once
// Which program owns a window, whether it is a terminal, and the keyboard layout asked of it.
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "keymap/convert.h"
#include "platform/types.h"

namespace qado::fixer {

// Lower-case executable name of the window's owner; none when it cannot be found. Any thread.
std::optional<std::string> window_process_name(app::App& app, platform::WindowId window);

// Executable names of terminals on a Windows desktop, compared exactly.
bool is_terminal_app(std::string_view process_name);
// A terminal, by its process name or by what the desktop knows of the window. Terminals never get
// Ctrl+C, Ctrl+V, Ctrl+Z or Shift+Home: they would interrupt, paste literally, suspend or garble
// the running program.
bool is_terminal(app::App& app, platform::WindowId window);

// Asks for the first installed layout of the direction's language unless the window already has
// one; does not wait and reports nothing.
void switch_window_layout(app::App& app, platform::WindowId window, keymap::Direction direction);

}  // namespace qado::fixer
