#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keymap/convert.h"
#include "platform/result.h"

namespace qado::settings {

// The persisted settings and statistics record. The declaration order is the key order of both
// JSON forms; the member initialisers are the defaults.
struct Settings {
  std::string shortcut = "Ctrl+Alt+K";
  std::string shortcut_ar;
  std::string shortcut_en;
  std::string shortcut_undo = "Ctrl+Alt+Z";
  std::string shortcut_num = "Ctrl+Alt+N";
  bool enabled = true;
  std::int64_t paused_until = 0;
  bool switch_layout = true;
  bool show_toast = true;
  bool line_fallback = true;
  bool double_shift = true;
  bool layout_hints = true;
  bool auto_update = true;
  bool pause_fullscreen = true;
  std::string update_seen;
  std::vector<std::string> excluded_apps;
  std::vector<std::string> ignored_words;
  // Ordered maps keyed by UTF-8 bytes (std::string compares as unsigned bytes).
  std::map<std::string, std::string> app_layouts;
  std::string lang = "ar";
  std::string theme = "dark";
  bool first_run_done = false;
  std::uint64_t total = 0;
  std::uint64_t total_ar = 0;
  std::uint64_t total_en = 0;
  std::int64_t last_fix = 0;
  // Local date "%Y-%m-%d" to the number of fixes counted that day.
  std::map<std::string, std::uint64_t> days;

  bool operator==(const Settings&) const = default;
};

// How many dates `count_fix` keeps in `days`.
inline constexpr std::size_t DAYS_KEPT = 60;

Settings default_settings();
Settings clone_settings(const Settings& record);

// Whole Unix seconds (UTC), rounded towards the past.
std::int64_t unix_secs(std::chrono::system_clock::time_point at);
std::int64_t now_secs();

// What tells one version of the settings file from another: a hand edit in place changes the size
// or the times, a save or an editor's own atomic save makes a new file.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Called with a copy of the record, after the lock is released, when a save found the file changed
// on disk and took the readable file as the record.
using RereadOutlet = std::function<void(const Settings&)>;

// The settings file path and the record behind one lock; one per process, never replaced.
struct Store {
  // `seen` is the file `initial` was read from (none: there was no file).
  Store(std::filesystem::path file_path, Settings initial, std::optional<FileStamp> seen_file)
      : path(std::move(file_path)), record(std::move(initial)), seen(std::move(seen_file)) {}
  // Takes the file now at the path as the one `initial` was read from.
  Store(std::filesystem::path file_path, Settings initial);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path path;
  mutable std::mutex mutex;
  // Behind `mutex`.
  Settings record;
  std::optional<FileStamp> seen;  // the file as the program last read or wrote it
  RereadOutlet reread_outlet;
  // Held by a change from its start to the end of its save, so that changes reach the file in
  // their order while `mutex` is free for readers: a save waits for the disk, a reader (the
  // admission of a shortcut) must not.
  std::mutex saving;
  // What writes the file; empty: save_settings. Tests put in one they can hold.
  std::function<platform::Status(const std::filesystem::path&, const Settings&)> save;
  // Behind `saving`: the failure of the saves since the last one that worked, as logged once.
  std::optional<std::string> save_failure;
};

// Sets what learns of a record read again from a file changed on disk (the shell tells the pages).
void set_reread_outlet(Store& store, RereadOutlet outlet);

Settings current_settings(const Store& store);

// The only way to change the record: applies `change` under the lock, saves that copy of the
// record once the lock is released (readers see the change at once; changes are saved one at a
// time, in order), and returns it. A failed save is not reported to the caller; the change stays in
// memory and reaches the file with the next successful save. The log gets one line for each
// failure unlike the one before, and one line when saving works again.
// A file changed on disk since the program last read or wrote it (a hand edit) is never replaced
// unseen: a readable one becomes the record before `change` is applied, and the reread outlet is
// called; an unreadable one is kept as `settings.json.bad` and logged.
Settings update_settings(Store& store, const std::function<void(Settings&)>& change);

// Counts one fix in the record; the direction is absent for a digit fix. `day` is the local date
// "%Y-%m-%d", computed by the caller before taking the lock.
void count_fix(Settings& record, std::optional<keymap::Direction> direction, std::string_view day);

}  // namespace qado::settings
