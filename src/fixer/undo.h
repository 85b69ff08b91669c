#pragma once
// The last fix (the application's `UNDO_SLOT`), kept for two minutes so that it can be taken back
// in the window it was made in.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "app/app.h"
#include "app/undo_slot.h"
#include "fixer/fix.h"
#include "settings/settings.h"

namespace qado::fixer {

inline constexpr std::int64_t UNDO_WINDOW_SECS = 120;

using app::UndoRecord;
using app::UndoSlot;

// Serves an undo request inside the fix worker, with the worker's copy of the settings; `held`
// are the keys of the shortcut that asked for it, waited for with the modifiers. `still_wanted`,
// asked right before the fix's text is erased, calls the undo off (the user typed after asking):
// the record is kept for a later undo and nothing is shown. Returns the notice, which the worker
// shows once the next request may be taken.
std::optional<FixNotice> run_undo(app::App& app, const settings::Settings& record,
                                  std::span<const std::uint16_t> held = {},
                                  const std::function<bool()>& still_wanted = {});

}  // namespace qado::fixer
