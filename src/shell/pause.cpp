#include "shell/pause.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "shell/events.h"
#include "shell/shortcuts.h"
#include "shell/threads.h"

namespace qado::shell {

std::atomic<std::uint64_t> PAUSE_GENERATION{0};

namespace {

// A pause too long for the clock lasts until the end of time instead of wrapping into the past.
std::int64_t pause_end(std::int64_t now, std::int64_t minutes) {
  constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
  if (minutes > (latest - now) / 60) return latest;
  return now + 60 * minutes;
}

// About 30,000 years: longer sleeps could not be told to the clock.
constexpr std::int64_t LONGEST_SLEEP_SECONDS = std::int64_t{1} << 40;

}  // namespace

settings::Settings apply_pause(App& app, std::int64_t minutes) {
  const settings::Settings record = settings::update_settings(app.store, [minutes](auto& s) {
    s.enabled = minutes >= 0;
    s.paused_until = minutes > 0 ? pause_end(settings::now_secs(), minutes) : 0;
    // Moved under the store lock, so an expiry that has not yet made its change never makes it.
    PAUSE_GENERATION.fetch_add(1);
  });
  apply_shortcuts(app, record);
  schedule_pause_expiry(app);
  (void)emit_settings_changed(app, record);
  return record;
}

void schedule_pause_expiry(App& app) {
  const std::uint64_t generation = PAUSE_GENERATION.fetch_add(1) + 1;
  const std::int64_t remaining =
      settings::current_settings(app.store).paused_until - settings::now_secs();
  if (remaining < 1) return;
  spawn_detached([&app, remaining, generation] { pause_expiry(app, remaining, generation); });
}

void pause_expiry(App& app, std::int64_t seconds, std::uint64_t generation) {
  sleep_for(std::chrono::seconds(std::min(seconds, LONGEST_SLEEP_SECONDS) + 1));
  if (PAUSE_GENERATION.load() != generation) return;
  bool ended = false;
  const settings::Settings record = settings::update_settings(app.store, [&](auto& s) {
    // Tested again under the store lock: a pause change that got in first stays.
    if (PAUSE_GENERATION.load() != generation) return;
    s.paused_until = 0;
    ended = true;
  });
  if (!ended) return;
  // On the main thread, where pause changes are made: a change made since the record above was
  // copied has moved the generation, and its own registration and announcement stand.
  // Refused only once the main loop has ended: the program is quitting, nothing is left to apply.
  (void)app.platform.main_thread().invoke([&] {
    if (PAUSE_GENERATION.load() != generation) return;
    apply_shortcuts(app, record);
    (void)emit_settings_changed(app, record);
  });
}

}  // namespace qado::shell
