/*
 * Turns a shortcut text into a Combination by splitting it at each "+", trimming spaces and tabs
 * from each part, lower-casing it and trying it first as a modifier name, then as a key name.
 * Modifiers gather as bits and the one key becomes a Windows virtual-key code. The first rule
 * broken ends parsing with an error that quotes the text.
 */
#include "platform/shortcut_text.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"
#include "platform/types.h"

namespace qado::platform {
namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint32_t> modifier_of(std::string_view lower) {
  if (lower == "ctrl" || lower == "control") return MOD_CONTROL;
  if (lower == "alt") return MOD_ALT;
  if (lower == "shift") return MOD_SHIFT;
  if (lower == "super" || lower == "win") return MOD_SUPER;
  return std::nullopt;
}

std::optional<std::uint16_t> key_of(std::string_view lower) {
  if (lower.size() == 1) {
    const char c = lower.front();
    // Letters and digits count up from KEY_A and KEY_0: "k" is 10 past 'a', so it gives KEY_A +
    // 10.
    if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(vk::KEY_A + (c - 'a'));
    if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(vk::KEY_0 + (c - '0'));
    static constexpr std::array<std::pair<char, std::uint16_t>, 11> punctuation{{
        {'`', vk::OEM_3},
        {'-', vk::OEM_MINUS},
        {'=', vk::OEM_PLUS},
        {'[', vk::OEM_4},
        {']', vk::OEM_6},
        {'\\', vk::OEM_5},
        {';', vk::OEM_1},
        {'\'', vk::OEM_7},
        {',', vk::OEM_COMMA},
        {'.', vk::OEM_PERIOD},
        {'/', vk::OEM_2},
    }};
    for (const auto& [ch, code] : punctuation) {
      if (ch == c) return code;
    }
    return std::nullopt;
  }
  // The one or two characters after the f are read as a number; a leading zero ("f05") and
  // anything outside 1 to 24 are refused, and "f5" gives F1 + 4.
  if (lower.size() >= 2 && lower.size() <= 3 && lower.front() == 'f') {
    int n = 0;
    for (char c : lower.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (lower[1] == '0' || n < 1 || n > 24) return std::nullopt;
    return static_cast<std::uint16_t>(vk::F1 + (n - 1));
  }
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 7> named{{
      {"space", vk::SPACE},
      {"pause", vk::PAUSE},
      {"insert", vk::INSERT},
      {"home", vk::HOME},
      {"end", vk::END},
      {"pageup", vk::PRIOR},
      {"pagedown", vk::NEXT},
  }};
  for (const auto& [name, code] : named) {
    if (name == lower) return code;
  }
  return std::nullopt;
}

}  // namespace

Result<Combination> parse_shortcut_text(std::string_view text) {
  // Only a text of nothing but blanks fails here; an empty part inside it, as in "Ctrl++K" or a
  // trailing "+", gets its own error in the loop.
  if (trim_blanks(text).empty()) return fail("empty shortcut");
  const std::string quoted = "shortcut \"" + std::string(text) + "\"";
  std::uint32_t modifiers = 0;
  std::optional<std::uint16_t> key;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const bool last = plus == std::string_view::npos;
    const std::string_view part =
        trim_blanks(text.substr(start, last ? std::string_view::npos : plus - start));
    if (part.empty()) return fail("empty part in " + quoted);
    const std::string name = "\"" + std::string(part) + "\"";
    const std::string lower = base::lower_ascii(part);
    if (const auto mod = modifier_of(lower)) {
      if (key) return fail("modifier " + name + " after the key in " + quoted);
      if ((modifiers & *mod) != 0) return fail("repeated modifier " + name);
      // A modifier in the last part means the text names no key, as in "Ctrl+Alt".
      if (last) return fail("no key in " + quoted);
      modifiers |= *mod;
    } else if (const auto code = key_of(lower)) {
      if (key) return fail("more than one key in " + quoted);
      key = code;
    } else {
      // Only the last part can be the key, so an unknown name before it was meant as a modifier.
      return fail((last ? "unknown key " : "unknown modifier ") + name);
    }
    if (last) break;
    start = plus + 1;
  }
  // The loop leaves only after the last part, which is refused when it is a modifier or unknown
  // and otherwise has set the key, so key holds a value here.
  return Combination{modifiers, *key};
}

}  // namespace qado::platform
