#include "keymap/convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"
#include "keymap/key_table.h"

namespace qado::keymap {
namespace utf8 = base::utf8;
namespace {

// The direct tables below rely on these properties of the key table: every key is one ASCII
// character, and every output is one character of at most three bytes (so that it has one way
// back, and fits an output slot).
constexpr bool key_table_fits_direct_tables() {
  for (const KeyRow& row : KEY_TABLE) {
    if (row.key == 0 || row.key >= 0x80 || row.output.empty() || row.output.size() > 3) {
      return false;
    }
    if (utf8::decode(row.output, 0).len != row.output.size()) return false;
  }
  for (const LamAlefForm& form : LAM_ALEF_FORMS) {
    if (form.key == 0 || form.key >= 0x80) return false;
  }
  return true;
}
static_assert(key_table_fits_direct_tables());

constexpr char32_t kPresentationFirst = 0xFB50;  // Arabic Presentation Forms-A and -B
constexpr char32_t kPresentationLast = 0xFEFF;

constexpr bool is_ascii_letter(char32_t ch) {
  return (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z');
}

constexpr bool is_counted_arabic_letter(char32_t ch) {
  return (ch >= 0x0621 && ch <= 0x064A) || (ch >= 0x0671 && ch <= 0x06D3) ||
         (ch >= 0xFB50 && ch <= 0xFDFF) || (ch >= 0xFE70 && ch <= 0xFEFC);
}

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

struct LetterCounts {
  std::size_t arabic = 0;
  std::size_t ascii = 0;

  void add(char32_t ch) {
    ascii += is_ascii_letter(ch) ? 1 : 0;
    arabic += is_counted_arabic_letter(ch) ? 1 : 0;
  }
  void add(const LetterCounts& other) {
    ascii += other.ascii;
    arabic += other.arabic;
  }
};

LetterCounts count_letters(std::string_view text) {
  LetterCounts counts;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    counts.add(d.cp);
    i += d.len;
  }
  return counts;
}

// Results are written a block at a time into a buffer on the stack and appended, so no output
// is zero-filled first, and the capacity follows the growth measured on the first block rather
// than the worst case. (glibc maps a buffer of twice a large input afresh on every call, and
// the kernel faults it in page by page.)
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kMaxGrowth = 4;  // output bytes per input byte, at most
constexpr std::size_t kOverrun = 4;    // a step finishes the character that crosses its end

// How far a step got: the next input byte, and the end of what it wrote.
struct Progress {
  std::size_t in;
  char* out;
};

// `step(i, end, out)` converts from text[i] until it reaches end, writing at out. Steps keep
// their position and counts in locals: a store through `char*` could alias anything in memory.
template <typename Step>
std::string convert_by_block(std::string_view text, Step step) {
  std::string result;
  std::array<char, (kBlock + kOverrun) * kMaxGrowth> buffer;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t begin = i;
    const Progress p = step(i, std::min(text.size(), i + kBlock), buffer.data());
    const auto written = static_cast<std::size_t>(p.out - buffer.data());
    i = p.in;
    if (begin == 0 && i < text.size()) {
      const double growth = static_cast<double>(written) / static_cast<double>(i);
      result.reserve(static_cast<std::size_t>(static_cast<double>(text.size()) * growth * 1.0625) +
                     buffer.size());
    }
    result.append(buffer.data(), written);
  }
  return result;
}

// The letters that start in s[begin, end) of a text of n bytes. A counted letter below U+0800 is
// a lead byte D8..DB and a continuation byte, and neither is ever part of an earlier sequence, so
// testing every pair of bytes finds exactly the letters a decoder would.
LetterCounts count_letters_from(const char* s, std::size_t n, std::size_t begin, std::size_t end) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  const std::size_t paired_end = std::min(end, n - 1);  // every position here has a next byte
  std::size_t ascii = 0, arabic = 0;
  const auto is_three_byte_letter = [&](std::size_t k) {
    return is_counted_arabic_letter(utf8::decode({s, n}, k).cp);
  };
  std::size_t i = begin;
#if defined(__SSE2__)
  // Sixteen positions at a time; the byte counters are summed before they can wrap.
  const auto lanes = [](std::uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); };
  const auto at_most = [](__m128i v, __m128i limit) {  // unsigned v <= limit, per byte
    return _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
  };
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= paired_end) {
    __m128i ascii_acc = zero, arabic_acc = zero;
    for (int round = 0; round < 255 && i + 16 <= paired_end; ++round, i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i + 1));
      const __m128i folded = _mm_sub_epi8(_mm_or_si128(b, lanes(0x20)), lanes('a'));
      ascii_acc = _mm_sub_epi8(ascii_acc, at_most(folded, lanes(25)));
      // next is a continuation byte: 0x80 + low, low in 0..0x3F.
      const __m128i low = _mm_sub_epi8(next, lanes(0x80));
      const __m128i cont = at_most(low, lanes(0x3F));
      const auto lead = [&](std::uint8_t v) { return _mm_cmpeq_epi8(b, lanes(v)); };
      // D8: U+0621..U+063F; D9: U+0640..U+064A and U+0671..U+067F; DA: U+0680..U+06BF;
      // DB: U+06C0..U+06D3.
      const __m128i d8 = _mm_andnot_si128(at_most(low, lanes(0x20)), lead(0xD8));
      const __m128i d9 = _mm_or_si128(_mm_and_si128(lead(0xD9), at_most(low, lanes(0x0A))),
                                      _mm_andnot_si128(at_most(low, lanes(0x30)), lead(0xD9)));
      const __m128i da = lead(0xDA);
      const __m128i db = _mm_and_si128(lead(0xDB), at_most(low, lanes(0x13)));
      const __m128i letter =
          _mm_and_si128(cont, _mm_or_si128(_mm_or_si128(d8, d9), _mm_or_si128(da, db)));
      arabic_acc = _mm_sub_epi8(arabic_acc, letter);
      // The presentation forms, the only counted letters of three bytes, all start with EF.
      for (auto m = static_cast<unsigned>(_mm_movemask_epi8(lead(0xEF))); m != 0; m &= m - 1) {
        arabic += is_three_byte_letter(i + static_cast<std::size_t>(std::countr_zero(m))) ? 1 : 0;
      }
    }
    const auto sum = [&](__m128i acc) {
      const __m128i halves = _mm_sad_epu8(acc, zero);
      return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
    };
    ascii += sum(ascii_acc);
    arabic += sum(arabic_acc);
  }
#endif
  for (; i < paired_end; ++i) {
    const unsigned b = u[i], next = u[i + 1];
    const unsigned cp = ((b & 0x1F) << 6) | (next & 0x3F);
    ascii += is_ascii_letter(b) ? 1 : 0;
    arabic += (b & 0xFC) == 0xD8 && (next & 0xC0) == 0x80 && is_counted_arabic_letter(cp) ? 1 : 0;
    arabic += b == 0xEF && is_three_byte_letter(i) ? 1 : 0;
  }
  if (paired_end < end) ascii += is_ascii_letter(u[paired_end]) ? 1 : 0;
  return LetterCounts{arabic, ascii};
}

// With `kCount`, the letters are counted into `counts` on the way.
template <bool kCount>
std::string to_arabic(std::string_view text, LetterCounts* counts) {
  const DirectTables& t = direct_tables();
  const char* const s = text.data();
  const std::size_t n = text.size();
  return convert_by_block(text, [s, n, &t, counts](std::size_t i, std::size_t end, char* o) {
    if constexpr (kCount) counts->add(count_letters_from(s, n, i, end));
    for (; i < end; ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      // Every key is ASCII, and in UTF-8 an ASCII byte is never part of a longer sequence, so
      // the other bytes are copied as they are.
      std::memcpy(o, t.to_arabic[b].bytes.data(), kMaxGrowth);
      o += t.to_arabic[b].len;
    }
    return Progress{i, o};
  });
}

template <bool kCount>
std::string to_english(std::string_view text, LetterCounts* counts) {
  const DirectTables& t = direct_tables();
  return convert_by_block(text, [text, &t, counts](std::size_t i, std::size_t end, char* o) {
    [[maybe_unused]] LetterCounts c;
    const char* const s = text.data();
    while (i < end) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) {
        if constexpr (kCount) c.ascii += is_ascii_letter(b) ? 1 : 0;
        *o++ = t.to_english[b];  // ASCII without an entry maps to itself
        ++i;
        continue;
      }
      const utf8::Decoded d = utf8::decode(text, i);
      if constexpr (kCount) c.add(d.cp);
      if (d.len == 2) {  // the Arabic block: no further range tests
        if (const char key = t.to_english[d.cp]; key != 0) {
          *o++ = key;
        } else {
          *o++ = s[i];
          *o++ = s[i + 1];
        }
        i += 2;
        continue;
      }
      if (const char key = english_key_of(t, d.cp); key != 0) {
        *o++ = key;
      } else {
        std::memcpy(o, s + i, d.len);
        o += d.len;
      }
      i += d.len;
    }
    if constexpr (kCount) counts->add(c);
    return Progress{i, o};
  });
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
  return to_arabic<false>(text, nullptr);
}

std::string arabic_to_english(std::string_view text) {
  return to_english<false>(text, nullptr);
}

std::optional<LayoutConversion> convert_layout(std::string_view text) {
  // The letters are counted in the pass that converts, in the direction the text's first block
  // suggests; only a text whose whole disagrees with its start is converted a second time.
  const LetterCounts start = count_letters(text.substr(0, kBlock));
  const bool start_english = start.arabic > start.ascii;
  LetterCounts counts;
  std::string converted =
      start_english ? to_english<true>(text, &counts) : to_arabic<true>(text, &counts);
  if (counts.arabic == 0 && counts.ascii == 0) return std::nullopt;
  const bool to_english_keys = counts.arabic > counts.ascii;
  if (to_english_keys != start_english) {
    converted = to_english_keys ? arabic_to_english(text) : english_to_arabic(text);
  }
  if (converted == text) return std::nullopt;
  return LayoutConversion{std::move(converted),
                          to_english_keys ? Direction::English : Direction::Arabic};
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

std::string lam_alef_forms_as_letters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    const std::string_view letters = lam_alef_letters(d.cp);
    out.append(letters.empty() ? text.substr(i, d.len) : letters);
    i += d.len;
  }
  return out;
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
    out = convert_by_block(text, [text, &changed](std::size_t i, std::size_t end, char* o) {
      const auto byte = [s = text.data()](std::size_t k) {
        return static_cast<unsigned char>(s[k]);
      };
      bool changed_here = false;
      for (; i < end; ++i) {
        const unsigned char b = byte(i);
        if ((b == 0xD9 || b == 0xDB) && i + 1 < text.size()) {
          const unsigned char c = byte(i + 1);
          char ascii = 0;
          if (b == 0xD9 && c >= 0xA0 && c <= 0xA9) ascii = static_cast<char>('0' + (c - 0xA0));
          if (b == 0xDB && c >= 0xB0 && c <= 0xB9) ascii = static_cast<char>('0' + (c - 0xB0));
          if (b == 0xD9 && c == 0xAB) ascii = '.';  // Arabic decimal separator
          if (b == 0xD9 && c == 0xAC) ascii = ',';  // Arabic thousands separator
          if (ascii != 0) {
            *o++ = ascii;
            ++i;
            changed_here = true;
            continue;
          }
        }
        *o++ = static_cast<char>(b);
      }
      changed = changed || changed_here;
      return Progress{i, o};
    });
  } else {
    out = convert_by_block(text,
                           [s = text.data(), &changed](std::size_t i, std::size_t end, char* o) {
                             bool changed_here = false;
                             for (; i < end; ++i) {
                               const char ch = s[i];
                               if (ch >= '0' && ch <= '9') {
                                 *o++ = static_cast<char>(0xD9);
                                 *o++ = static_cast<char>(0xA0 + (ch - '0'));
                                 changed_here = true;
                               } else {
                                 *o++ = ch;
                               }
                             }
                             changed = changed || changed_here;
                             return Progress{i, o};
                           });
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace qado::keymap
