#include "settings/settings.h"

#include "settings/settings_file.h"

namespace qado::settings {

Settings default_settings() {
  return Settings{};
}

Settings clone_settings(const Settings& record) {
  return record;
}

std::int64_t unix_secs(std::chrono::system_clock::time_point at) {
  return std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
}

std::int64_t now_secs() {
  return unix_secs(std::chrono::system_clock::now());
}

Settings current_settings(const Store& store) {
  std::lock_guard lock(store.mutex);
  return clone_settings(store.record);
}

Settings update_settings(Store& store, const std::function<void(Settings&)>& change) {
  std::lock_guard lock(store.mutex);
  change(store.record);
  // A failed save keeps the change in memory; the next successful save writes it.
  (void)save_settings(store.path, store.record);
  return clone_settings(store.record);
}

void count_fix(Settings& record, std::optional<keymap::Direction> direction, std::string_view day) {
  const bool to_arabic = direction == keymap::Direction::Arabic;
  const bool to_english = direction == keymap::Direction::English;
  ++record.total;
  if (to_arabic) ++record.total_ar;
  if (to_english) ++record.total_en;
  record.last_fix = now_secs();
  ++record.days[std::string(day)];
  // Keys have the fixed form "%Y-%m-%d", so the smallest key is the oldest day. When the clock
  // was set back the new day is itself the smallest and leaves again at once.
  while (record.days.size() > DAYS_KEPT) record.days.erase(record.days.begin());
}

}  // namespace qado::settings
