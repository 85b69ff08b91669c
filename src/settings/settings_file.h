#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "settings/settings.h"

namespace qado::settings {

inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";
// A settings file larger than this counts as unreadable (reading costs many times its size).
inline constexpr std::size_t SETTINGS_MAX_BYTES = std::size_t{16} << 20;

// The file form: two-space indent, keys in declaration order, no trailing line break.
std::string serialize_settings_pretty(const Settings& record);
// The compact form used in replies to the pages and in `settings-changed`.
std::string serialize_settings(const Settings& record);

// Reads a record from JSON text (an object by field names, or an array in declaration order);
// absent fields take their defaults. Gives nothing when the text is unreadable by the rules.
std::optional<Settings> deserialize_settings(std::string_view text);

// The stamp of the file at `path` (links followed); none when nothing is there.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

struct LoadedSettings {
  Settings record;
  std::optional<FileStamp> stamp;  // of the file read; none when none was there
  bool from_file = false;          // false: the record is the defaults
  bool found = false;              // something was at the path, readable or not
};

// Never fails: a missing, unreadable or unparsable file gives the default record. Every file that
// is there but cannot be used is kept and logged, so that the first save, which replaces the file,
// loses nothing: a regular file is copied to `damaged_copy_path` (replacing an older copy), one
// that cannot be opened is moved there, and a folder or a FIFO, which hold nothing, are only
// logged.
LoadedSettings load_settings_file(const std::filesystem::path& path);
// The record of `load_settings_file`.
Settings load_settings(const std::filesystem::path& path);

// The path with ".bad" appended: `settings.json.bad`.
std::filesystem::path damaged_copy_path(const std::filesystem::path& path);

// The path with its file name's extension replaced by "json.tmp".
std::filesystem::path temp_json_path(const std::filesystem::path& path);

// Writes the file form to the temporary file (a private regular file, never reached through a link,
// a second name or a FIFO), flushes it to the disk, renames it over `path` and flushes the folder,
// so that after a crash or a power cut the file holds the old record or the new one. A failure
// leaves the old file in place, takes away the temporary file it made and is returned; so does a
// record whose file form would be larger than `SETTINGS_MAX_BYTES`, which the reader would refuse.
// Called under the `Store` lock only.
platform::Status save_settings(const std::filesystem::path& path, const Settings& record);

}  // namespace qado::settings
