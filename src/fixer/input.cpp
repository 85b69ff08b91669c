#include "fixer/input.h"

#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "fixer/clipboard.h"
#include "fixer/clock.h"
#include "fixer/process.h"
#include "settings/log.h"

namespace qado::fixer {

using platform::KEY_UNICODE;
using platform::KEY_UP;
using platform::KeyInput;
namespace vk = platform::vk;

namespace {

constexpr std::uint16_t MODIFIERS[] = {vk::CONTROL, vk::SHIFT, vk::MENU, vk::LWIN, vk::RWIN};

std::vector<std::uint16_t> keys_down(platform::KeyboardInjector& injector,
                                     std::span<const std::uint16_t> also) {
  std::vector<std::uint16_t> down;
  for (std::uint16_t key : MODIFIERS)
    if (injector.is_key_down(key)) down.push_back(key);
  for (std::uint16_t key : also)
    if (injector.is_key_down(key)) down.push_back(key);
  return down;
}

}  // namespace

void send_inputs(app::App& app, std::span<const KeyInput> batch) {
  // The injector's error reads "sent {n}/{count}: {why}".
  if (const platform::Status sent = app.platform.injector().inject(batch); !sent)
    settings::log_line("SendInput " + sent.error());
}

void send_ctrl_chord(app::App& app, std::uint16_t key) {
  const KeyInput batch[] = {
      {vk::CONTROL, 0, 0}, {key, 0, 0}, {key, 0, KEY_UP}, {vk::CONTROL, 0, KEY_UP}};
  send_inputs(app, batch);
}

void wait_modifiers_released(app::App& app, std::span<const std::uint16_t> also) {
  platform::KeyboardInjector& injector = app.platform.injector();
  const Instant start = clock_now();
  while (!keys_down(injector, also).empty()) {
    if (clock_now() - start > MODIFIER_WAIT_MAX) {
      const KeyInput tap[] = {{vk::UNASSIGNED, 0, 0}, {vk::UNASSIGNED, 0, KEY_UP}};
      send_inputs(app, tap);
      std::vector<KeyInput> releases;
      for (std::uint16_t key : keys_down(injector, also)) releases.push_back({key, 0, KEY_UP});
      send_inputs(app, releases);
      break;
    }
    pause_for(std::chrono::milliseconds(10));
  }
  pause_for(std::chrono::milliseconds(30));
}

std::vector<KeyInput> backspace_batch(std::size_t count) {
  std::vector<KeyInput> batch;
  batch.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    batch.push_back({vk::BACK, 0, 0});
    batch.push_back({vk::BACK, 0, KEY_UP});
  }
  return batch;
}

std::vector<KeyInput> unicode_batch(std::string_view text) {
  std::vector<KeyInput> batch;
  const auto add = [&](char16_t unit) {
    batch.push_back({0, unit, KEY_UNICODE});
    batch.push_back({0, unit, KEY_UNICODE | KEY_UP});
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = base::utf8::decode(text, i);
    i += len;
    const char32_t c = cp == base::utf8::kInvalid ? U'\uFFFD' : cp;
    if (c >= 0x10000) {
      add(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      add(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      add(static_cast<char16_t>(c));
    }
  }
  return batch;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += base::utf8::decode(text, i).len;
  return n;
}

void type_text(app::App& app, std::string_view text) {
  send_inputs(app, unicode_batch(text));
}

namespace {

void erase_and_type(app::App& app, std::size_t count, std::string_view text) {
  send_inputs(app, backspace_batch(count));
  pause_for(std::chrono::milliseconds(25));
  type_text(app, text);
}

}  // namespace

std::size_t erase_count(app::App& app, platform::WindowId window, std::string_view erased) {
  return is_terminal(app, window) ? base::terminal_char_count(erased) : char_count(erased);
}

bool replace_selection(app::App& app, platform::WindowId window, std::string_view erased,
                       std::string_view text, const std::function<bool()>& still_wanted) {
  const std::size_t count = erase_count(app, window, erased);
  const auto wanted = [&] { return !still_wanted || still_wanted(); };
  if (is_terminal(app, window)) {
    if (!wanted()) return false;
    erase_and_type(app, count, text);
    return true;
  }
  ClipboardSnapshot saved = snapshot_clipboard(app);
  // Called off while its owner was read: the clipboard is still the user's, untouched.
  if (!wanted()) return false;
  if (!place_marked_text(app, text)) {
    restore_clipboard(app, std::move(saved));
    erase_and_type(app, count, text);
    return true;
  }
  pause_for(std::chrono::milliseconds(30));
  std::vector<KeyInput> batch = backspace_batch(count);
  batch.insert(
      batch.end(),
      {{vk::CONTROL, 0, 0}, {vk::KEY_V, 0, 0}, {vk::KEY_V, 0, KEY_UP}, {vk::CONTROL, 0, KEY_UP}});
  send_inputs(app, batch);
  pause_for(std::chrono::milliseconds(400));
  restore_clipboard(app, std::move(saved));
  return true;
}

}  // namespace qado::fixer
