/*
 * The test-side calls first change the core's state and then build an `InputEvent`, which
 * `deliver` passes to the sink that `start` stored. `deliver` holds `delivery_mutex_` for the
 * whole call, so events reach the sink one at a time, in order, and `stop` waits for a delivery
 * under way. `WatchFailures` decide at start whether the watch starts at all and which parts
 * report an error. Afterwards they also decide whether button and foreground events are dropped.
 * Once stopped, the watch cannot be started again.
 */
#include "fake/fake_input_watch.h"

#include <chrono>

namespace qado::fake {

using namespace qado::platform;
using State = FakeCore::State;

namespace {

// What the fake keyboard's US layout gives a letter or digit key, Shift applied.
std::string layout_text(std::uint16_t key, bool shift) {
  // For example, `KEY_A` + 2 gives 'c', or 'C' with Shift.
  if (key >= vk::KEY_A && key <= vk::KEY_Z)
    return std::string(1, static_cast<char>((shift ? 'A' : 'a') + (key - vk::KEY_A)));
  // With Shift, the digit picks from the symbol row, so digit 1 gives '!'. Without Shift, the key
  // code itself becomes the character.
  if (key >= vk::KEY_0 && key <= vk::KEY_0 + 9)
    return std::string(1, shift ? ")!@#$%^&*("[key - vk::KEY_0] : static_cast<char>(key));
  if (key == vk::SPACE) return " ";
  // Any other key gives no text.
  return {};
}

}  // namespace

Result<InputWatchParts> FakeInputWatch::start(std::function<void(const InputEvent&)> sink) {
  std::lock_guard lock(mutex_);
  core_.log("watch.start");
  // A second start while a sink is set fails, and so does a start after `stop`, even though the
  // sink has been cleared.
  if (sink_) return fail("already started");
  if (stopped_) return fail("the input watch is stopped");
  // A keyboard failure fails the whole start and stores no sink. Mouse and foreground failures
  // only mark their parts, and the watch still starts.
  if (!failures_.keyboard.empty()) return fail(failures_.keyboard);
  sink_ = std::move(sink);
  InputWatchParts parts;
  if (!failures_.mouse.empty()) parts.mouse = fail(failures_.mouse);
  if (!failures_.foreground.empty()) parts.foreground = fail(failures_.foreground);
  return parts;
}

void FakeInputWatch::stop() {
  // Taken first: a delivery under way ends before the sink goes.
  std::lock_guard order(delivery_mutex_);
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
  stopped_ = true;
}

void FakeInputWatch::deliver(InputEvent event) {
  std::lock_guard order(delivery_mutex_);
  std::function<void(const InputEvent&)> sink;
  {
    std::lock_guard lock(mutex_);
    // Events of a part that failed at start are dropped here as well.
    const bool blocked =
        (event.kind == InputEvent::Kind::Button && !failures_.mouse.empty()) ||
        (event.kind == InputEvent::Kind::Foreground && !failures_.foreground.empty());
    if (!sink_ || blocked) return;
    // The sink is copied so it runs without `mutex_`. `delivery_mutex_` is still held, so the sink
    // must not call `stop` or any user method.
    sink = sink_;
  }
  sink(event);
}

void FakeInputWatch::set_foreground(WindowId window) {
  // The core's foreground changes even when no sink is set or the event is dropped.
  core_.with([&](State& s) { s.foreground = window; });
  InputEvent event;
  event.kind = InputEvent::Kind::Foreground;
  event.time = std::chrono::steady_clock::now();
  event.window = window;
  deliver(event);
}

void FakeInputWatch::user_key(std::uint16_t code, bool down, std::optional<std::string_view> text) {
  deliver(key_event(code, down, text));
}

InputEvent FakeInputWatch::key_event(std::uint16_t code, bool down,
                                     std::optional<std::string_view> text) {
  bool shift = false, secure = false;
  core_.with([&](State& s) {
    s.set_key(code, down);
    shift = s.key_down(vk::SHIFT);
    secure = s.input_secure;
  });
  InputEvent event;
  event.kind = InputEvent::Kind::Key;
  event.time = std::chrono::steady_clock::now();
  event.vk = code;
  event.scan = code;  // the fake keyboard's key codes are the virtual keys
  event.down = down;
  // Only a press carries text, so a release's text stays empty.
  if (down) event.text = text ? std::string(*text) : layout_text(code, shift);
  event.secure = secure;
  return event;
}

void FakeInputWatch::user_types(std::uint16_t vk, std::string_view typed) {
  user_key(vk, true, typed);
  // The core receives the given text between the press and the release, not the layout's text.
  core_.with([&](State& s) { s.type(utf8_to_u32(typed)); });
  user_key(vk, false);
}

void FakeInputWatch::user_holds(std::uint16_t code, int times) {
  InputEvent press = key_event(code, true, std::nullopt);
  // The text is copied before the press is moved away.
  const std::string text = press.text;
  deliver(std::move(press));
  core_.with([&](State& s) {
    for (int i = 0; i < times; ++i) {
      // A key with no text acts as a key in the core instead: holding it with `times` 3 acts on it
      // three times.
      if (text.empty())
        s.act_on_key({code, 0, 0});
      else
        s.type(utf8_to_u32(text));
    }
  });
  InputEvent release = key_event(code, false, std::nullopt);
  release.repeated = true;
  deliver(std::move(release));
}

void FakeInputWatch::user_button(MouseButton button, bool down, Point at) {
  InputEvent event;
  event.kind = InputEvent::Kind::Button;
  event.time = std::chrono::steady_clock::now();
  event.down = down;
  event.button = button;
  event.position = at;
  deliver(event);
}

void FakeInputWatch::hold_key(std::uint16_t vk, bool down) {
  // Only the key state changes and no event reaches the sink. Holding `SHIFT` this way, for
  // example, makes a later `user_key(KEY_A, true)` carry "A".
  core_.with([&](State& s) { s.set_key(vk, down); });
}

void FakeInputWatch::set_failures(WatchFailures failures) {
  std::lock_guard lock(mutex_);
  failures_ = std::move(failures);
}

bool FakeInputWatch::started() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(sink_);
}

}  // namespace qado::fake
