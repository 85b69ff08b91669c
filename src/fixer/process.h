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

// What a terminal keeps of a lam-alef ligature typed into it, as measured for each: xterm writes
// the two letters it stands for (its program reads two characters, and one Backspace takes only
// the alef), xfce4-terminal keeps the ligature (one character). Other terminals: not known.
enum class TerminalLigatures { AsTyped, AsLetters, Unknown };
TerminalLigatures terminal_ligatures(std::optional<std::string_view> process_name);

// Asks for the first installed layout of the direction's language unless the window already has
// one; does not wait and reports nothing.
void switch_window_layout(app::App& app, platform::WindowId window, keymap::Direction direction);

}  // namespace qado::fixer
