#pragma once
// X server timestamps (milliseconds in 32 bits, wrapping every 49.7 days) on the steady clock, so
// the core can compare the times of events with its own clock readings.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qado::platform::x11 {

class ServerClock {
 public:
  using Clock = std::chrono::steady_clock;

  // The server's time was server_ms at the steady instant now; without a call, the first
  // conversion anchors the scale at the time it runs.
  void anchor(std::uint32_t server_ms, Clock::time_point now) {
    anchored_ = true;
    last_ms_ = server_ms;
    last_offset_ = 0;
    origin_ = now;
  }

  // Times a little older than the last one (events of several connections) go back by their
  // difference; a step across the 32-bit wrap goes on forwards.
  Clock::time_point to_steady(std::uint32_t server_ms) {
    if (!anchored_) anchor(server_ms, Clock::now());
    last_offset_ += static_cast<std::int32_t>(server_ms - last_ms_);
    last_ms_ = server_ms;
    return origin_ + std::chrono::milliseconds(last_offset_);
  }

 private:
  bool anchored_ = false;
  std::uint32_t last_ms_ = 0;
  std::int64_t last_offset_ = 0;  // milliseconds after origin_
  Clock::time_point origin_;
};

// One scale per X server for the services of one process: the input watch's events and the
// shortcuts' presses come on connections of their own, and only times on the same scale tell
// which came first. It lasts while a service holds it, so a new server on the same display name
// starts a new one.
class SharedServerClock {
 public:
  using Clock = ServerClock::Clock;

  static std::shared_ptr<SharedServerClock> of(const std::string& display) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::weak_ptr<SharedServerClock>> registry;
    std::lock_guard lock(registry_mutex);
    std::weak_ptr<SharedServerClock>& slot = registry[display];
    if (auto clock = slot.lock()) return clock;
    auto clock = std::make_shared<SharedServerClock>();
    slot = clock;
    return clock;
  }

  // The first reading anchors the scale; later ones leave it, so no time already given moves.
  void anchor(std::uint32_t server_ms, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (anchored_) return;
    anchored_ = true;
    clock_.anchor(server_ms, now);
  }

  Clock::time_point to_steady(std::uint32_t server_ms) {
    std::lock_guard lock(mutex_);
    anchored_ = true;
    return clock_.to_steady(server_ms);
  }

 private:
  std::mutex mutex_;
  bool anchored_ = false;
  ServerClock clock_;
};

}  // namespace qado::platform::x11
