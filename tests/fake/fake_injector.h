#pragma once
// Synthetic input: every batch is recorded as given and acts on the foreground window through the
// core; a test can make the next batches stop short with an error.
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fake/fake_core.h"
#include "platform/input.h"

namespace qado::fake {

class FakeInjector final : public platform::KeyboardInjector {
 public:
  explicit FakeInjector(FakeCore& core) : core_(core) {}

  platform::Status inject(std::span<const platform::KeyInput> batch) override;
  bool is_key_down(std::uint16_t vk) override;

  std::vector<std::vector<platform::KeyInput>> batches() const;
  void set_limit(std::optional<std::size_t> max_events, std::string error);

 private:
  FakeCore& core_;
  mutable std::mutex mutex_;
  std::vector<std::vector<platform::KeyInput>> batches_;
  std::optional<std::size_t> limit_;
  std::string error_;
};

}  // namespace qado::fake
