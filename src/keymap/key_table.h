// The Arabic keyboard layout, as the desktop's `ara` layout gives it, against US English, and the
// lookup maps built from it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace qado::keymap {

// One key: the character it types on the US English layout (Shift applied) and the UTF-8 text the
// same key types on the desktop's Arabic layout (the XKB `ara` layout, close to Arabic (101)).
// Every output is one character and no two keys give the same one, so that text typed on the Arabic
// layout converts back to exactly the keys that typed it.
struct KeyRow {
  char32_t key;
  std::string_view output;
};

// Unshifted keys (grave accent, then the letter rows left to right), then the shifted keys in the
// same order without the shifted ; and ' keys, then the three other shifted keys that type a
// character of their own on the Arabic layout. The four lam-alef keys type one presentation form
// each (lam and alef are keys of their own: lam followed by alef was typed as G then H).
inline constexpr std::array<KeyRow, 69> KEY_TABLE{{
    {U'`', "\u0630"},   // thal
    {U'q', "\u0636"},   // dad
    {U'w', "\u0635"},   // sad
    {U'e', "\u062B"},   // theh
    {U'r', "\u0642"},   // qaf
    {U't', "\u0641"},   // feh
    {U'y', "\u063A"},   // ghain
    {U'u', "\u0639"},   // ain
    {U'i', "\u0647"},   // heh
    {U'o', "\u062E"},   // khah
    {U'p', "\u062D"},   // hah
    {U'[', "\u062C"},   // jeem
    {U']', "\u062F"},   // dal
    {U'a', "\u0634"},   // sheen
    {U's', "\u0633"},   // seen
    {U'd', "\u064A"},   // yeh
    {U'f', "\u0628"},   // beh
    {U'g', "\u0644"},   // lam
    {U'h', "\u0627"},   // alef
    {U'j', "\u062A"},   // teh
    {U'k', "\u0646"},   // noon
    {U'l', "\u0645"},   // meem
    {U';', "\u0643"},   // kaf
    {U'\'', "\u0637"},  // tah
    {U'z', "\u0626"},   // yeh with hamza above
    {U'x', "\u0621"},   // hamza
    {U'c', "\u0624"},   // waw with hamza above
    {U'v', "\u0631"},   // reh
    {U'b', "\uFEFB"},   // lam with alef, isolated form
    {U'n', "\u0649"},   // alef maksura
    {U'm', "\u0629"},   // teh marbuta
    {U',', "\u0648"},   // waw
    {U'.', "\u0632"},   // zain
    {U'/', "\u0638"},   // zah
    {U'~', "\u0651"},   // shadda
    {U'Q', "\u064E"},   // fatha
    {U'W', "\u064B"},   // fathatan
    {U'E', "\u064F"},   // damma
    {U'R', "\u064C"},   // dammatan
    {U'T', "\uFEF9"},   // lam with alef with hamza below, isolated form
    {U'Y', "\u0625"},   // alef with hamza below
    {U'U', "`"},        // grave accent
    {U'I', "\u00F7"},   // division sign
    {U'O', "\u00D7"},   // multiplication sign
    {U'P', "\u061B"},   // Arabic semicolon
    {U'{', "<"},        //
    {U'}', ">"},        //
    {U'A', "\u0650"},   // kasra
    {U'S', "\u064D"},   // kasratan
    {U'D', "]"},        //
    {U'F', "["},        //
    {U'G', "\uFEF7"},   // lam with alef with hamza above, isolated form
    {U'H', "\u0623"},   // alef with hamza above
    {U'J', "\u0640"},   // tatweel
    {U'K', "\u060C"},   // Arabic comma
    {U'L', "/"},        //
    {U'Z', "~"},        //
    {U'X', "\u0652"},   // sukun
    {U'C', "}"},        //
    {U'V', "{"},        //
    {U'B', "\uFEF5"},   // lam with alef with madda above, isolated form
    {U'N', "\u0622"},   // alef with madda above
    {U'M', "'"},        // apostrophe
    {U'<', ","},        //
    {U'>', "."},        //
    {U'?', "\u061F"},   // Arabic question mark
    {U'(', ")"},        // the layout mirrors the parentheses for right-to-left text
    {U')', "("},        //
    {U'|', "\u2026"},   // horizontal ellipsis
}};

// The presentation forms of the lam-alef ligatures: the key that types the ligature, and the two
// letters it stands for. Some applications store what the key typed as those two letters.
struct LamAlefForm {
  char32_t form;
  char32_t key;
  std::string_view letters;
};

inline constexpr std::array<LamAlefForm, 8> LAM_ALEF_FORMS{{
    {U'\uFEFB', U'b', "\u0644\u0627"},  // lam with alef, isolated
    {U'\uFEFC', U'b', "\u0644\u0627"},  // lam with alef, final
    {U'\uFEF9', U'T', "\u0644\u0625"},  // lam with alef with hamza below, isolated
    {U'\uFEFA', U'T', "\u0644\u0625"},  // lam with alef with hamza below, final
    {U'\uFEF7', U'G', "\u0644\u0623"},  // lam with alef with hamza above, isolated
    {U'\uFEF8', U'G', "\u0644\u0623"},  // lam with alef with hamza above, final
    {U'\uFEF5', U'B', "\u0644\u0622"},  // lam with alef with madda above, isolated
    {U'\uFEF6', U'B', "\u0644\u0622"},  // lam with alef with madda above, final
}};

// The two letters a lam-alef presentation form stands for; empty for any other character.
constexpr std::string_view lam_alef_letters(char32_t ch) {
  for (const LamAlefForm& form : LAM_ALEF_FORMS)
    if (form.form == ch) return form.letters;
  return {};
}

struct KeyMaps {
  // Key character to its Arabic text; the values view the constant texts of KEY_TABLE.
  std::unordered_map<char32_t, std::string_view> en_to_ar;
  // Every output, the final lam-alef forms and the Arabic-Indic digits back to their keys.
  std::unordered_map<char32_t, char32_t> ar_to_en;
};

KeyMaps build_key_maps();

// The process-wide maps, built once on first use (concurrent first callers wait for that one
// build) and only read afterwards.
const KeyMaps& KEY_MAPS();

}  // namespace qado::keymap
