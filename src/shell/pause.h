#pragma once
// Off, paused for some minutes, or on: the change of `enabled` and `paused_until`, and the timer
// that ends a timed pause. Every scheduling moves `PAUSE_GENERATION` on, so that an earlier timer
// wakes without effect.
#include <atomic>
#include <cstdint>

#include "settings/settings.h"
#include "shell/app.h"

namespace qado::shell {

extern std::atomic<std::uint64_t> PAUSE_GENERATION;

// minutes 0: on; negative: off until resumed; positive: paused for that long (replacing a running
// pause). Saves, re-applies the shortcuts, re-arms the expiry, emits "settings-changed" and returns
// the record after the change. Main thread.
settings::Settings apply_pause(App& app, std::int64_t minutes);

// Starts the expiry thread when the stored pause has at least one second left; always moves the
// generation on.
void schedule_pause_expiry(App& app);

// Body of the expiry thread: sleeps `seconds` + 1, then ends the pause unless the generation moved.
void pause_expiry(App& app, std::int64_t seconds, std::uint64_t generation);

}  // namespace qado::shell
