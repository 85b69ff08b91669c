/*
 * Turns the page commands' size limits into error texts: a list is checked for its count first,
 * then each element in order, and only the first breach found is reported.
 */
#include "settings/limits.h"

#include <algorithm>

namespace qado::settings {

std::optional<std::string> list_limit_error(const std::vector<std::string>& list,
                                            std::size_t max_items, std::size_t max_item_bytes,
                                            std::string_view items, std::string_view item) {
  if (list.size() > max_items)
    return "too many " + std::string(items) + ": at most " + std::to_string(max_items);
  for (const std::string& text : list)
    if (auto error = text_limit_error(text, max_item_bytes, item)) return error;
  return std::nullopt;
}

std::optional<std::string> text_limit_error(std::string_view text, std::size_t max_bytes,
                                            std::string_view what) {
  // The limit is inclusive: with 100, a 100-byte text fits and a 101-byte one fails.
  if (text.size() <= max_bytes) return std::nullopt;
  return std::string(what) + " is longer than " + std::to_string(max_bytes) + " bytes";
}

}  // namespace qado::settings
