// Throughput of the conversions on 1, 16 and 64 MiB of mixed text, beside a plain copy of the
// same bytes, and the cost of one word test. The large sizes show what the allocator and the page
// faults of a fresh output buffer cost: their figures should stay close to the 1 MiB one. A result
// above glibc's largest mmap threshold (32 MiB) is fresh memory on every call, which the kernel
// zeroes and faults in page by page; at 64 MiB that cost is about that of the conversion itself.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "keymap/convert.h"
#include "keymap/words.h"

namespace {

using namespace qado::keymap;

// English keys typed on the wrong layout, Arabic typed on the wrong layout, digits of both
// kinds, punctuation and line breaks.
const std::string& mixed_text(std::size_t size) {
  static std::map<std::size_t, std::string> texts;
  auto [it, inserted] = texts.try_emplace(size);
  if (inserted) {
    constexpr std::string_view kParagraph =
        "hgsghl ugd;l, ;dt pg;? Meeting at 10:30 on 2024-05-01 (room 4B).\n"
        "السلام عليكم ورحمة الله، كيف حالك اليوم؟ الاجتماع الساعة ١٠:٣٠ في المكتب.\n"
        "Please send the file to the team before Friday; thanks!\n"
        "لاتنسى ارسال الملف قبل يوم الجمعة — شكراً جزيلاً ﻻ ﻷ\n"
        "العدد ٢٠٢٤ and the number 3.14 -- \"quoted\" [brackets] {braces} <tags>\n";
    std::string& s = it->second;
    s.reserve(size + kParagraph.size());
    while (s.size() < size) s += kParagraph;
  }
  return it->second;
}

const std::string& input(const benchmark::State& state) {
  return mixed_text(static_cast<std::size_t>(state.range(0)));
}

void report_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input(state).size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  constexpr std::int64_t kMiB = 1 << 20;
  b->Arg(kMiB)->Arg(16 * kMiB)->Arg(64 * kMiB);
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& in = input(state);
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report_bytes(state);
}
BENCHMARK(BM_Memcpy)->Apply(sizes);

template <typename Convert>
void run_conversion(benchmark::State& state, Convert convert) {
  const std::string& in = input(state);
  for (auto _ : state) {
    auto out = convert(in);
    benchmark::DoNotOptimize(out);
  }
  report_bytes(state);
}

void BM_EnglishToArabic(benchmark::State& state) {
  run_conversion(state, english_to_arabic);
}
BENCHMARK(BM_EnglishToArabic)->Apply(sizes);

void BM_ArabicToEnglish(benchmark::State& state) {
  run_conversion(state, arabic_to_english);
}
BENCHMARK(BM_ArabicToEnglish)->Apply(sizes);

void BM_ConvertLayout(benchmark::State& state) {
  run_conversion(state, convert_layout);
}
BENCHMARK(BM_ConvertLayout)->Apply(sizes);

void BM_ConvertDigits(benchmark::State& state) {
  run_conversion(state, convert_digits);
}
BENCHMARK(BM_ConvertDigits)->Apply(sizes);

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
