/*
 * Keeps one process-wide, mutex-guarded list of window ids and a map of follower callbacks keyed
 * by increasing ids. add stores a new id and tells every follower under the same lock, follow
 * replays the ids already stored to the new callback before registering it, and a Follower's end
 * erases its entry under that lock, so once end returns its callback is not called again.
 */
#include "platform/own_popups.h"

#include <algorithm>
#include <utility>

namespace qado::platform {

OwnPopups& OwnPopups::shared() {
  static OwnPopups popups;
  return popups;
}

void OwnPopups::add(WindowId window) {
  if (window == NO_WINDOW) return;
  // Under the lock, so a follower that ends waits for its call.
  std::lock_guard lock(mutex_);
  // A window already listed is neither stored again nor reported to the followers again.
  if (std::find(windows_.begin(), windows_.end(), window) != windows_.end()) return;
  windows_.push_back(window);
  for (auto& [id, added] : followers_) added(window);
}

void OwnPopups::remove(WindowId window) {
  std::lock_guard lock(mutex_);
  std::erase(windows_, window);
}

bool OwnPopups::contains(WindowId window) const {
  std::lock_guard lock(mutex_);
  return window != NO_WINDOW &&
         std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

OwnPopups::Follower OwnPopups::follow(Added added) {
  std::lock_guard lock(mutex_);
  for (WindowId window : windows_) added(window);
  const std::uint64_t id = next_follower_++;
  followers_.emplace(id, std::move(added));
  return Follower(this, id);
}

OwnPopups::Follower::Follower(Follower&& other) noexcept
    : popups_(std::exchange(other.popups_, nullptr)), id_(std::exchange(other.id_, 0)) {}

OwnPopups::Follower& OwnPopups::Follower::operator=(Follower&& other) noexcept {
  if (this != &other) {
    // The registration this follower held is ended first, so assigning over a live follower leaves
    // no callback registered without an owner.
    end();
    popups_ = std::exchange(other.popups_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void OwnPopups::Follower::end() {
  if (!popups_) return;
  std::lock_guard lock(popups_->mutex_);
  popups_->followers_.erase(id_);
  popups_ = nullptr;
}

}  // namespace qado::platform
