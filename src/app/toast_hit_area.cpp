#include "app/toast_hit_area.h"

namespace qado::app {

ToastHitArea ToastHitAreaCell::get() const {
  std::lock_guard lock(mutex_);
  return area_;
}

std::optional<ToastHitArea> ToastHitAreaCell::try_get() const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return area_;
}

void ToastHitAreaCell::set(const ToastHitArea& area) {
  std::lock_guard lock(mutex_);
  area_ = area;
}

void ToastHitAreaCell::deactivate() {
  std::lock_guard lock(mutex_);
  area_.mode = HIT_INACTIVE;
}

}  // namespace qado::app
