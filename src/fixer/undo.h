#pragma once
// The last fix, kept for two minutes so that it can be taken back in the window it was made in.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "app/app.h"
#include "fixer/fix.h"
#include "keymap/convert.h"
#include "platform/types.h"
#include "settings/settings.h"

namespace qado::fixer {

inline constexpr std::int64_t UNDO_WINDOW_SECS = 120;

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
  void reset();  // tests only

 private:
  std::mutex mutex_;
  std::optional<UndoRecord> record_;
};
extern UndoSlot UNDO_SLOT;

// Serves an undo request inside the fix worker, with the worker's copy of the settings; `held`
// are the keys of the shortcut that asked for it, waited for with the modifiers. Returns the
// notice, which the worker shows once the next request may be taken.
FixNotice run_undo(app::App& app, const settings::Settings& record,
                   std::span<const std::uint16_t> held = {});

}  // namespace qado::fixer
