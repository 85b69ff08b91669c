#pragma once
// Lower-casing, one routine for each need: names of the program's own grammar (shortcut keys,
// layout names) are ASCII; executable names are compared with the full Unicode mapping.
#include <cstddef>
#include <string>
#include <string_view>

namespace qado::base {

// A-Z become a-z; every other byte stays.
std::string lower_ascii(std::string_view text);

// The full Unicode lower-case mapping (root locale); bytes that are not UTF-8 become U+FFFD.
std::string lower_unicode(std::string_view text);

// Whether the code point is a combining mark (an Arabic harakah among them): it joins the letter
// before it on screen.
bool is_combining_mark(char32_t c);
// The characters one Backspace at a time erases in a terminal, where a letter goes with its marks
// (other windows erase each code point alone).
std::size_t terminal_char_count(std::string_view text);

}  // namespace qado::base
