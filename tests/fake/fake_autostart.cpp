/*
 * Holds the autostart entry as an optional argument list under its own lock: enable stores the
 * arguments, disable drops them, and is_enabled reports whether any are stored. Each logs its call
 * first and, while a test has set a failure, returns that failure without touching the entry.
 */
#include "fake/fake_autostart.h"

namespace qado::fake {

using platform::fail;

platform::Status FakeAutostart::enable(const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  core_.log("autostart.enable");
  if (failure_) return fail(*failure_);
  entry_ = args;
  return platform::Status();
}

platform::Status FakeAutostart::disable() {
  std::lock_guard lock(mutex_);
  core_.log("autostart.disable");
  if (failure_) return fail(*failure_);
  entry_.reset();
  return platform::Status();
}

platform::Result<bool> FakeAutostart::is_enabled() {
  std::lock_guard lock(mutex_);
  core_.log("autostart.is_enabled");
  if (failure_) return fail(*failure_);
  return entry_.has_value();
}

std::optional<std::vector<std::string>> FakeAutostart::entry() const {
  std::lock_guard lock(mutex_);
  return entry_;
}

void FakeAutostart::set_failure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

}  // namespace qado::fake
