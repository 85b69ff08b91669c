#pragma once
// The changes of the root's active window as the input watch reads them, in order with the keys.
// The desktop answers "which window is in front" for every key the watcher takes: while the watch
// follows the property, a count that has not moved since the desktop last read the window says
// that nothing changed, so the answer costs no request and no read of the connection. A count that
// moved makes the desktop ask the server (its own copy of the change may not have come yet).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qado::platform::x11 {

class ActiveWindowChanges {
 public:
  // The watch and the desktop are services of one process.
  static ActiveWindowChanges& shared() {
    static ActiveWindowChanges changes;
    return changes;
  }

  // From when the watch has the root's property changes selected on `display` until it stops.
  void follow(const std::string& display) {
    std::lock_guard lock(mutex_);
    display_ = display;
    ++followers_;
    ++count_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (followers_ > 0) --followers_;
    ++count_;
  }
  // On the watch's thread, before it hands on anything it read after the change.
  void changed() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  // None while no watch follows the active window of that display.
  std::optional<std::uint64_t> count(const std::string& display) const {
    std::lock_guard lock(mutex_);
    if (followers_ == 0 || display_ != display) return std::nullopt;
    return count_;
  }

 private:
  ActiveWindowChanges() = default;
  mutable std::mutex mutex_;
  std::string display_;
  int followers_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace qado::platform::x11
