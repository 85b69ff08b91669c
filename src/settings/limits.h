#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_file.h"

namespace qado::settings {

// What the page commands store, so that the record always fits the reader's limit
// (`SETTINGS_MAX_BYTES`) with room to spare. Lengths are in UTF-8 bytes, counted after the
// command's cleaning (trimmed, lower-cased or normalised).
inline constexpr std::size_t MAX_WORD_BYTES = 100;         // one ignored word
inline constexpr std::size_t MAX_IGNORED_WORDS = 5'000;    // `ignored_words`
inline constexpr std::size_t MAX_APP_NAME_BYTES = 255;     // one executable name, as a file name
inline constexpr std::size_t MAX_EXCLUDED_APPS = 1'000;    // `excluded_apps`
inline constexpr std::size_t MAX_APP_LAYOUTS = 1'000;      // entries of `app_layouts`
inline constexpr std::size_t MAX_SHORTCUT_BYTES = 64;      // each shortcut text
inline constexpr std::size_t MAX_THEME_BYTES = 32;         // `theme`
inline constexpr std::size_t MAX_UPDATE_SEEN_BYTES = 256;  // `update_seen`, a version

// The largest file form a record within these limits can have: every byte escaped as six
// ("\u001f"), every list element and map entry on its own indented line.
constexpr std::size_t largest_file_bytes() {
  constexpr std::size_t escaped = 6;
  constexpr std::size_t element = 4 + 2 + 2;      // indent, quotes, comma and line break
  constexpr std::size_t entry = element + 2 + 4;  // ": " and "\"ar\""
  constexpr std::size_t fixed = 2048;             // keys, switches, numbers, `lang`, brackets
  constexpr std::size_t day = 4 + 12 + 2 + 20 + 2;
  return fixed + 5 * escaped * MAX_SHORTCUT_BYTES + escaped * MAX_THEME_BYTES +
         escaped * MAX_UPDATE_SEEN_BYTES + DAYS_KEPT * day +
         MAX_IGNORED_WORDS * (escaped * MAX_WORD_BYTES + element) +
         MAX_EXCLUDED_APPS * (escaped * MAX_APP_NAME_BYTES + element) +
         MAX_APP_LAYOUTS * (escaped * MAX_APP_NAME_BYTES + entry);
}
static_assert(largest_file_bytes() < SETTINGS_MAX_BYTES / 2);

// The error text of a list that breaks its limits, naming the limit ("too many ignored words: at
// most 5000", "a word is longer than 100 bytes"); none when it fits. `items` names the list,
// `item` one element with its article.
std::optional<std::string> list_limit_error(const std::vector<std::string>& list,
                                            std::size_t max_items, std::size_t max_item_bytes,
                                            std::string_view items, std::string_view item);

// The same for one text ("the theme is longer than 32 bytes").
std::optional<std::string> text_limit_error(std::string_view text, std::size_t max_bytes,
                                            std::string_view what);

}  // namespace qado::settings
