#pragma once
// What the user does outside the program: key presses and releases, mouse-button presses and
// releases and foreground-window changes, delivered in order from a thread of the platform layer.
// Events the program injected itself are left out; input made by any other client is delivered.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"
#include "platform/types.h"

namespace qado::platform {

enum class MouseButton { Left, Right, Middle };

struct InputEvent {
  enum class Kind { Key, Button, Foreground };
  Kind kind = Kind::Key;
  // When the event happened (not when it was read), on the steady clock.
  std::chrono::steady_clock::time_point time;
  // Key: virtual-key code (left/right variants for Shift, Ctrl and Alt; keypad keys by NumLock:
  // VK_NUMPAD0.. with it, the navigation keys without); vk::UNASSIGNED for a key that has none.
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;  // Key: the keyboard's own code of the physical key
  bool down = true;        // Key and Button: press or release; Foreground: always true
  // Key press: the printable text the active layout gave this key with the modifiers and locks in
  // force (UTF-8; one layout key may give a ligature or several characters); empty otherwise.
  std::string text;
  int language = 0;  // Key: language of the layout active at that key (LANG_*); 0 when unknown
  MouseButton button = MouseButton::Left;  // Button
  // Button: where the pointer was at the press or release itself, in physical screen pixels,
  // when the desktop tells it (on X11: for the program's own pop-up windows, the notice); none
  // elsewhere. Never where the pointer is when the event is read.
  std::optional<Point> position;
  WindowId window = NO_WINDOW;  // Foreground: the window that came to the front
  // Key: typed where nothing may be kept or shown: into a password field, or while another client
  // holds the keyboard grab (a lock screen, a password prompt).
  bool secure = false;
  // Key release: the key was held past the autorepeat delay, so its window may have received
  // repeats that were not delivered here.
  bool repeated = false;
};

// The parts of a started watch that may fail alone: each holds why it does not run.
struct InputWatchParts {
  Status mouse;
  Status foreground;
};

class InputWatch {
 public:
  virtual ~InputWatch() = default;
  // Starts watching once. The sink is called on the watch's own thread, one event at a time; it
  // must not block (it hands the event on). Returns at once: an error when keys cannot be watched
  // (then nothing is), else which of the other parts run.
  virtual Result<InputWatchParts> start(std::function<void(const InputEvent&)> sink) = 0;
  // Ends the watch for good: returns once the watch's thread has ended, and the sink is called no
  // more (nor is the watch started again). Nothing when it was never started; not from the sink.
  virtual void stop() = 0;
};

}  // namespace qado::platform
