// Throughput of the conversions on 1 MiB of mixed text, beside a plain copy of the same bytes,
// and the cost of one word test.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "keymap/convert.h"
#include "keymap/words.h"

namespace {

using namespace qado::keymap;

// English keys typed on the wrong layout, Arabic typed on the wrong layout, digits of both
// kinds, punctuation and line breaks.
const std::string& mixed_text() {
  static const std::string text = [] {
    constexpr std::string_view kParagraph =
        "hgsghl ugd;l, ;dt pg;? Meeting at 10:30 on 2024-05-01 (room 4B).\n"
        "السلام عليكم ورحمة الله، كيف حالك اليوم؟ الاجتماع الساعة ١٠:٣٠ في المكتب.\n"
        "Please send the file to the team before Friday; thanks!\n"
        "لاتنسى ارسال الملف قبل يوم الجمعة — شكراً جزيلاً ﻻ ﻷ\n"
        "العدد ٢٠٢٤ and the number 3.14 -- \"quoted\" [brackets] {braces} <tags>\n";
    std::string s;
    while (s.size() < (1u << 20)) s += kParagraph;
    return s;
  }();
  return text;
}

void report_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(mixed_text().size()));
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& in = mixed_text();
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report_bytes(state);
}
BENCHMARK(BM_Memcpy);

template <typename Convert>
void run_conversion(benchmark::State& state, Convert convert) {
  const std::string& in = mixed_text();
  for (auto _ : state) {
    auto out = convert(in);
    benchmark::DoNotOptimize(out);
  }
  report_bytes(state);
}

void BM_EnglishToArabic(benchmark::State& state) {
  run_conversion(state, english_to_arabic);
}
BENCHMARK(BM_EnglishToArabic);

void BM_ArabicToEnglish(benchmark::State& state) {
  run_conversion(state, arabic_to_english);
}
BENCHMARK(BM_ArabicToEnglish);

void BM_ConvertLayout(benchmark::State& state) {
  run_conversion(state, convert_layout);
}
BENCHMARK(BM_ConvertLayout);

void BM_ConvertDigits(benchmark::State& state) {
  run_conversion(state, convert_digits);
}
BENCHMARK(BM_ConvertDigits);

// Listed words, words with suffixes, prefixes or the article, and words of neither list.
constexpr std::array<std::string_view, 16> kWords{
    "Hello,", "thanks!", "don't",  "nicely", "boxes", "hgsghl", "meeting", "abc1",
    "السلام", "شكراً",    "الكتاب", "للبيت",  "شغلها", "كتابها", "مرحبا",   "ugd;l",
};

template <typename Test>
void run_word_test(benchmark::State& state, Test test) {
  for (auto _ : state) {
    for (const std::string_view w : kWords) benchmark::DoNotOptimize(test(w));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWords.size());
}

void BM_IsEnglishWord(benchmark::State& state) {
  run_word_test(state, is_english_word);
}
BENCHMARK(BM_IsEnglishWord);

void BM_IsArabicWord(benchmark::State& state) {
  run_word_test(state, is_arabic_word);
}
BENCHMARK(BM_IsArabicWord);

void BM_NormalizeWord(benchmark::State& state) {
  run_word_test(state, normalize_word);
}
BENCHMARK(BM_NormalizeWord);

}  // namespace
