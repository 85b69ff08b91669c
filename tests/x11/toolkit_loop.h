#pragma once
// For the suites that run the GTK loop on their own main thread: the loop run until a condition
// holds, and a launcher for windows whose pages open nothing.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

#include "platform/app_services.h"
#include "platform/linux/toolkit.h"

namespace qado::testing {

// Runs the GTK loop on this (the main) thread until the condition holds; false once the timeout
// passed without it.
inline bool pump_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    platform::linux_desktop::run_pending_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class NoLauncher final : public platform::Launcher {
 public:
  platform::Status reveal_file(const std::filesystem::path&, platform::LaunchDone) override {
    return platform::fail("not used");
  }
  platform::Status open_mail_link(std::string_view, platform::LaunchDone) override {
    return platform::fail("not used");
  }
  platform::Status open_web_link(std::string_view) override { return platform::fail("not used"); }
  platform::Status start_installer(const std::filesystem::path&) override {
    return platform::fail("not used");
  }
};

}  // namespace qado::testing
