#pragma once
// The hit area of an actionable notice's card, which the mouse watcher tests presses against.
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/types.h"

namespace qado::app {

enum : std::uint32_t { HIT_CARD = 0, HIT_CARD_AND_IGNORE = 1, HIT_INACTIVE = 2 };

// Where the clickable parts of the notice are, in physical screen pixels.
struct ToastHitArea {
  std::uint32_t mode = HIT_INACTIVE;
  platform::Rect ignore{};  // the "Don't warn me" button, mode 1 only
  platform::Rect card{};    // modes 0 and 1
  bool operator==(const ToastHitArea&) const = default;
};

class ToastHitAreaCell {
 public:
  ToastHitArea get() const;
  // For the mouse watcher, which never waits: none when the lock is busy.
  std::optional<ToastHitArea> try_get() const;
  void set(const ToastHitArea& area);
  void deactivate();

 private:
  mutable std::mutex mutex_;
  ToastHitArea area_;
};

}  // namespace qado::app
