#pragma once
// The fix worker's time: the monotonic clock its waits are measured on, the pauses it makes, and
// the Unix time its records carry. Tests replace all three with a scripted clock, so no test
// sleeps through the real pauses.
#include <chrono>
#include <cstdint>
#include <functional>

namespace qado::fixer {

using Instant = std::chrono::steady_clock::time_point;

struct FixClock {
  std::function<Instant()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::int64_t()> unix_now;
};

Instant clock_now();
void pause_for(std::chrono::milliseconds duration);
// Pauses until the clock reaches `deadline` (whole milliseconds, rounded up); not at all once it
// has.
void pause_until(Instant deadline);
std::int64_t clock_unix_secs();

// Tests only; an empty member keeps the real clock for that part.
void set_clock_for_tests(FixClock clock);

}  // namespace qado::fixer
