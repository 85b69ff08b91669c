#include "shell/pause.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/events.h"
#include "shell/shortcuts.h"

namespace qado::shell {

namespace {

// A pause too long for the clock lasts until the end of time instead of wrapping into the past.
std::int64_t pause_end(std::int64_t now, std::int64_t minutes) {
  constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
  if (minutes > (latest - now) / 60) return latest;
  return now + 60 * minutes;
}

// About 30,000 years: a longer wait could not be told to the clock.
constexpr std::int64_t LONGEST_WAIT_SECONDS = std::int64_t{1} << 40;

}  // namespace

settings::Settings apply_pause(app::App& app, std::int64_t minutes) {
  const settings::Settings record = settings::update_settings(app.store, [&app, minutes](auto& s) {
    s.enabled = minutes >= 0;
    s.paused_until = minutes > 0 ? pause_end(settings::now_secs(), minutes) : 0;
    // Cancelled under the store lock, so an expiry that has not yet made its change never makes it.
    app.timers.cancel(app.pause_timer.exchange(app::NO_TIMER));
  });
  apply_shortcuts(app, record);
  schedule_pause_expiry(app);
  (void)emit_settings_changed(app, record);
  return record;
}

void schedule_pause_expiry(app::App& app) {
  app.timers.cancel(app.pause_timer.exchange(app::NO_TIMER));
  const std::int64_t until = settings::current_settings(app.store).paused_until;
  const std::int64_t now = settings::now_secs();
  // Compared before subtracting: a pause long over (even at the smallest time) is no pause.
  if (until <= now) return;
  const std::int64_t seconds = std::min(until - now, LONGEST_WAIT_SECONDS) + 1;
  const app::TimerId timer =
      app.timers.schedule(std::chrono::seconds(seconds),
                          [&app](const app::CancelToken& token) { pause_expiry(app, token); });
  app.timers.cancel(app.pause_timer.exchange(timer));
}

void pause_expiry(app::App& app, const app::CancelToken& token) {
  if (token.cancelled()) return;
  bool ended = false;
  const settings::Settings record = settings::update_settings(app.store, [&](auto& s) {
    // Tested again under the store lock: a pause change that got in first stays.
    if (token.cancelled()) return;
    s.paused_until = 0;
    ended = true;
  });
  if (!ended) return;
  // On the main thread, where pause changes are made: a change made since the record above was
  // copied has cancelled this timer, and its own registration and announcement stand.
  // Refused only once the main loop has ended: the program is quitting, nothing is left to apply.
  (void)app.platform.main_thread().invoke([&] {
    if (token.cancelled()) return;
    apply_shortcuts(app, record);
    (void)emit_settings_changed(app, record);
  });
}

}  // namespace qado::shell
