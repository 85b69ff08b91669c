#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/user_folders.h"

namespace qado::settings {

inline constexpr std::string_view APP_IDENTIFIER = "com.velmor.qado";

using base::EnvLookup;
using base::process_env;

// The per-user data folder: the application-data folder (`base::app_data_base`) joined with the
// application identifier; the bare identifier (relative to the current directory) when none is
// known.
std::filesystem::path data_dir(const EnvLookup& env = process_env);

// `settings.json` in the data folder.
std::filesystem::path settings_path(const EnvLookup& env = process_env);

}  // namespace qado::settings
