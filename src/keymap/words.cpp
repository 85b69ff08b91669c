/*
 * Decides whether a token is a common English or Arabic word, and normalizes words for comparison.
 * The stored lists are split at Unicode white space into sets that COMMON_WORDS builds once, on
 * first use. Arabic entries and the Arabic input being tested both pass through
 * fold_arabic_letters, so spellings that differ only in hamza forms, teh marbuta, alef maksura,
 * tatweel or harakat compare equal.
 */
#include "keymap/words.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/utf8.h"
#include "keymap/key_table.h"
#include "keymap/word_lists.h"

namespace qado::keymap {
namespace utf8 = base::utf8;
namespace {

template <typename Insert>
void split_at_white_space(std::string_view list, Insert insert) {
  // start is where the current run began. A malformed byte decodes as kInvalid and stays part of a
  // word. The check after the loop passes on a final run that has no white space after it.
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < list.size()) {
    const utf8::Decoded d = utf8::decode(list, i);
    if (d.cp != utf8::kInvalid && u_isUWhiteSpace(static_cast<UChar32>(d.cp))) {
      if (i > start) insert(list.substr(start, i - start));
      start = i + d.len;
    }
    i += d.len;
  }
  if (i > start) insert(list.substr(start, i - start));
}

// U+0621 to U+064A, a range that also takes in tatweel (U+0640); the harakat from U+064B on lie
// outside it.
constexpr bool is_arabic_letter(char32_t ch) {
  return ch >= 0x0621 && ch <= 0x064A;
}

// A letter, or a lam-alef ligature, which stands for two.
constexpr bool is_arabic_letter_or_ligature(char32_t ch) {
  return is_arabic_letter(ch) || !lam_alef_letters(ch).empty();
}

constexpr bool is_ascii_letter(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

constexpr bool is_ascii_alnum(char ch) {
  return is_ascii_letter(ch) || (ch >= '0' && ch <= '9');
}

// ICU's Alphabetic property, or a decimal digit, letter number or other number category.
bool is_alphanumeric(UChar32 ch) {
  if (u_hasBinaryProperty(ch, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(ch);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool contains(const WordSet& set, std::string_view word) {
  return set.find(word) != set.end();
}

}  // namespace

CommonWords build_common_words() {
  CommonWords words;
  split_at_white_space(ENGLISH_WORD_LIST,
                       [&](std::string_view w) { words.english_words.emplace(w); });
  // Folding turns spelling variants into one string, so the set keeps a single copy of each.
  split_at_white_space(ARABIC_WORD_LIST, [&](std::string_view w) {
    std::string folded;
    fold_arabic_letters(w, folded);
    words.arabic_words.insert(std::move(folded));
  });
  return words;
}

const CommonWords& COMMON_WORDS() {
  static const CommonWords words = build_common_words();
  return words;
}

bool is_common_english_word(std::string_view text) {
  return contains(COMMON_WORDS().english_words, text);
}

// Trims to the span from the first to the last ASCII letter or digit, drops apostrophes and
// lowercases, so "Don't!" becomes "dont"; text with no such character gives an empty word. A
// suffix match needs a listed stem of at least two letters.
bool is_english_word(std::string_view text) {
  const auto first = std::find_if(text.begin(), text.end(), is_ascii_alnum);
  const auto last = std::find_if(text.rbegin(), text.rend(), is_ascii_alnum).base();
  std::string word;
  for (auto it = first; it < last; ++it) {
    const char ch = *it;
    if (ch == '\'') continue;
    word.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  }
  // Byte tests suffice: every byte of a non-ASCII character fails is_ascii_letter.
  if (word.size() < 2 || !std::all_of(word.begin(), word.end(), is_ascii_letter)) return false;
  const WordSet& english = COMMON_WORDS().english_words;
  if (contains(english, word)) return true;
  const std::string_view w = word;
  return std::any_of(ENGLISH_SUFFIXES.begin(), ENGLISH_SUFFIXES.end(), [&](std::string_view s) {
    return w.ends_with(s) && w.size() - s.size() >= 2 &&
           contains(english, w.substr(0, w.size() - s.size()));
  });
}

// begin and end span from the first to the last Arabic letter or ligature; begin >= end means none
// was found. Anything inside that span that does not fold to a letter, such as a space, rejects
// the text.
bool is_arabic_word(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (is_arabic_letter_or_ligature(d.cp)) {
      begin = std::min(begin, i);
      end = i + d.len;
    }
    i += d.len;
  }
  if (begin >= end) return false;
  std::string folded;
  fold_arabic_letters(text.substr(begin, end - begin), folded);
  for (std::size_t i = 0; i < folded.size();) {
    const utf8::Decoded d = utf8::decode(folded, i);
    if (!is_arabic_letter(d.cp)) return false;
    i += d.len;
  }
  // From here on every character is an Arabic letter, two bytes long.
  const auto letters = [](std::string_view s) { return s.size() / 2; };
  const std::string_view word = folded;
  // A lone ligature folds to two letters, so it passes.
  if (letters(word) < 2) return false;
  const WordSet& arabic = COMMON_WORDS().arabic_words;
  if (contains(arabic, word)) return true;
  constexpr std::string_view kArticle = "\u0627\u0644";
  for (const std::string_view prefix : ARABIC_PREFIXES) {
    if (!word.starts_with(prefix)) continue;
    const std::string_view rest = word.substr(prefix.size());
    // A prefix of two or more letters that ends in the article accepts any rest of two or more
    // letters without a lookup. Otherwise a suffix must come off and leave a listed stem.
    if (letters(prefix) >= 2 && prefix.ends_with(kArticle) && letters(rest) >= 2) return true;
    for (const std::string_view suffix : ARABIC_SUFFIXES) {
      if (!rest.ends_with(suffix)) continue;
      const std::string_view stem = rest.substr(0, rest.size() - suffix.size());
      if (letters(stem) >= 2 && contains(arabic, stem)) return true;
    }
  }
  return false;
}

// Appends to output without clearing it. Alef with madda or hamza becomes bare alef, teh marbuta
// becomes heh, alef maksura becomes yeh, and tatweel and U+064B to U+0652 are dropped. For
// example, U+FEF7 recurses into lam plus alef with hamza above and ends as lam plus alef.
void fold_arabic_letters(std::string_view text, std::string& output) {
  output.reserve(output.size() + text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (const std::string_view letters = lam_alef_letters(d.cp); !letters.empty()) {
      fold_arabic_letters(letters, output);  // a ligature is the letters it stands for
      i += d.len;
      continue;
    }
    switch (d.cp) {
      case 0x0622:
      case 0x0623:
      case 0x0625:
        utf8::append(output, 0x0627);
        break;
      case 0x0629:
        utf8::append(output, 0x0647);
        break;
      case 0x0649:
        utf8::append(output, 0x064A);
        break;
      default:
        if (d.cp == 0x0640 || (d.cp >= 0x064B && d.cp <= 0x0652)) break;
        output.append(text.substr(i, d.len));  // malformed bytes are kept as they are
    }
    i += d.len;
  }
}

std::string normalize_word(std::string_view text) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(
      text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
  int32_t start = 0;
  int32_t end = s.length();
  // Trims non-alphanumeric characters from both ends; U16_LENGTH steps over a surrogate pair as
  // one character. Text with none left gives an empty result.
  while (start < end) {
    const UChar32 ch = s.char32At(start);
    if (is_alphanumeric(ch)) break;
    start += U16_LENGTH(ch);
  }
  while (end > start) {
    const UChar32 ch = s.char32At(end - 1);
    if (is_alphanumeric(ch)) break;
    end -= U16_LENGTH(ch);
  }
  icu::UnicodeString word(s, start, end - start);
  word.toLower(icu::Locale::getRoot());
  std::string lowered;
  word.toUTF8String(lowered);
  std::string folded;
  fold_arabic_letters(lowered, folded);
  return folded;
}

std::vector<std::string> normalize_words(std::span<const std::string> words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const std::string& w : words) {
    std::string n = normalize_word(w);
    // Words that normalize to empty are dropped; order and duplicates are kept.
    if (!n.empty()) out.push_back(std::move(n));
  }
  return out;
}

}  // namespace qado::keymap
