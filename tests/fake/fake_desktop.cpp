/*
 * Folders sit under their own mutex apart from the core; the call record lives in the core, so
 * reading or clearing it takes the core's lock.
 */
#include "fake/fake_desktop.h"

namespace qado::fake {

platform::Folders FakeDesktop::folders() {
  std::lock_guard lock(folders_mutex_);
  return folders_;
}

void FakeDesktop::set_folders(platform::Folders folders) {
  std::lock_guard lock(folders_mutex_);
  folders_ = std::move(folders);
}

std::vector<std::string> FakeDesktop::calls() const {
  return core_.with([](const FakeCore::State& s) { return s.calls; });
}

void FakeDesktop::clear_calls() {
  core_.with([](FakeCore::State& s) { s.calls.clear(); });
}

}  // namespace qado::fake
