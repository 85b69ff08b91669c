#pragma once
// The last fix, kept so that it can be taken back in the window it was made in.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "keymap/convert.h"
#include "platform/types.h"

namespace qado::app {

struct UndoRecord {
  // The text the fix replaced and its result, which stands right before the caret after the fix.
  // Undo puts the one back in place of the other itself: an editor's own undo history may take
  // back more than the fix.
  std::string before, after;
  platform::WindowId hwnd = platform::NO_WINDOW;
  std::int64_t time = 0;  // Unix seconds
  std::optional<keymap::Direction> direction;
  bool operator==(const UndoRecord&) const = default;
};

class UndoSlot {
 public:
  void store(UndoRecord record);
  std::optional<UndoRecord> take();

 private:
  std::mutex mutex_;
  std::optional<UndoRecord> record_;
};

}  // namespace qado::app
