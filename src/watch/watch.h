#pragma once
// The watcher's switches and ignored words, the wrong-layout hint, and the full-screen watch.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/app.h"
#include "settings/settings.h"

namespace qado::watch {

inline constexpr std::chrono::seconds FULLSCREEN_POLL_PERIOD{1};

// Copies double_shift, layout_hints and ignored_words into the watcher's own state. Any thread.
void sync_watch_flags(app::App& app, const settings::Settings& record);

inline constexpr std::uint64_t HINT_MS = 6000;

// Shows the hint notice (whatever show_toast says) offering the fix of `as_typed` into `meant`.
void show_layout_hint(app::App& app, std::string as_typed, std::string meant);

// Re-reads the full-screen state; on a change logs it, tells the pages and, with
// `pause_fullscreen` on, hides the notice and re-applies the shortcuts. The program calls it only
// on the timer thread, so its reactions (and their events to the pages) keep the order of the
// changes without a lock held across them.
void check_fullscreen(app::App& app);
// A check on the timer thread as soon as it is free; any thread.
void request_fullscreen_check(app::App& app);
// The full-screen poll: a check now, then one a second, until the timers stop.
void poll_fullscreen(app::App& app);

}  // namespace qado::watch
