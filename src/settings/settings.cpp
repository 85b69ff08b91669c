#include "settings/settings.h"

#include "settings/log.h"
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

Store::Store(std::filesystem::path file_path, Settings initial)
    : Store(file_path, std::move(initial), file_stamp(file_path)) {}

void set_reread_outlet(Store& store, RereadOutlet outlet) {
  std::lock_guard lock(store.mutex);
  store.reread_outlet = std::move(outlet);
}

namespace {

// Under the lock: reads the file again when it is not the one last read or written. True when the
// record was replaced by the file's.
bool take_changed_file(Store& store) {
  const auto now = file_stamp(store.path);
  if (now == store.seen) return false;
  // A file removed by hand is simply written again by the save.
  if (!now) {
    store.seen.reset();
    return false;
  }
  // A folder or a FIFO put at the file's name holds no settings to take; the save says why it
  // cannot replace it.
  std::error_code error;
  if (!std::filesystem::is_regular_file(store.path, error)) {
    store.seen = now;
    return false;
  }
  log_line(store.path.filename().string() + " was changed on disk, reading it again");
  LoadedSettings loaded = load_settings_file(store.path);
  store.seen = loaded.stamp;
  if (!loaded.from_file) return false;  // kept as the damaged copy and logged by the load
  store.record = std::move(loaded.record);
  return true;
}

}  // namespace

Settings current_settings(const Store& store) {
  std::lock_guard lock(store.mutex);
  return clone_settings(store.record);
}

Settings update_settings(Store& store, const std::function<void(Settings&)>& change) {
  RereadOutlet outlet;
  Settings copy;
  std::unique_lock saving(store.saving);
  {
    std::lock_guard lock(store.mutex);
    if (take_changed_file(store)) outlet = store.reread_outlet;
    change(store.record);
    copy = clone_settings(store.record);
  }
  // A failed save keeps the change in memory; the next successful save writes it. `seen` changes
  // only under `saving`, so no other change can look at the file between the write and this.
  const platform::Status saved =
      store.save ? store.save(store.path, copy) : save_settings(store.path, copy);
  if (saved) {
    const auto stamp = file_stamp(store.path);
    {
      std::lock_guard lock(store.mutex);
      store.seen = stamp;
    }
    if (store.save_failure) {
      store.save_failure.reset();
      log_line("settings saved again");
    }
  } else if (store.save_failure != saved.error()) {
    // Every change saves, so a lasting failure (a full disk) is logged once, not at every fix.
    store.save_failure = saved.error();
    log_line("settings not saved: " + clip_for_log(saved.error()));
  }
  saving.unlock();
  if (outlet) outlet(copy);
  return copy;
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
