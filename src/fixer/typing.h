#pragma once
// What the keyboard watcher and the fix worker do with the application's record of the keys just
// typed (`TYPING_STATE`, whose types are in app/typing_record.h).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/typing_record.h"

namespace qado::fixer {

using app::KeyStroke;
using app::MAX_RECORDED_KEYS;
using app::TypingRecord;
using app::TypingState;

// Moves `current` to `previous` (with whether it follows unknown text) and stamps `previous_end`
// with `now`; nothing when `current` is empty. The caller holds the lock.
void end_word(TypingState& state, std::chrono::steady_clock::time_point now);
// Empties both runs, the run before a click and `previous_end`, and forgets unknown text before
// them, keeping `owner` and the counts. The caller holds the lock.
void clear_runs(TypingState& state);
// The same, taking the lock.
void reset_typing_state(app::App& app);
// The count of presses so far; takes the lock.
std::uint64_t typing_presses(app::App& app);

// When a fix was asked for, to tell the keys pressed after it: by the time of the event that asked
// (a shortcut's press, a Shift release, a click), or, for a request without one, by the count of
// presses when it was taken.
struct RequestMark {
  std::optional<std::chrono::steady_clock::time_point> at;
  std::uint64_t presses = 0;
};
// Takes the lock.
RequestMark request_mark(app::App& app, std::optional<std::chrono::steady_clock::time_point> at);
// Whether the record has a press made after the request; takes the lock.
bool pressed_since(app::App& app, const RequestMark& mark);
// The concatenation of what the key table gives for each key.
std::string keystrokes_to_text(const std::vector<KeyStroke>& keys);
// The concatenation of what each key put on screen; a key whose text was not reported counts as
// what the key table gives for it.
std::string keystrokes_screen_text(const std::vector<KeyStroke>& keys);

// How the window takes a lam-alef key whose text is one ligature (as the layouts of this desktop
// give it): as that one character, as the two letters (xterm sends lam and alef to the program it
// runs), or in a way not known.
enum class LigatureShown { AsOne, AsTwo, Unknown };
// Not a terminal: as one. Terminals by their process name.
LigatureShown ligature_shown(bool terminal, std::optional<std::string_view> process_name);

// What one Backspace leaves of the last key typed.
enum class AfterBackspace {
  Nothing,  // the key is gone whole
  Lam,      // a lam-alef key shown as two letters: the lam is left, the G key's character
  Unknown,  // the key put several characters or a combining mark, and windows differ in how much
            // one Backspace takes
};
AfterBackspace after_backspace(const KeyStroke& key, LigatureShown shown);
// The key the lam left by a Backspace over a lam-alef key stands for.
KeyStroke lam_left_of(const KeyStroke& key);
// Whether the key is a lam-alef key (as one ligature or as its two letters), by what it put on
// screen or else by what the key table gives it.
bool is_lam_alef_key(const KeyStroke& key);

}  // namespace qado::fixer
