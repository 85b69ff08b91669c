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

// The settings file path and the record behind one lock; one per process, never replaced.
struct Store {
  Store(std::filesystem::path file_path, Settings initial)
      : path(std::move(file_path)), record(std::move(initial)) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path path;
  mutable std::mutex mutex;
  Settings record;
};

Settings current_settings(const Store& store);

// The only way to change the record: applies `change` under the lock, saves the file while still
// holding it, and returns a copy taken before the lock is released. A failed save is not
// reported; the change stays in memory and reaches the file with the next successful save.
Settings update_settings(Store& store, const std::function<void(Settings&)>& change);

// Counts one fix in the record; the direction is absent for a digit fix. `day` is the local date
// "%Y-%m-%d", computed by the caller before taking the lock.
void count_fix(Settings& record, std::optional<keymap::Direction> direction, std::string_view day);

}  // namespace qado::settings
