#pragma once
// What the keyboard watcher and the fix worker do with the application's record of the keys just
// typed (`TYPING_STATE`, whose types are in app/typing_record.h).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/typing_record.h"

namespace qado::fixer {

using app::KeyStroke;
using app::MAX_RECORDED_KEYS;
using app::TypingRecord;
using app::TypingState;

// Moves `current` to `previous` and stamps `previous_end` with `now`; nothing when `current` is
// empty. The caller holds the lock.
void end_word(TypingState& state, std::chrono::steady_clock::time_point now);
// Empties both runs, the run before a click and `previous_end`, keeping `owner`; takes the lock.
void reset_typing_state(app::App& app);
// The count of presses so far; takes the lock.
std::uint64_t typing_presses(app::App& app);
// The concatenation of what the key table gives for each key.
std::string keystrokes_to_text(const std::vector<KeyStroke>& keys);
// The concatenation of what each key put on screen; a key whose text was not reported counts as
// what the key table gives for it.
std::string keystrokes_screen_text(const std::vector<KeyStroke>& keys);

// Whether the key typed a lam-alef ligature: by the text it put on screen, or else by the key
// table's.
bool typed_lam_alef(const KeyStroke& key);

// Whether a Backspace over this key leaves what is on screen unknown: the key put several
// characters or a combining mark, and applications differ in how much one Backspace takes.
bool backspace_leaves_screen_unknown(const KeyStroke& key);

}  // namespace qado::fixer
