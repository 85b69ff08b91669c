#include "fixer/typing.h"

#include "keymap/convert.h"

namespace qado::fixer {

TypingRecord TYPING_STATE;

void end_word(TypingState& state, std::chrono::steady_clock::time_point now) {
  if (state.current.empty()) return;
  state.previous = std::move(state.current);
  state.current.clear();
  state.previous_end = now;
}

void reset_typing_state() {
  std::lock_guard lock(TYPING_STATE.mutex);
  TYPING_STATE.state.current.clear();
  TYPING_STATE.state.previous.clear();
  TYPING_STATE.state.previous_end.reset();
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

void reset_typing_state_for_tests() {
  std::lock_guard lock(TYPING_STATE.mutex);
  TYPING_STATE.state = TypingState{};
}

}  // namespace qado::fixer
