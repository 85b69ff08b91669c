// Feeds arbitrary bytes to the settings reader. Whatever it reads must write back in both forms
// and read again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qado::settings;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = deserialize_settings(text);
  if (!record) return 0;
  for (const auto& form : {serialize_settings(*record), serialize_settings_pretty(*record)}) {
    const auto again = deserialize_settings(form);
    if (!again || !(*again == *record)) std::abort();
  }
  return 0;
}
