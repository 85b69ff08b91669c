#pragma once
// What admits fix requests besides the busy flag: whether the fix under way has had a dropped
// request logged, and the order of the workers' ends.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qado::app {

// The workers' ends in the order the fixes were admitted: a fix taken while the one before is
// still announcing itself waits for it before its own events and notice, so that the last
// notice, event and tray menu are the last fix's.
class FixEndOrder {
 public:
  std::uint64_t enter() {
    std::lock_guard lock(mutex_);
    return next_++;
  }
  void wait_turn(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    turn_changed_.wait(lock, [&] { return done_ == ticket; });
  }
  void leave(std::uint64_t ticket) {
    wait_turn(ticket);
    {
      std::lock_guard lock(mutex_);
      done_ = ticket + 1;
    }
    turn_changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ = 0, done_ = 0;
};

struct FixAdmission {
  // Admission and a drop's check share it, so each drop counts for the fix it met.
  std::mutex mutex;
  // Whether the fix under way has had a dropped request logged; reset when the next is admitted.
  bool drop_logged = false;
  FixEndOrder end_order;
};

}  // namespace qado::app
