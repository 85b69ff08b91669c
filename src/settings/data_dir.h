#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qado::settings {

inline constexpr std::string_view APP_IDENTIFIER = "com.velmor.qado";

// Looks up one environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_env(std::string_view name);

// The per-user data folder: `APPDATA` joined with the application identifier when set, else
// `$XDG_CONFIG_HOME`, else `$HOME/.config`; the bare identifier (relative to the current
// directory) when none is known. Empty values count as unset.
std::filesystem::path data_dir(const EnvLookup& env = process_env);

// `settings.json` in the data folder.
std::filesystem::path settings_path(const EnvLookup& env = process_env);

}  // namespace qado::settings
