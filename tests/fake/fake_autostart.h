#pragma once
// Start at log-on: the entry's arguments while enabled, and a failure a test can set.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake/fake_core.h"
#include "platform/app_services.h"

namespace qado::fake {

class FakeAutostart final : public platform::Autostart {
 public:
  explicit FakeAutostart(FakeCore& core) : core_(core) {}

  platform::Status enable(const std::vector<std::string>& args) override;
  platform::Status disable() override;
  platform::Result<bool> is_enabled() override;

  std::optional<std::vector<std::string>> entry() const;
  void set_failure(std::optional<std::string> error);

 private:
  FakeCore& core_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> entry_;
  std::optional<std::string> failure_;
};

}  // namespace qado::fake
