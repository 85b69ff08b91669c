#include "app/undo_slot.h"

#include <utility>

namespace qado::app {

void UndoSlot::store(UndoRecord record) {
  std::lock_guard lock(mutex_);
  record_ = std::move(record);
}

std::optional<UndoRecord> UndoSlot::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(record_, std::nullopt);
}

}  // namespace qado::app
