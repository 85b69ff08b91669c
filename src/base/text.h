#pragma once
// Lower-casing, one routine for each need: names of the program's own grammar (shortcut keys,
// layout names) are ASCII; executable names are compared with the full Unicode mapping.
#include <string>
#include <string_view>

namespace qado::base {

// A-Z become a-z; every other byte stays.
std::string lower_ascii(std::string_view text);

// The full Unicode lower-case mapping (root locale); bytes that are not UTF-8 become U+FFFD.
std::string lower_unicode(std::string_view text);

}  // namespace qado::base
