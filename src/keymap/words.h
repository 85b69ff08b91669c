// The English and Arabic common-word lists, the word tests over them, and the normal form in
// which ignored words are stored and compared.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qado::keymap {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

using WordSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

struct CommonWords {
  WordSet english_words;
  WordSet arabic_words;  // folded with fold_arabic_letters
};

inline constexpr std::array<std::string_view, 7> ENGLISH_SUFFIXES{"s",   "es", "ed", "d",
                                                                  "ing", "ly", "er"};

// Longest first, so that the definite article is seen before its shorter prefixes.
inline constexpr std::array<std::string_view, 11> ARABIC_PREFIXES{
    "\u0648\u0627\u0644",  // wal
    "\u0628\u0627\u0644",  // bal
    "\u0641\u0627\u0644",  // fal
    "\u0643\u0627\u0644",  // kal
    "\u0644\u0644",        // lil
    "\u0627\u0644",        // al
    "\u0648",              // wa
    "\u0641",              // fa
    "\u0628",              // bi
    "\u0644",              // li
    "",
};

inline constexpr std::array<std::string_view, 11> ARABIC_SUFFIXES{
    "",
    "\u0647\u0627",  // ha
    "\u0647\u0645",  // hum
    "\u0643\u0645",  // kum
    "\u0646\u0627",  // na
    "\u064A\u0646",  // een
    "\u0648\u0646",  // oon
    "\u0627\u062A",  // aat
    "\u0647",        // hu
    "\u0643",        // ka
    "\u064A",        // ee
};

CommonWords build_common_words();

// The process-wide sets, built once on first use and only read afterwards.
const CommonWords& COMMON_WORDS();

// Exact, case-sensitive membership in the English list.
bool is_common_english_word(std::string_view text);

// Whether the text, stripped of surrounding punctuation and apostrophes, is a listed English word
// or one with a common suffix.
bool is_english_word(std::string_view text);

// Whether the text, stripped of surrounding non-letters (a lam-alef ligature counts as its two
// letters) and folded, is a listed Arabic word, one with a common prefix and suffix, or a word
// after the definite article.
bool is_arabic_word(std::string_view text);

// Appends the folded form of the text: a lam-alef ligature becomes lam and alef, hamza forms of
// alef become alef, teh marbuta heh, alef maksura yeh; tatweel and harakat are left out.
void fold_arabic_letters(std::string_view text, std::string& output);

// Trimmed of non-alphanumeric characters at both ends, lower-cased, folded; may be empty.
// Malformed UTF-8 comes out as U+FFFD, so the result is always well-formed.
std::string normalize_word(std::string_view text);

// normalize_word of each, in order, without the empty results.
std::vector<std::string> normalize_words(std::span<const std::string> words);

}  // namespace qado::keymap
