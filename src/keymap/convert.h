// Conversion of text between the US English and the Arabic layouts (the desktop's `ara` layout,
// key by key as in key_table.h), and of digits between ASCII and Arabic-Indic. Texts are UTF-8;
// bytes that are not well-formed UTF-8 pass through every conversion unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qado::keymap {

// The language a conversion went to.
enum class Direction { Arabic = 0, English = 1 };

// "Arabic" / "English", as the fix log lines print it.
std::string_view direction_log_text(Direction direction);
// "None", or "Some(Arabic)" / "Some(English)".
std::string direction_log_text(std::optional<Direction> direction);
// "arabic" / "english", as the pages receive it.
std::string_view direction_page_text(Direction direction);

struct LayoutConversion {
  std::string text;
  Direction direction;

  bool operator==(const LayoutConversion&) const = default;
};

// The text as the same keys give it on the Arabic layout.
std::string english_to_arabic(std::string_view text);
// The text as the same keys give it on the US English layout: the exact inverse of
// english_to_arabic. A lam-alef ligature is the key that types it; lam followed by alef is the
// two keys of lam and alef.
std::string arabic_to_english(std::string_view text);
// Converts towards the language with fewer letters present (a tie goes to Arabic); none when the
// text has no letters or the conversion changes nothing.
std::optional<LayoutConversion> convert_layout(std::string_view text);
// The text of one recorded key: `ch` is its US-layout character, `arabic` whether the Arabic
// layout was active when it was typed.
std::string convert_key_char(char32_t ch, bool arabic);
// The text with every lam-alef presentation form written as the two letters it stands for, as
// some applications store what a lam-alef key typed; everything else unchanged.
std::string lam_alef_forms_as_letters(std::string_view text);
// Digits go to ASCII when any Arabic-Indic digit is present, otherwise to Arabic-Indic; none
// when nothing changes.
std::optional<std::string> convert_digits(std::string_view text);

}  // namespace qado::keymap
