#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace qado::settings {

inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";

// The file form: two-space indent, keys in declaration order, no trailing line break.
std::string serialize_settings_pretty(const Settings& record);
// The compact form used in replies to the pages and in `settings-changed`.
std::string serialize_settings(const Settings& record);

// Reads a record from JSON text (an object by field names, or an array in declaration order);
// absent fields take their defaults. Gives nothing when the text is unreadable by the rules.
std::optional<Settings> deserialize_settings(std::string_view text);

// Never fails: a missing, unreadable or unparsable file gives the default record.
Settings load_settings(const std::filesystem::path& path);

// The path with its file name's extension replaced by "json.tmp".
std::filesystem::path temp_json_path(const std::filesystem::path& path);

// Writes the file form to the temporary file and renames it over `path`; a failed write leaves
// the old file in place. Reports nothing. Called under the `Store` lock only.
void save_settings(const std::filesystem::path& path, const Settings& record);

}  // namespace qado::settings
