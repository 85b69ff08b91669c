#pragma once
// The record of the keys just typed in the foreground window. The keyboard watcher fills it; the
// fix worker reads it to retype a run of keys without going through the clipboard.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace qado::app {

// One recorded key.
struct KeyStroke {
  char32_t ch = 0;      // what the key gives on the US English layout, Shift applied
  bool arabic = false;  // the layout in effect at the press was Arabic
  // What the desktop's layout put on screen for this key (UTF-8), as the input watch reported it;
  // empty when it was not reported. It can differ from what the key table gives for the same key
  // (on an Arabic layout other than the one the table follows), and then only it tells how many
  // characters the key left to erase.
  std::string text;
  // Typed into a password field or under another client's keyboard grab: never checked, shown or
  // kept past the fix that may need it.
  bool secure = false;

  bool operator==(const KeyStroke&) const = default;
};

struct TypingState {
  std::vector<KeyStroke> current;   // the keys of the run being typed in `owner`
  std::vector<KeyStroke> previous;  // the run `end_word` moved out of `current`
  std::optional<std::chrono::steady_clock::time_point> previous_end;  // none after a reset
  platform::WindowId owner = platform::NO_WINDOW;
  // The run a mouse press ended in `owner`: a terminal's cursor stays where the keys left it, so
  // a selection made with the mouse can be told to be the end of it. Emptied by the next key.
  std::vector<KeyStroke> before_click;
  // Counts the keys and clicks that change what is on screen or where the caret is; a fix compares
  // it with its value at the request to tell whether the user went on typing.
  std::uint64_t presses = 0;
  // When the last of those presses was made, as its event tells: a request made by an event of an
  // earlier time came before it, however late the request was handled.
  std::optional<std::chrono::steady_clock::time_point> last_press_at;
  // The time of the latest event the watcher has taken: every key typed before it is recorded.
  std::optional<std::chrono::steady_clock::time_point> seen_until;
  // The keys of `current`, and those typed next, continue a word whose beginning is not known (a
  // Backspace took an unknown part of a key): no fix may take them for a word of their own. A
  // blank, a line start or a click ends it. `previous_follows_unknown` goes with `previous`.
  bool current_follows_unknown = false;
  bool previous_follows_unknown = false;
};

inline constexpr std::size_t MAX_RECORDED_KEYS = 400;

// The one record, shared by the watcher and the fix worker. Hold `mutex` only while reading or
// changing `state`, and take no other lock meanwhile.
struct TypingRecord {
  std::mutex mutex;
  TypingState state;
};

}  // namespace qado::app
