#pragma once
// The input watch, and the user: keys and buttons change the key state in the core and reach the
// watch's sink on the thread of the test call that made them, one at a time.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fake/fake_core.h"
#include "platform/input_watch.h"

namespace qado::fake {

// Why each part of the watch fails to start; empty: it runs. Keys failing stops everything.
struct WatchFailures {
  std::string keyboard;
  std::string mouse;
  std::string foreground;
};

class FakeInputWatch final : public platform::InputWatch {
 public:
  explicit FakeInputWatch(FakeCore& core) : core_(core) {}

  platform::Result<platform::InputWatchParts> start(
      std::function<void(const platform::InputEvent&)> sink) override;
  void stop() override;

  void set_foreground(WindowId window);
  // A press carries the text given, else what the US layout gives a letter or digit key.
  void user_key(std::uint16_t vk, bool down, std::optional<std::string_view> text = std::nullopt);
  void user_types(std::uint16_t vk, std::string_view typed);
  // The key held past the autorepeat delay: the window takes it `times` times (its first press and
  // the repeats), the watch sees one press and a release marked repeated.
  void user_holds(std::uint16_t vk, int times);
  void user_button(platform::MouseButton button, bool down, platform::Point at);
  void hold_key(std::uint16_t vk, bool down);
  void set_failures(WatchFailures failures);
  bool started() const;

 private:
  // Hands the event to the sink (taken under mutex_, called without it).
  void deliver(platform::InputEvent event);
  // A key event of the user's, with the key state and the secure mark of the moment.
  platform::InputEvent key_event(std::uint16_t vk, bool down, std::optional<std::string_view> text);

  FakeCore& core_;
  mutable std::mutex mutex_;
  std::function<void(const platform::InputEvent&)> sink_;
  WatchFailures failures_;
  bool stopped_ = false;
  std::mutex delivery_mutex_;  // keeps events in order; held while the sink runs
};

}  // namespace qado::fake
