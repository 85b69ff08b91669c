#pragma once
// Off, paused for some minutes, or on: the change of `enabled` and `paused_until`, and the timer
// that ends a timed pause. Every change of the pause cancels the expiry timer before it, under the
// store lock, so an earlier expiry that has not yet made its change never makes it.
#include <cstdint>

#include "app/app.h"
#include "app/timers.h"
#include "settings/settings.h"

namespace qado::shell {

// minutes 0: on; negative: off until resumed; positive: paused for that long (replacing a running
// pause). Saves, re-applies the shortcuts, re-arms the expiry, emits "settings-changed" and returns
// the record after the change. Main thread.
settings::Settings apply_pause(app::App& app, std::int64_t minutes);

// Cancels the expiry timer, then arms a new one when the stored pause has at least one second
// left; a pause already over starts nothing.
void schedule_pause_expiry(app::App& app);

// Task of the expiry timer: ends the pause unless the timer was cancelled meanwhile.
void pause_expiry(app::App& app, const app::CancelToken& token);

}  // namespace qado::shell
