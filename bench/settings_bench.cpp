// Cost of the settings file forms and of one save, on a record with a full `days` window and a few
// dozen list entries (a heavily used installation).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "settings/settings_file.h"

namespace {

using namespace qado::settings;

// Forty list entries of each kind (app layouts alternate, odd i "ar" and even i "en") and sixty
// day counts, so every map and list in the record is well filled.
Settings busy_record() {
  Settings r;
  for (int i = 0; i < 40; ++i) {
    r.excluded_apps.push_back("application-" + std::to_string(i));
    r.ignored_words.push_back("كلمة" + std::to_string(i));
    r.app_layouts["app-" + std::to_string(i)] = i % 2 ? "ar" : "en";
  }
  for (int d = 0; d < 60; ++d) {
    // Month is 10 + d/28 and day 10 + d%28, giving 60 distinct keys; d = 30 gives "2024-11-12"
    // with count 30.
    r.days["2024-" + std::to_string(10 + d / 28) + "-" + std::to_string(10 + d % 28)] = d;
  }
  r.total = 123'456;
  return r;
}

void BM_SerializePretty(benchmark::State& state) {
  const Settings r = busy_record();
  for (auto _ : state) benchmark::DoNotOptimize(serialize_settings_pretty(r));
}
BENCHMARK(BM_SerializePretty);

void BM_SerializeCompact(benchmark::State& state) {
  const Settings r = busy_record();
  for (auto _ : state) benchmark::DoNotOptimize(serialize_settings(r));
}
BENCHMARK(BM_SerializeCompact);

void BM_Deserialize(benchmark::State& state) {
  // The pretty form is parsed, so the reported bytes a second are measured on its larger text.
  const std::string text = serialize_settings_pretty(busy_record());
  for (auto _ : state) benchmark::DoNotOptimize(deserialize_settings(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Deserialize);

void BM_SaveSettings(benchmark::State& state) {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the path is kept in a writable
  // string.
  std::string folder = (std::filesystem::temp_directory_path() / "qado-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const auto path = std::filesystem::path(folder) / "settings.json";
  const Settings r = busy_record();
  // A failed save is only timed, not reported; every iteration writes the same file.
  for (auto _ : state) benchmark::DoNotOptimize(save_settings(path, r).ok());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveSettings);

}  // namespace
