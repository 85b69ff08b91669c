#include "fixer/typing.h"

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
}

void reset_typing_state(app::App& app) {
  std::lock_guard lock(app.TYPING_STATE.mutex);
  app.TYPING_STATE.state.current.clear();
  app.TYPING_STATE.state.previous.clear();
  app.TYPING_STATE.state.previous_end.reset();
  app.TYPING_STATE.state.before_click.clear();
}

std::uint64_t typing_presses(app::App& app) {
  std::lock_guard lock(app.TYPING_STATE.mutex);
  return app.TYPING_STATE.state.presses;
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

bool typed_lam_alef(const KeyStroke& key) {
  const auto has_ligature = [](std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      const auto [cp, len] = base::utf8::decode(text, i);
      if (!keymap::lam_alef_letters(cp).empty()) return true;
      i += len;
    }
    return false;
  };
  return has_ligature(key.text) || has_ligature(keymap::convert_key_char(key.ch, key.arabic));
}

bool backspace_leaves_screen_unknown(const KeyStroke& key) {
  const std::string table = keymap::convert_key_char(key.ch, key.arabic);
  const std::string& shown = key.text.empty() ? table : key.text;
  std::size_t count = 0;
  for (std::size_t i = 0; i < shown.size(); ++count) {
    const auto [cp, len] = base::utf8::decode(shown, i);
    if (base::is_combining_mark(cp)) return true;
    i += len;
  }
  // A lam-alef key may reach the window as one ligature or as two letters.
  return count > 1 || typed_lam_alef(key);
}

}  // namespace qado::fixer
