#include "keymap/convert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "keymap/key_table.h"

namespace qado::keymap {
namespace utf8 = base::utf8;
namespace {

// The direct tables below rely on these properties of the key table: every key is one ASCII
// character, every output fits in four bytes, and both characters of every two-character output
// lie below U+0800 (so the pair test needs only the two-byte tables).
constexpr bool key_table_fits_direct_tables() {
  for (const KeyRow& row : KEY_TABLE) {
    if (row.key == 0 || row.key >= 0x80 || row.output.empty() || row.output.size() > 4) {
      return false;
    }
    const utf8::Decoded first = utf8::decode(row.output, 0);
    if (first.len < row.output.size()) {
      const utf8::Decoded second = utf8::decode(row.output, first.len);
      if (first.cp >= 0x800 || second.cp >= 0x800) return false;
    }
  }
  for (const LamAlefForm& form : LAM_ALEF_FORMS) {
    if (form.key == 0 || form.key >= 0x80) return false;
  }
  return true;
}
static_assert(key_table_fits_direct_tables());

constexpr char32_t kPresentationFirst = 0xFB50;  // Arabic Presentation Forms-A and -B
constexpr char32_t kPresentationLast = 0xFEFF;

struct Output {
  std::array<char, 4> bytes{};
  std::uint8_t len = 0;
};

// Direct-indexed views of KEY_MAPS so that a conversion costs one table read per character.
struct DirectTables {
  // Every byte: a key's output, or the byte itself, so the loop needs no branch.
  std::array<Output, 0x100> to_arabic{};
  // ar_to_en below U+0800; ASCII without an entry maps to itself, other characters to 0.
  std::array<char, 0x800> to_english{};
  // 0: the character starts no pair; otherwise 1 + its row in pair_to_english.
  std::array<std::uint8_t, 0x800> pair_row{};
  std::vector<std::array<char, 0x800>> pair_to_english;  // by the second character
  std::array<char, kPresentationLast - kPresentationFirst + 1> presentation_to_english{};
  std::unordered_map<char32_t, char> other_to_english;  // the rest of ar_to_en
};

DirectTables build_direct_tables() {
  const KeyMaps& maps = KEY_MAPS();
  DirectTables t;
  for (std::size_t b = 0; b < t.to_arabic.size(); ++b) {
    t.to_arabic[b] = Output{{static_cast<char>(b)}, 1};
  }
  for (const auto& [key, output] : maps.en_to_ar) {
    Output& o = t.to_arabic[key];
    std::copy(output.begin(), output.end(), o.bytes.begin());
    o.len = static_cast<std::uint8_t>(output.size());
  }
  for (char32_t ch = 0; ch < 0x80; ++ch) t.to_english[ch] = static_cast<char>(ch);
  for (const auto& [ch, key] : maps.ar_to_en) {
    const char k = static_cast<char>(key);
    if (ch < 0x800) {
      t.to_english[ch] = k;
    } else if (ch >= kPresentationFirst && ch <= kPresentationLast) {
      t.presentation_to_english[ch - kPresentationFirst] = k;
    } else {
      t.other_to_english.emplace(ch, k);
    }
  }
  for (const auto& [pair, key] : maps.ar_pair_to_en) {
    if (t.pair_row[pair.first] == 0) {
      t.pair_to_english.emplace_back();  // all zero: no entry
      t.pair_row[pair.first] = static_cast<std::uint8_t>(t.pair_to_english.size());
    }
    t.pair_to_english[t.pair_row[pair.first] - 1][pair.second] = static_cast<char>(key);
  }
  return t;
}

const DirectTables& direct_tables() {
  static const DirectTables tables = build_direct_tables();
  return tables;
}

char english_key_of(const DirectTables& t, char32_t ch) {
  if (ch < 0x800) return t.to_english[ch];
  if (ch >= kPresentationFirst && ch <= kPresentationLast) {
    return t.presentation_to_english[ch - kPresentationFirst];
  }
  if (ch == utf8::kInvalid || t.other_to_english.empty()) return 0;
  const auto it = t.other_to_english.find(ch);
  return it == t.other_to_english.end() ? 0 : it->second;
}

constexpr bool is_ascii_letter(char32_t ch) {
  return (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z');
}

constexpr bool is_counted_arabic_letter(char32_t ch) {
  return (ch >= 0x0621 && ch <= 0x064A) || (ch >= 0x0671 && ch <= 0x06D3) ||
         (ch >= 0xFB50 && ch <= 0xFDFF) || (ch >= 0xFE70 && ch <= 0xFEFC);
}

}  // namespace

std::string_view direction_log_text(Direction direction) {
  return direction == Direction::Arabic ? "Arabic" : "English";
}

std::string direction_log_text(std::optional<Direction> direction) {
  if (!direction) return "None";
  return "Some(" + std::string(direction_log_text(*direction)) + ")";
}

std::string_view direction_page_text(Direction direction) {
  return direction == Direction::Arabic ? "arabic" : "english";
}

std::string english_to_arabic(std::string_view text) {
  const DirectTables& t = direct_tables();
  // Ordinary text fits in twice its length; the block check below grows the buffer for the rare
  // text that does not (a run of keys with three- or four-byte outputs).
  constexpr std::size_t kBlock = 256;
  constexpr std::size_t kMaxOutput = 4;
  std::string out(text.size() * 2 + kBlock * kMaxOutput, '\0');
  std::size_t pos = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = std::min(text.size(), i + kBlock);
    if (out.size() - pos < (end - i) * kMaxOutput) out.resize(out.size() * 2);
    char* o = out.data();
    for (; i < end; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      // Every key is ASCII, and in UTF-8 an ASCII byte is never part of a longer sequence, so
      // the other bytes are copied as they are.
      std::memcpy(o + pos, t.to_arabic[b].bytes.data(), kMaxOutput);
      pos += t.to_arabic[b].len;
    }
  }
  out.resize(pos);
  return out;
}

std::string arabic_to_english(std::string_view text) {
  const DirectTables& t = direct_tables();
  // Every key is one byte and no character is shorter, so the result never outgrows the input.
  std::string out(text.size(), '\0');
  char* o = out.data();
  std::size_t pos = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      o[pos++] = t.to_english[b];  // ASCII without an entry maps to itself
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
    if (d.len == 2) {  // the Arabic block: no further range tests
      if (t.pair_row[d.cp] != 0 && i + 2 < n) {
        const utf8::Decoded next = utf8::decode(text, i + 2);
        if (next.cp < 0x800) {
          if (const char key = t.pair_to_english[t.pair_row[d.cp] - 1][next.cp]; key != 0) {
            o[pos++] = key;
            i += 2 + next.len;
            continue;
          }
        }
      }
      if (const char key = t.to_english[d.cp]; key != 0) {
        o[pos++] = key;
      } else {
        o[pos++] = text[i];
        o[pos++] = text[i + 1];
      }
      i += 2;
      continue;
    }
    if (const char key = english_key_of(t, d.cp); key != 0) {
      o[pos++] = key;
    } else {
      std::memcpy(o + pos, text.data() + i, d.len);
      pos += d.len;
    }
    i += d.len;
  }
  out.resize(pos);
  return out;
}

std::optional<LayoutConversion> convert_layout(std::string_view text) {
  std::size_t arabic_letters = 0;
  std::size_t ascii_letters = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ascii_letters += is_ascii_letter(b) ? 1 : 0;
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
    arabic_letters += is_counted_arabic_letter(d.cp) ? 1 : 0;
    i += d.len;
  }
  if (arabic_letters == 0 && ascii_letters == 0) return std::nullopt;
  LayoutConversion result = arabic_letters > ascii_letters
                                ? LayoutConversion{arabic_to_english(text), Direction::English}
                                : LayoutConversion{english_to_arabic(text), Direction::Arabic};
  if (result.text == text) return std::nullopt;
  return result;
}

std::string convert_key_char(char32_t ch, bool arabic) {
  std::string key;
  if (ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF)) {
    utf8::append(key, ch);
  } else {
    utf8::append(key, U'\uFFFD');  // not a Unicode scalar value
  }
  return arabic ? english_to_arabic(key) : key;
}

std::optional<std::string> convert_digits(std::string_view text) {
  // Arabic-Indic digits are D9 A0..A9, the extended ones DB B0..B9. A lead byte is never taken
  // for a continuation byte, so a byte scan finds exactly the characters a decoder would.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  bool to_ascii = false;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const unsigned char b = byte(i), c = byte(i + 1);
    if ((b == 0xD9 && c >= 0xA0 && c <= 0xA9) || (b == 0xDB && c >= 0xB0 && c <= 0xB9)) {
      to_ascii = true;
      break;
    }
  }
  bool changed = false;
  std::string out;
  if (to_ascii) {
    out.resize(text.size());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned char b = byte(i);
      if ((b == 0xD9 || b == 0xDB) && i + 1 < text.size()) {
        const unsigned char c = byte(i + 1);
        char ascii = 0;
        if (b == 0xD9 && c >= 0xA0 && c <= 0xA9) ascii = static_cast<char>('0' + (c - 0xA0));
        if (b == 0xDB && c >= 0xB0 && c <= 0xB9) ascii = static_cast<char>('0' + (c - 0xB0));
        if (b == 0xD9 && c == 0xAB) ascii = '.';  // Arabic decimal separator
        if (b == 0xD9 && c == 0xAC) ascii = ',';  // Arabic thousands separator
        if (ascii != 0) {
          out[pos++] = ascii;
          ++i;
          changed = true;
          continue;
        }
      }
      out[pos++] = static_cast<char>(b);
    }
    out.resize(pos);
  } else {
    out.resize(text.size() * 2);
    std::size_t pos = 0;
    for (const char ch : text) {
      if (ch >= '0' && ch <= '9') {
        out[pos++] = static_cast<char>(0xD9);
        out[pos++] = static_cast<char>(0xA0 + (ch - '0'));
        changed = true;
      } else {
        out[pos++] = ch;
      }
    }
    out.resize(pos);
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace qado::keymap
