#include "keymap/key_table.h"

#include <string>

#include "base/utf8.h"

namespace qado::keymap {
namespace utf8 = base::utf8;

KeyMaps build_key_maps() {
  KeyMaps maps;
  for (const KeyRow& row : KEY_TABLE) {
    maps.en_to_ar.insert_or_assign(row.key, row.output);
    std::u32string chars;
    for (std::size_t i = 0; i < row.output.size();) {
      const utf8::Decoded d = utf8::decode(row.output, i);
      chars.push_back(d.cp);
      i += d.len;
    }
    if (chars.size() == 1) {
      maps.ar_to_en.insert_or_assign(chars[0], row.key);
    } else if (chars.size() == 2) {
      maps.ar_pair_to_en.insert_or_assign(std::pair{chars[0], chars[1]}, row.key);
    }
  }
  for (const LamAlefForm& form : LAM_ALEF_FORMS) {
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
