#pragma once
// The per-user folders, from the environment, in one place. Empty values count as unset.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qado::base {

// Looks up one environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_env(std::string_view name);

// The per-user configuration folder: `$XDG_CONFIG_HOME` when it is an absolute path, else
// `$HOME/.config`; none when neither is known.
std::optional<std::filesystem::path> config_home(const EnvLookup& env = process_env);

// The per-user application-data folder: `APPDATA` when set, else the configuration folder; none
// when neither is known.
std::optional<std::filesystem::path> app_data_base(const EnvLookup& env = process_env);

// The user's temporary folder: `$TMPDIR` when set; else `$XDG_RUNTIME_DIR` when it is an absolute
// path to a folder of this user that nobody else may enter; else the shared `/tmp`.
std::filesystem::path temp_dir(const EnvLookup& env = process_env);

}  // namespace qado::base
