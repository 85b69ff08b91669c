#pragma once
// The five global shortcuts: registration that follows the settings, the record of which
// registrations took, and the handler of presses.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/shortcut_flags.h"
#include "fixer/fix.h"
#include "platform/result.h"
#include "platform/shortcuts.h"
#include "settings/settings.h"

namespace qado::shell {

using app::ShortcutFlags;
using app::ShortcutStatus;

// {"smart":true,"ar":true,"en":true,"undo":true,"num":false}: compact, keys in this order.
std::string serialize_shortcut_status(const ShortcutStatus& status);

// Unregisters everything, registers the record's five fields unless it is off, paused or paused for
// a full-screen application, stores the status, emits "shortcut-status" and refreshes the tray.
// Callable from any thread: the work runs on the main thread, so two calls never overlap, and the
// caller must hold no lock a main-thread task takes.
void apply_shortcuts(app::App& app, const settings::Settings& record);

// Registers one shortcut text; an empty text succeeds without registering. A refused registration
// is logged as "register {text} failed: {error}"; a text the parser rejects is not.
platform::Status register_shortcut(app::App& app, std::string_view text);

// The fix a press of `combination` asks for: the mode of the first non-empty field (in the order
// main, Arabic, English, undo, digits) whose text parses to it; none when no field does.
std::optional<fixer::FixMode> fix_mode_for(const settings::Settings& record,
                                           const platform::GlobalShortcuts& service,
                                           const platform::Combination& combination);

// The handler of the global-shortcut service (main thread): a press asks for the fix of the first
// field whose parsed combination equals the pressed one, made at `when`, the press's own time.
void on_global_shortcut(app::App& app, const platform::Combination& combination,
                        platform::ShortcutState state, std::chrono::steady_clock::time_point when);

}  // namespace qado::shell
