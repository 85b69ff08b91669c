#include "app/shortcut_flags.h"

namespace qado::app {

ShortcutStatus ShortcutFlags::get() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void ShortcutFlags::set(const ShortcutStatus& status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

}  // namespace qado::app
