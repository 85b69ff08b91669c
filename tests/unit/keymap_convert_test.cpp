#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "keymap/convert.h"
#include "keymap/key_table.h"

namespace qado::keymap {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

std::string utf8_of(std::u32string_view chars) {
  std::string out;
  for (const char32_t c : chars) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The conversions as plain lookups in KEY_MAPS over code points: the fast tables must agree.
std::string reference_arabic_to_english(const std::u32string& chars) {
  const KeyMaps& maps = KEY_MAPS();
  std::u32string out;
  for (const char32_t c : chars) {
    auto it = maps.ar_to_en.find(c);
    out += it != maps.ar_to_en.end() ? it->second : c;
  }
  return utf8_of(out);
}

std::string reference_english_to_arabic(const std::u32string& chars) {
  const KeyMaps& maps = KEY_MAPS();
  std::string out;
  for (const char32_t c : chars) {
    auto it = maps.en_to_ar.find(c);
    out += it != maps.en_to_ar.end() ? std::string(it->second) : utf8_of({&c, 1});
  }
  return out;
}

TEST(KeyTable, RowsAndMapSizes) {
  std::set<char32_t> keys;
  std::set<std::string_view> outputs;
  int ascii = 0;
  for (const KeyRow& r : KEY_TABLE) {
    keys.insert(r.key);
    outputs.insert(r.output);
    if (r.output.size() == 1) ++ascii;
  }
  EXPECT_EQ(keys.size(), 69u);
  EXPECT_EQ(outputs.size(), 69u);
  EXPECT_EQ(ascii, 14);

  const KeyMaps& maps = KEY_MAPS();
  EXPECT_EQ(maps.en_to_ar.size(), 69u);
  // Every output, the four final lam-alef forms, the ten digits.
  EXPECT_EQ(maps.ar_to_en.size(), 83u);
}

TEST(KeyTable, MapEntries) {
  const KeyMaps& maps = KEY_MAPS();
  EXPECT_EQ(maps.en_to_ar.at(U'b'), "\uFEFB");
  EXPECT_EQ(maps.en_to_ar.at(U'T'), "\uFEF9");
  EXPECT_EQ(maps.en_to_ar.at(U'G'), "\uFEF7");
  EXPECT_EQ(maps.en_to_ar.at(U'B'), "\uFEF5");

  const std::vector<std::pair<char32_t, char32_t>> back{
      {U'\uFEFB', U'b'}, {U'\uFEFC', U'b'}, {U'\u0663', U'3'}, {U'\u0651', U'~'},
      {U'\u060C', U'K'}, {U'.', U'>'},      {U'<', U'{'},      {U'{', U'V'},
      {U'\'', U'M'},     {U'`', U'U'},      {U')', U'('},      {U'\u2026', U'|'},
  };
  for (const auto& [from, key] : back) {
    EXPECT_EQ(maps.ar_to_en.at(from), key) << static_cast<unsigned>(from);
  }
  for (const char32_t absent : {U'\u06F3', U'a', U'Z', U'0', U'9', U'\u2018', U'\u2019'}) {
    EXPECT_FALSE(maps.ar_to_en.contains(absent)) << static_cast<unsigned>(absent);
  }
  for (const char32_t absent : {U'1', U' ', U'-', U':', U'"'}) {
    EXPECT_FALSE(maps.en_to_ar.contains(absent)) << static_cast<unsigned>(absent);
  }
}

TEST(KeyTable, EveryKeyRoundTrips) {
  for (const KeyRow& row : KEY_TABLE) {
    const std::string key = utf8_of({&row.key, 1});
    EXPECT_EQ(english_to_arabic(key), row.output);
    EXPECT_EQ(arabic_to_english(row.output), key);
  }
}

// What each key of the main block types on the desktop's `ara` layout, row by row, without Shift
// and with it, as /usr/share/X11/xkb/symbols/ara gives it: the US keys, then the Arabic text.
struct LayoutRow {
  std::u32string us, ara;
};
const LayoutRow ARA_LAYOUT[] = {
    {U"`1234567890-=",
     U"\u0630"
     "1234567890-="},
    {U"~!@#$%^&*()_+", U"\u0651!@#$%^&*)(_+"},
    {U"qwertyuiop[]", U"\u0636\u0635\u062B\u0642\u0641\u063A\u0639\u0647\u062E\u062D\u062C\u062F"},
    {U"QWERTYUIOP{}", U"\u064E\u064B\u064F\u064C\uFEF9\u0625`\u00F7\u00D7\u061B<>"},
    {U"asdfghjkl;'\\", U"\u0634\u0633\u064A\u0628\u0644\u0627\u062A\u0646\u0645\u0643\u0637\\"},
    {U"ASDFGHJKL:\"|", U"\u0650\u064D][\uFEF7\u0623\u0640\u060C/:\"\u2026"},
    {U"zxcvbnm,./", U"\u0626\u0621\u0624\u0631\uFEFB\u0649\u0629\u0648\u0632\u0638"},
    {U"ZXCVBNM<>?", U"~\u0652}{\uFEF5\u0622',.\u061F"},
};

// Typing on the Arabic layout and converting gives back the keys that typed the text, key by key
// and in a run; converting keys to Arabic gives what they type there. Lam followed by an alef is
// typed with the lam key and an alef key, and reads back as those two keys.
TEST(KeyTable, ConversionIsTheInverseOfTypingOnTheAraLayout) {
  for (const LayoutRow& row : ARA_LAYOUT) {
    ASSERT_EQ(row.us.size(), row.ara.size());
    for (std::size_t i = 0; i < row.us.size(); ++i) {
      const std::string key = utf8_of(row.us.substr(i, 1));
      const std::string typed = utf8_of(row.ara.substr(i, 1));
      EXPECT_EQ(arabic_to_english(typed), key) << key;
      EXPECT_EQ(english_to_arabic(key), typed) << key;
    }
    EXPECT_EQ(arabic_to_english(utf8_of(row.ara)), utf8_of(row.us));
    EXPECT_EQ(english_to_arabic(utf8_of(row.us)), utf8_of(row.ara));
  }
  const std::vector<Case> pairs{
      {"gh", "\u0644\u0627"},  // lam, alef
      {"gH", "\u0644\u0623"},  // lam, alef with hamza above
      {"gY", "\u0644\u0625"},  // lam, alef with hamza below
      {"gN", "\u0644\u0622"},  // lam, alef with madda above
  };
  for (const Case& pair : pairs) {
    EXPECT_EQ(english_to_arabic(pair.input), pair.expected) << pair.input;
    EXPECT_EQ(arabic_to_english(pair.expected), pair.input) << pair.input;
  }
  for (const std::string keys : {"hgsghl", "hgsbl", "right now", "light through (ghost)", "bTGB"}) {
    EXPECT_EQ(arabic_to_english(english_to_arabic(keys)), keys);
  }
}

TEST(Convert, EnglishToArabic) {
  const std::vector<Case> cases{
      {"hgsghl ugd;l", "السلام عليكم"},
      {"b", "\uFEFB"},
      {"1 2", "1 2"},
      {"H", "\u0623"},
      {"h", "\u0627"},
      {"", ""},
      {"TGB", "\uFEF9\uFEF7\uFEF5"},  // three-byte outputs
      {"UM()|", "`')(\u2026"},
      {"é ش\n", "é ش\n"},  // characters outside the table
  };
  for (const Case& c : cases) EXPECT_EQ(english_to_arabic(c.input), c.expected) << c.input;

  // Outputs longer than twice the input must not be cut short.
  const std::string many(5000, 'b');
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "\uFEFB";
  EXPECT_EQ(english_to_arabic(many), expected);
}

TEST(Convert, ArabicToEnglish) {
  const std::vector<Case> cases{
      {"\u0644\u0627", "gh"},
      {"\u0644\u0622", "gN"},
      {"\u0644\u0625\u0644\u0623", "gYgH"},
      {"\uFEFB", "b"},
      {"\uFEF5\uFEF6\uFEF7\uFEF8\uFEF9\uFEFA\uFEFC", "BBGGTTb"},
      {"\u0644\u0628", "gf"},
      {"\u0644", "g"},
      {"\u0644 \u0627", "g h"},
      {"\u0661\u0662\u0663", "123"},
      {"\u06F3", "\u06F3"},
      {".", ">"},
      {"x", "x"},
      {"السلام عليكم", "hgsghl ugd;l"},  // lam and alef are two keys
      {"\u0633\uFEFB\u0645", "sbl"},
      {"`\u00F7\u00D7\u061B\u061F", "UIOP?"},
      {"\u2018\u2019", "\u2018\u2019"},
  };
  for (const Case& c : cases) EXPECT_EQ(arabic_to_english(c.input), c.expected) << c.input;
}

TEST(Convert, MalformedBytesPassThrough) {
  const std::vector<Case> to_english{
      {"\xff", "\xff"},
      {"\xd9", "\xd9"},                         // cut-off sequence at the end
      {"\u0644\xff", "g\xff"},                  // lam before a bad byte is no pair
      {"\xd9\u0627", "\xd9h"},                  // a lead byte without its continuation
      {"\xed\xa0\x80\u0627", "\xed\xa0\x80h"},  // an encoded surrogate
      {"\xc0\xaf\u0627",
       "\xc0\xaf"
       "h"},  // an overlong form
  };
  for (const Case& c : to_english) EXPECT_EQ(arabic_to_english(c.input), c.expected);
  EXPECT_EQ(english_to_arabic("h\xff"
                              "h\xd9"),
            "\u0627\xff\u0627\xd9");
  EXPECT_EQ(convert_layout("\xff\xfe"), std::nullopt);
  EXPECT_EQ(convert_digits("1\xff\xd9"), "\u0661\xff\xd9");
}

// Every character alone, and lam followed by every character, against plain map lookups.
TEST(Convert, DirectTablesAgreeWithMaps) {
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u32string one{c};
    const std::string text = utf8_of(one);
    ASSERT_EQ(arabic_to_english(text), reference_arabic_to_english(one))
        << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(english_to_arabic(text), reference_english_to_arabic(one))
        << std::hex << static_cast<unsigned>(c);
    if (c < 0x10000) {
      const std::u32string pair{U'\u0644', c};
      ASSERT_EQ(arabic_to_english(utf8_of(pair)), reference_arabic_to_english(pair))
          << std::hex << static_cast<unsigned>(c);
    }
  }
  std::mt19937 rng(7);
  std::vector<char32_t> alphabet{U' ',      U'1',      U'\u0660', U'\u06F5',
                                 U'\u0640', U'\uFEFB', U'\u2019', U'\u0644'};
  for (const KeyRow& row : KEY_TABLE) alphabet.push_back(row.key);
  for (const auto& [ch, key] : KEY_MAPS().ar_to_en) alphabet.push_back(ch);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 2000; ++round) {
    std::u32string chars;
    for (int i = 0; i < 40; ++i) chars += alphabet[pick(rng)];
    const std::string text = utf8_of(chars);
    ASSERT_EQ(arabic_to_english(text), reference_arabic_to_english(chars));
    ASSERT_EQ(english_to_arabic(text), reference_english_to_arabic(chars));
  }
}

// Texts of several thousand characters: conversions work through the text in pieces, and the
// layout direction is decided by every letter, not only those near the start.
TEST(Convert, LongTexts) {
  std::mt19937 rng(11);
  std::vector<char32_t> alphabet{U' ',      U'1',      U'\u0660', U'\u0640', U'\uFEFB',
                                 U'\uFB50', U'\uFDFF', U'\uFE70', U'\uFEFC', U'\uFEFD',
                                 U'\u0620', U'\u064B', U'\u0670', U'\u06D4', U'\u00E9'};
  for (const KeyRow& row : KEY_TABLE) alphabet.push_back(row.key);
  for (const auto& [ch, key] : KEY_MAPS().ar_to_en) alphabet.push_back(ch);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  const auto counted_arabic = [](char32_t c) {
    return (c >= 0x0621 && c <= 0x064A) || (c >= 0x0671 && c <= 0x06D3) ||
           (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
  };
  const auto ascii_letter = [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  };
  for (int round = 0; round < 20; ++round) {
    std::u32string chars;
    for (int i = 0; i < 9000 + round * 37; ++i) chars += alphabet[pick(rng)];
    // Half the rounds start with a run of the other side's letters, so the start misleads.
    if (round % 2 == 1) chars.insert(0, std::u32string(1500, round % 4 == 1 ? U'a' : U'\u0634'));
    const std::string text = utf8_of(chars);
    ASSERT_EQ(arabic_to_english(text), reference_arabic_to_english(chars)) << round;
    ASSERT_EQ(english_to_arabic(text), reference_english_to_arabic(chars)) << round;
    const auto arabic = std::count_if(chars.begin(), chars.end(), counted_arabic);
    const auto ascii = std::count_if(chars.begin(), chars.end(), ascii_letter);
    const std::optional<LayoutConversion> layout = convert_layout(text);
    ASSERT_TRUE(layout.has_value()) << round;
    if (arabic > ascii) {
      EXPECT_EQ(*layout,
                (LayoutConversion{reference_arabic_to_english(chars), Direction::English}));
    } else {
      EXPECT_EQ(*layout, (LayoutConversion{reference_english_to_arabic(chars), Direction::Arabic}));
    }
  }
  // Near ties decide on every single letter, wherever it lies: the tie goes to Arabic, one more
  // Arabic letter of any kind (two or three bytes, at the very end) to English.
  const std::vector<char32_t> mixed{U'a', U'Z', U'\u0634', U'\uFEFB',
                                    U' ', U'1', U'\u00E9', U'\u064E'};
  std::uniform_int_distribution<std::size_t> pick_mixed(0, mixed.size() - 1);
  for (const char32_t last : {U'\u0634', U'\uFEFB', U'\u06D3', U'\uFB50'}) {
    for (int round = 0; round < 4; ++round) {
      std::u32string chars;
      for (int i = 0; i < 5000 + round * 1013; ++i) chars += mixed[pick_mixed(rng)];
      const auto arabic = std::count_if(chars.begin(), chars.end(), counted_arabic);
      const auto ascii = std::count_if(chars.begin(), chars.end(), ascii_letter);
      chars += std::u32string(static_cast<std::size_t>(std::abs(arabic - ascii)),
                              arabic > ascii ? U'q' : U'\u0633');
      ASSERT_EQ(convert_layout(utf8_of(chars))->direction, Direction::Arabic) << round;
      chars += last;
      ASSERT_EQ(convert_layout(utf8_of(chars))->direction, Direction::English) << round;
    }
  }
  std::string digits(20000, '7');
  digits += "\u0661";
  EXPECT_EQ(convert_digits(digits), std::string(20001, '7').replace(20000, 1, "1"));
}

TEST(Convert, Layout) {
  struct LayoutCase {
    std::string input;
    std::optional<LayoutConversion> expected;
  };
  const std::vector<LayoutCase> cases{
      {"", std::nullopt},
      {"12, 3.4 !? -", std::nullopt},
      {"hello", LayoutConversion{"\u0627\u062B\u0645\u0645\u062E", Direction::Arabic}},
      {"ab \u0634\u0633", LayoutConversion{"\u0634\uFEFB \u0634\u0633", Direction::Arabic}},  // tie
      {"a \u0634\u0633", LayoutConversion{"a as", Direction::English}},
      {"\u067E", std::nullopt},        // counted as a letter, known to no map
      {"\u064E\u064E", std::nullopt},  // harakat count for neither side
      {"\u0644\u0627", LayoutConversion{"gh", Direction::English}},
      {"\uFEFB", LayoutConversion{"b", Direction::English}},
      {"\u0642\u0647\u0644\u0627\u0641 \u0649\u062E\u0635",
       LayoutConversion{"right now", Direction::English}},
  };
  for (const LayoutCase& c : cases) EXPECT_EQ(convert_layout(c.input), c.expected) << c.input;
}

TEST(Convert, KeyChar) {
  EXPECT_EQ(convert_key_char(U'h', true), "\u0627");
  EXPECT_EQ(convert_key_char(U'h', false), "h");
  EXPECT_EQ(convert_key_char(U'1', true), "1");
  EXPECT_EQ(convert_key_char(U'b', true), "\uFEFB");
  EXPECT_EQ(convert_key_char(U'\u00E9', false), "\u00E9");
  EXPECT_EQ(convert_key_char(static_cast<char32_t>(0xD800), false), "\uFFFD");
}

TEST(Convert, LamAlefFormsAsLetters) {
  EXPECT_EQ(
      lam_alef_forms_as_letters("\u0633\uFEFB\u0645 \uFEF5\uFEF6\uFEF7\uFEF8\uFEF9\uFEFA\uFEFC"),
      "\u0633\u0644\u0627\u0645 \u0644\u0622\u0644\u0622\u0644\u0623\u0644\u0623"
      "\u0644\u0625\u0644\u0625\u0644\u0627");
  EXPECT_EQ(lam_alef_forms_as_letters("ab \uFEFD\xff"), "ab \uFEFD\xff");
}

TEST(Convert, Digits) {
  struct DigitCase {
    std::string input;
    std::optional<std::string> expected;
  };
  const std::vector<DigitCase> cases{
      {"2024", "\u0662\u0660\u0662\u0664"},
      {"1.5", "\u0661.\u0665"},
      {"1,000", "\u0661,\u0660\u0660\u0660"},
      {"\u0661\u066B\u0665", "1.5"},
      {"\u0661\u066C\u0660", "1,0"},
      {"\u06F1\u06F2", "12"},
      {"\u0661\u0662 34", "12 34"},
      {"\u0669\u06F9", "99"},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"\u066B", std::nullopt},  // separators move only along with a digit
  };
  for (const DigitCase& c : cases) EXPECT_EQ(convert_digits(c.input), c.expected) << c.input;
}

TEST(Convert, DirectionTexts) {
  EXPECT_EQ(direction_log_text(Direction::Arabic), "Arabic");
  EXPECT_EQ(direction_log_text(Direction::English), "English");
  EXPECT_EQ(direction_log_text(std::optional<Direction>{}), "None");
  EXPECT_EQ(direction_log_text(std::optional{Direction::English}), "Some(English)");
  EXPECT_EQ(direction_page_text(Direction::Arabic), "arabic");
  EXPECT_EQ(direction_page_text(Direction::English), "english");
}

TEST(Convert, ConcurrentFirstUse) {
  std::vector<std::string> results(8);
  {
    std::vector<std::jthread> threads;
    for (std::string& r : results) {
      threads.emplace_back([&r] { r = arabic_to_english(english_to_arabic("hgsghl ugd;l")); });
    }
  }
  for (const std::string& r : results) EXPECT_EQ(r, "hgsghl ugd;l");
}

}  // namespace
}  // namespace qado::keymap
