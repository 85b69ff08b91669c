#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keymap/word_lists.h"
#include "keymap/words.h"

namespace qado::keymap {
namespace {

std::size_t count_entries(std::string_view list) {
  std::istringstream in{std::string(list)};
  std::size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

TEST(CommonWords, ListSizes) {
  EXPECT_EQ(count_entries(ENGLISH_WORD_LIST), 399u);
  EXPECT_EQ(count_entries(ARABIC_WORD_LIST), 332u);
  const CommonWords& words = COMMON_WORDS();
  EXPECT_EQ(words.english_words.size(), 399u);
  EXPECT_EQ(words.arabic_words.size(), 283u);
  EXPECT_TRUE(words.english_words.contains("a"));
  EXPECT_TRUE(words.english_words.contains("i"));
  // Stored folded: the hamza forms and the plain form are one entry.
  EXPECT_TRUE(words.arabic_words.contains("\u0627\u0646"));
  EXPECT_FALSE(words.arabic_words.contains("\u0623\u0646"));
  EXPECT_TRUE(is_common_english_word("hello"));
  EXPECT_FALSE(is_common_english_word("Hello"));
}

struct WordCase {
  std::string word;
  bool expected;
};

TEST(WordTests, English) {
  const std::vector<WordCase> cases{
      {"Hello,", true},    {"thanks!", true}, {"don't", true},      {"works", true},
      {"nicely", true},    {"'DONT'", true},  {"(Meeting)", true},  {"boxes", false},
      {"a", false},        {"I", false},      {"abc1", false},      {"hgsghl", false},
      {"", false},         {"!!", false},     {"well-done", false}, {"caf\u00E9", false},
      {"new york", false}, {"ss", false},     {"uses", true},       {"helped", true},
  };
  for (const WordCase& c : cases) EXPECT_EQ(is_english_word(c.word), c.expected) << c.word;
}

TEST(WordTests, Arabic) {
  const std::vector<WordCase> cases{
      {"السلام", true},
      {"شكراً", true},     // final fathatan trimmed
      {"كيفك؟", true},    // question mark trimmed
      {"الكتاب", true},   // definite article
      {"والكتاب", true},  // article after a conjunction
      {"للبيت", true},    // lil + listed stem
      {"شغلها", true},    // listed stem + ha
      {"كتابها", false},
      {"لل", false},
      {"ب", false},
      {"hello", false},
      {"مرة", true},  // teh marbuta folds to heh
      {"أهلا", true},
      {"ش\u0640كرا", true},  // inner tatweel folded away
      {"شكر ا", false},      // inner blank
      {"شكرa", false},
      {"\u0661\u0662", false},
      {"\u067Eش", false},   // trimmed to one letter
      {"ش\u067Eش", false},  // letter beyond the Arabic range inside
      {"", false},
      // The lam-alef keys type one ligature, which stands for its two letters.
      {"\uFEFB", true},                          // la
      {"\u0627\u0644\u0633\uFEFB\u0645", true},  // as-salam with the ligature
      {"\u062E\uFEFB\u0635!", true},             // khalas, the mark trimmed
      {"\uFEF7\u0646", true},                    // li'anna, listed with hamza
      {"\u0627\u0644\u0622\u0646", true},        // al-aan: listed
      {"\u0627\uFEF5\u0646", true},              // the same typed with the ligature
  };
  for (const WordCase& c : cases) EXPECT_EQ(is_arabic_word(c.word), c.expected) << c.word;
}

TEST(Normalize, Words) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  Hello!! ", "hello"},
      {"إلى", "الي"},
      {"مرحبا...", "مرحبا"},
      {"!!!", ""},
      {"", ""},
      {"\u00C9COLE", "\u00E9cole"},                              // beyond ASCII
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma in context
      {"\u0130", "i\u0307"},                                     // full mapping, root locale
      {"(\u0663)", "\u0663"},                                    // Arabic-Indic digit kept
      {"\u00BD!", "\u00BD"},                                     // other number kept
      {"a-b", "a-b"},                                            // inner characters stay
      {"ab\xff"
       "cd",
       "ab\uFFFD"
       "cd"},  // malformed bytes replaced
      {"\xff", ""},
      {"\uFEFB", "\u0644\u0627"},  // a ligature is its letters
      {"\u0627\u0644\u0633\uFEFB\u0645", "\u0627\u0644\u0633\u0644\u0627\u0645"},
      {"(\uFEF7)", "\u0644\u0627"},  // folded like the letters
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_word(input), expected) << input;

  const std::vector<std::string> list{"Hello", "?", "شكراً"};
  EXPECT_EQ(normalize_words(list), (std::vector<std::string>{"hello", "شكرا"}));
}

TEST(Normalize, FoldAppends) {
  std::string out = "x";
  fold_arabic_letters("مدرسةً", out);
  EXPECT_EQ(out, "xمدرسه");
  out.clear();
  fold_arabic_letters("\u0622\u0623\u0625\u0629\u0649\u0640\u064B\u0652\u0624\u0626", out);
  EXPECT_EQ(out, "\u0627\u0627\u0627\u0647\u064A\u0624\u0626");
  out.clear();
  fold_arabic_letters("\uFEF5\uFEF6\uFEF7\uFEF8\uFEF9\uFEFA\uFEFB\uFEFC", out);
  EXPECT_EQ(out,
            "\u0644\u0627\u0644\u0627\u0644\u0627\u0644\u0627\u0644\u0627\u0644\u0627\u0644\u0627"
            "\u0644\u0627");
}

TEST(WordTests, ConcurrentFirstUse) {
  std::vector<int> results(8);
  {
    std::vector<std::jthread> threads;
    for (int& r : results) {
      threads.emplace_back([&r] { r = is_english_word("thanks") + is_arabic_word("شكرا"); });
    }
  }
  for (const int r : results) EXPECT_EQ(r, 2);
}

}  // namespace
}  // namespace qado::keymap
