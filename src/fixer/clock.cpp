#include "fixer/clock.h"

#include <mutex>
#include <thread>
#include <utility>

#include "settings/settings.h"

namespace qado::fixer {

namespace {

std::mutex clock_mutex;
FixClock installed;

FixClock current() {
  std::lock_guard lock(clock_mutex);
  return installed;
}

}  // namespace

Instant clock_now() {
  const FixClock clock = current();
  return clock.now ? clock.now() : std::chrono::steady_clock::now();
}

void pause_for(std::chrono::milliseconds duration) {
  const FixClock clock = current();
  if (clock.sleep)
    clock.sleep(duration);
  else
    std::this_thread::sleep_for(duration);
}

void pause_until(Instant deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock_now());
  if (left.count() > 0) pause_for(left);
}

std::int64_t clock_unix_secs() {
  const FixClock clock = current();
  return clock.unix_now ? clock.unix_now() : settings::now_secs();
}

void set_clock_for_tests(FixClock clock) {
  std::lock_guard lock(clock_mutex);
  installed = std::move(clock);
}

}  // namespace qado::fixer
