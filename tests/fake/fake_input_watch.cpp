#include "fake/fake_input_watch.h"

#include <chrono>

namespace qado::fake {

using namespace qado::platform;
using State = FakeCore::State;

InputWatchStatus FakeInputWatch::start(std::function<void(const InputEvent&)> sink) {
  std::lock_guard lock(mutex_);
  core_.log("watch.start");
  if (sink_) return InputWatchStatus{"already started", "already started", "already started"};
  if (failures_.keyboard_error.empty()) sink_ = std::move(sink);
  return failures_;
}

void FakeInputWatch::deliver(InputEvent event) {
  std::lock_guard order(delivery_mutex_);
  std::function<void(const InputEvent&)> sink;
  {
    std::lock_guard lock(mutex_);
    const bool blocked =
        (event.kind == InputEvent::Kind::Button && !failures_.mouse_error.empty()) ||
        (event.kind == InputEvent::Kind::Foreground && !failures_.foreground_error.empty());
    if (!sink_ || blocked) return;
    sink = sink_;
  }
  sink(event);
}

void FakeInputWatch::set_foreground(WindowId window) {
  core_.with([&](State& s) { s.foreground = window; });
  InputEvent event;
  event.kind = InputEvent::Kind::Foreground;
  event.time = std::chrono::steady_clock::now();
  event.window = window;
  deliver(event);
}

void FakeInputWatch::user_key(std::uint16_t vk, bool down) {
  core_.with([&](State& s) { s.set_key(vk, down); });
  InputEvent event;
  event.kind = InputEvent::Kind::Key;
  event.time = std::chrono::steady_clock::now();
  event.vk = vk;
  event.down = down;
  deliver(event);
}

void FakeInputWatch::user_types(std::uint16_t vk, std::string_view typed) {
  user_key(vk, true);
  core_.with([&](State& s) { s.type(utf8_to_u32(typed)); });
  user_key(vk, false);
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
  core_.with([&](State& s) { s.set_key(vk, down); });
}

void FakeInputWatch::set_failures(InputWatchStatus status) {
  std::lock_guard lock(mutex_);
  failures_ = std::move(status);
}

bool FakeInputWatch::started() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(sink_);
}

}  // namespace qado::fake
