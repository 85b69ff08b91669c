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

// Creates the data folder and its missing parents, each private to the user (0700): the settings
// are nobody else's business. A folder already there is left as it is. False when it is not there
// afterwards.
bool create_data_dir(const std::filesystem::path& folder);

// `settings.json` in the data folder.
std::filesystem::path settings_path(const EnvLookup& env = process_env);

}  // namespace qado::settings
