#include "fixer/typing.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/text.h"
#include "base/utf8.h"
#include "keymap/convert.h"
#include "keymap/key_table.h"

namespace qado::fixer {

void end_word(TypingState& state, std::chrono::steady_clock::time_point now) {
  if (state.current.empty()) return;
  state.previous = std::move(state.current);
  state.current.clear();
  state.previous_end = now;
  // The keys typed next still continue the same word on screen.
  state.previous_follows_unknown = state.current_follows_unknown;
}

void clear_runs(TypingState& state) {
  state.current.clear();
  state.previous.clear();
  state.previous_end.reset();
  state.before_click.clear();
  state.current_follows_unknown = false;
  state.previous_follows_unknown = false;
}

void reset_typing_state(app::App& app) {
  std::lock_guard lock(app.TYPING_STATE.mutex);
  clear_runs(app.TYPING_STATE.state);
}

std::uint64_t typing_presses(app::App& app) {
  std::lock_guard lock(app.TYPING_STATE.mutex);
  return app.TYPING_STATE.state.presses;
}

RequestMark request_mark(app::App& app, std::optional<std::chrono::steady_clock::time_point> at) {
  return RequestMark{at, typing_presses(app)};
}

bool pressed_since(app::App& app, const RequestMark& mark) {
  std::lock_guard lock(app.TYPING_STATE.mutex);
  const TypingState& s = app.TYPING_STATE.state;
  if (mark.at) return s.last_press_at && *s.last_press_at > *mark.at;
  return s.presses != mark.presses;
}

std::string keystrokes_to_text(const std::vector<KeyStroke>& keys) {
  std::string text;
  for (const KeyStroke& key : keys) text += keymap::convert_key_char(key.ch, key.arabic);
  return text;
}

std::string keystrokes_screen_text(const std::vector<KeyStroke>& keys) {
  std::string text;
  for (const KeyStroke& key : keys)
    text += key.text.empty() ? keymap::convert_key_char(key.ch, key.arabic) : key.text;
  return text;
}

namespace {

constexpr char32_t LAM = 0x0644;

bool is_lam_alef_form(char32_t c) {
  return !keymap::lam_alef_letters(c).empty();
}
bool is_alef_after_lam(char32_t c) {
  return c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0627;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = base::utf8::decode(text, i);
    out += cp;
    i += len;
  }
  return out;
}

bool is_lam_alef_text(const std::u32string& text) {
  return (text.size() == 1 && is_lam_alef_form(text[0])) ||
         (text.size() == 2 && text[0] == LAM && is_alef_after_lam(text[1]));
}

// Terminals that send a lam-alef ligature to the program they run as the two letters.
constexpr auto LIGATURE_AS_TWO = std::to_array<std::string_view>({"xterm"});
// Terminals built on VTE, which sends the ligature as the layout gives it.
constexpr auto LIGATURE_AS_ONE = std::to_array<std::string_view>({
    "gnome-terminal-server",
    "kgx",
    "lxterminal",
    "mate-terminal",
    "ptyxis",
    "roxterm",
    "sakura",
    "termit",
    "tilda",
    "tilix",
    "xfce4-terminal",
});

}  // namespace

LigatureShown ligature_shown(bool terminal, std::optional<std::string_view> process_name) {
  if (!terminal) return LigatureShown::AsOne;
  const auto listed = [&](const auto& names) {
    return process_name && std::find(names.begin(), names.end(), *process_name) != names.end();
  };
  if (listed(LIGATURE_AS_TWO)) return LigatureShown::AsTwo;
  if (listed(LIGATURE_AS_ONE)) return LigatureShown::AsOne;
  return LigatureShown::Unknown;
}

bool is_lam_alef_key(const KeyStroke& key) {
  return is_lam_alef_text(code_points(key.text)) ||
         is_lam_alef_text(code_points(keymap::convert_key_char(key.ch, key.arabic)));
}

KeyStroke lam_left_of(const KeyStroke& key) {
  return KeyStroke{U'g', true, "\u0644", key.secure};
}

AfterBackspace after_backspace(const KeyStroke& key, LigatureShown shown) {
  // What reached the window: the key's own text, as the input watch reported it.
  std::u32string text = code_points(key.text);
  if (std::any_of(text.begin(), text.end(), base::is_combining_mark))
    return AfterBackspace::Unknown;
  if (is_lam_alef_key(key)) {
    if (text.size() == 1 && is_lam_alef_form(text[0])) {
      if (shown == LigatureShown::AsTwo) return AfterBackspace::Lam;
      if (shown == LigatureShown::AsOne) return AfterBackspace::Nothing;
      return AfterBackspace::Unknown;
    }
    // The two letters reached the window: one Backspace takes the alef.
    if (text.size() == 2) return AfterBackspace::Lam;
    return AfterBackspace::Unknown;  // the text is not known
  }
  if (text.empty()) text = code_points(keymap::convert_key_char(key.ch, key.arabic));
  if (std::any_of(text.begin(), text.end(), base::is_combining_mark))
    return AfterBackspace::Unknown;
  return text.size() > 1 ? AfterBackspace::Unknown : AfterBackspace::Nothing;
}

}  // namespace qado::fixer
