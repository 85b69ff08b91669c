#include "fake/fake_shortcuts.h"

#include <algorithm>

#include "platform/shortcut_text.h"

namespace qado::fake {

using namespace qado::platform;

namespace {

std::string describe(const Combination& c) {
  return "mods=" + hex(c.modifiers) + " vk=" + hex(c.vk);
}

}  // namespace

ParsedShortcut FakeShortcuts::parse(std::string_view text) const {
  return parse_shortcut_text(text);
}

std::optional<std::string> FakeShortcuts::register_combination(const Combination& combination) {
  return on_main_or_error(main_, [&]() -> std::optional<std::string> {
    std::lock_guard lock(mutex_);
    core_.log("shortcuts.register " + describe(combination));
    const auto has = [&](const std::vector<Combination>& list) {
      return std::find(list.begin(), list.end(), combination) != list.end();
    };
    if (has(registered_)) return "already registered by this process";
    if (has(held_by_others_)) return "held by another application";
    registered_.push_back(combination);
    return std::nullopt;
  });
}

void FakeShortcuts::unregister_all() {
  (void)main_.invoke([&] {
    std::lock_guard lock(mutex_);
    core_.log("shortcuts.unregister_all");
    registered_.clear();
  });
}

void FakeShortcuts::set_handler(std::function<void(const Combination&, ShortcutState)> handler) {
  std::lock_guard lock(mutex_);
  core_.log("shortcuts.set_handler");
  handler_ = std::move(handler);
}

std::function<void(const Combination&, ShortcutState)> FakeShortcuts::handler() const {
  std::lock_guard lock(mutex_);
  return handler_;
}

bool FakeShortcuts::hold_by_other(std::string_view text) {
  const auto parsed = parse_shortcut_text(text);
  if (!parsed.combination) return false;
  std::lock_guard lock(mutex_);
  held_by_others_.push_back(*parsed.combination);
  return true;
}

void FakeShortcuts::release_by_other(std::string_view text) {
  const auto parsed = parse_shortcut_text(text);
  if (!parsed.combination) return;
  std::lock_guard lock(mutex_);
  std::erase(held_by_others_, *parsed.combination);
}

std::vector<Combination> FakeShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

bool FakeShortcuts::press(const Combination& combination) {
  {
    std::lock_guard lock(mutex_);
    if (std::find(registered_.begin(), registered_.end(), combination) == registered_.end()) {
      return false;
    }
  }
  (void)main_.invoke([&] {
    if (auto h = handler()) h(combination, ShortcutState::Pressed);
  });
  (void)main_.invoke([&] {
    if (auto h = handler()) h(combination, ShortcutState::Released);
  });
  return true;
}

bool FakeShortcuts::press(std::string_view text) {
  const auto parsed = parse_shortcut_text(text);
  return parsed.combination && press(*parsed.combination);
}

}  // namespace qado::fake
