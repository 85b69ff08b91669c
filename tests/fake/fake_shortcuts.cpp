/*
 * Records which key combinations the program has registered and which ones other applications are
 * taken to hold. It turns a simulated press into a Pressed call and then a Released call of the
 * program's handler. register_combination and unregister_all go through on_main or main_.invoke
 * and change the lists under mutex_, while hold_by_other, release_by_other and set_handler act
 * directly on the caller's thread. press checks registration under the lock and releases it before
 * the handler runs, so the handler may call back into this object.
 */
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

Result<Combination> FakeShortcuts::parse(std::string_view text) const {
  return parse_shortcut_text(text);
}

Status FakeShortcuts::register_combination(const Combination& combination) {
  return on_main(main_, [&]() -> Status {
    std::lock_guard lock(mutex_);
    core_.log("shortcuts.register " + describe(combination));
    const auto has = [&](const std::vector<Combination>& list) {
      return std::find(list.begin(), list.end(), combination) != list.end();
    };
    // Registering the same combination twice fails, so registered_ never holds duplicates. A
    // combination another application holds is refused until release_by_other drops it.
    if (has(registered_)) return fail("already registered by this process");
    if (has(held_by_others_)) return fail("held by another application");
    registered_.push_back(combination);
    return {};
  });
}

void FakeShortcuts::unregister_all() {
  (void)main_.invoke([&] {
    std::lock_guard lock(mutex_);
    core_.log("shortcuts.unregister_all");
    registered_.clear();
  });
}

void FakeShortcuts::set_handler(ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  core_.log("shortcuts.set_handler");
  handler_ = std::move(handler);
}

ShortcutHandler FakeShortcuts::handler() const {
  std::lock_guard lock(mutex_);
  return handler_;
}

bool FakeShortcuts::hold_by_other(std::string_view text) {
  const auto parsed = parse_shortcut_text(text);
  if (!parsed) return false;
  std::lock_guard lock(mutex_);
  held_by_others_.push_back(*parsed);
  return true;
}

void FakeShortcuts::release_by_other(std::string_view text) {
  const auto parsed = parse_shortcut_text(text);
  if (!parsed) return;
  std::lock_guard lock(mutex_);
  // std::erase drops every equal entry, so holding the same text twice and releasing it once
  // leaves none held.
  std::erase(held_by_others_, *parsed);
}

std::vector<Combination> FakeShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

bool FakeShortcuts::press(const Combination& combination,
                          std::optional<std::chrono::steady_clock::time_point> at) {
  {
    std::lock_guard lock(mutex_);
    if (std::find(registered_.begin(), registered_.end(), combination) == registered_.end()) {
      return false;
    }
  }
  // Both handler calls carry this same timestamp, so the press and the release happen at the same
  // instant.
  const auto when = at.value_or(std::chrono::steady_clock::now());
  (void)main_.invoke([&] {
    if (auto h = handler()) h(combination, ShortcutState::Pressed, when);
  });
  (void)main_.invoke([&] {
    if (auto h = handler()) h(combination, ShortcutState::Released, when);
  });
  return true;
}

bool FakeShortcuts::press(std::string_view text,
                          std::optional<std::chrono::steady_clock::time_point> at) {
  const auto parsed = parse_shortcut_text(text);
  return parsed && press(*parsed, at);
}

}  // namespace qado::fake
