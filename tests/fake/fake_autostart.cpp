#include "fake/fake_autostart.h"

namespace qado::fake {

std::optional<std::string> FakeAutostart::enable(const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  core_.log("autostart.enable");
  if (failure_) return failure_;
  entry_ = args;
  return std::nullopt;
}

std::optional<std::string> FakeAutostart::disable() {
  std::lock_guard lock(mutex_);
  core_.log("autostart.disable");
  if (failure_) return failure_;
  entry_.reset();
  return std::nullopt;
}

std::optional<bool> FakeAutostart::is_enabled() {
  std::lock_guard lock(mutex_);
  core_.log("autostart.is_enabled");
  if (failure_) return std::nullopt;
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
