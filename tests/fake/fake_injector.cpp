/*
 * `inject` records each batch in full, then, inside the core's state, applies no more keys than
 * the limit allows and fails with the test's error when the batch was cut short.
 */
#include "fake/fake_injector.h"

#include <algorithm>

namespace qado::fake {

using namespace qado::platform;

Status FakeInjector::inject(std::span<const KeyInput> batch) {
  std::lock_guard lock(mutex_);
  batches_.emplace_back(batch.begin(), batch.end());
  // Without a limit the whole batch goes: with a limit of 2, a batch of 5 acts on 2 keys and fails
  // with "sent 2/5: " plus the error.
  const std::size_t n = std::min(batch.size(), limit_.value_or(batch.size()));
  core_.with([&](FakeCore::State& s) {
    s.log("injector.inject " + std::to_string(n) + "/" + std::to_string(batch.size()));
    // This runs before any of the batch's keys act.
    s.land_due_copies();
    for (std::size_t i = 0; i < n; ++i) s.act_on_key(batch[i]);
  });
  if (n == batch.size()) return {};
  return fail("sent " + std::to_string(n) + "/" + std::to_string(batch.size()) + ": " + error_);
}

bool FakeInjector::is_key_down(std::uint16_t vk) {
  // The key state is read from the core, not from the injector's own mutex.
  return core_.with([&](const FakeCore::State& s) { return s.key_down(vk); });
}

std::vector<std::vector<KeyInput>> FakeInjector::batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

void FakeInjector::set_limit(std::optional<std::size_t> max_events, std::string error) {
  std::lock_guard lock(mutex_);
  limit_ = max_events;
  error_ = std::move(error);
}

}  // namespace qado::fake
