#include "fixer/process.h"

#include <algorithm>
#include <array>

namespace qado::fixer {

namespace {

constexpr std::array<std::string_view, 12> TERMINAL_APPS = {
    "wt.exe",         "cmd.exe",         "pwsh.exe",        "putty.exe",
    "kitty.exe",      "mintty.exe",      "conhost.exe",     "alacritty.exe",
    "powershell.exe", "openconsole.exe", "wezterm-gui.exe", "windowsterminal.exe"};

int language_of(keymap::Direction direction) {
  return direction == keymap::Direction::Arabic ? platform::LANG_ARABIC : platform::LANG_ENGLISH;
}

}  // namespace

std::optional<std::string> window_process_name(app::App& app, platform::WindowId window) {
  return app.platform.desktop().window_process_name(window);
}

bool is_terminal_app(std::string_view process_name) {
  return std::find(TERMINAL_APPS.begin(), TERMINAL_APPS.end(), process_name) != TERMINAL_APPS.end();
}

TerminalLigatures terminal_ligatures(std::optional<std::string_view> process_name) {
  if (process_name == "xterm") return TerminalLigatures::AsLetters;
  if (process_name == "xfce4-terminal") return TerminalLigatures::AsTyped;
  return TerminalLigatures::Unknown;
}

bool is_terminal(app::App& app, platform::WindowId window) {
  if (window == platform::NO_WINDOW) return false;
  if (const auto name = window_process_name(app, window); name && is_terminal_app(*name))
    return true;
  return app.platform.desktop().is_terminal_window(window);
}

void switch_window_layout(app::App& app, platform::WindowId window, keymap::Direction direction) {
  platform::Desktop& desktop = app.platform.desktop();
  const int wanted = language_of(direction);
  if (desktop.window_layout_language(window) == wanted) return;
  for (const platform::KeyboardLayout& layout : desktop.installed_layouts()) {
    if (layout.language == wanted) {
      desktop.request_layout(window, layout.id);
      return;
    }
  }
}

}  // namespace qado::fixer
