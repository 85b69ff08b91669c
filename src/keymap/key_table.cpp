/*
 * Builds the two lookup maps from the key tables, once, on first call of KEY_MAPS. ar_to_en maps
 * each output's first code point back to its key. It also maps every lam-alef form and every
 * Arabic-Indic digit to ASCII.
 */
#include "keymap/key_table.h"

#include "base/utf8.h"

namespace qado::keymap {
namespace utf8 = base::utf8;

KeyMaps build_key_maps() {
  KeyMaps maps;
  for (const KeyRow& row : KEY_TABLE) {
    maps.en_to_ar.insert_or_assign(row.key, row.output);
    maps.ar_to_en.insert_or_assign(utf8::decode(row.output, 0).cp, row.key);
  }
  for (const LamAlefForm& form : LAM_ALEF_FORMS) {
    // An isolated form repeats a KEY_TABLE entry with the same key, so only the final forms add
    // entries.
    maps.ar_to_en.insert_or_assign(form.form, form.key);
  }
  for (char32_t digit = 0; digit < 10; ++digit) {
    maps.ar_to_en.insert_or_assign(U'\u0660' + digit, U'0' + digit);
  }
  return maps;
}

const KeyMaps& KEY_MAPS() {
  static const KeyMaps maps = build_key_maps();
  return maps;
}

}  // namespace qado::keymap
