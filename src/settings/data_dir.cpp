/*
 * Derives the data folder and settings file paths, and creates the folder one path component at a
 * time.
 */
#include "settings/data_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "settings/settings_file.h"

namespace qado::settings {

std::filesystem::path data_dir(const EnvLookup& env) {
  const std::filesystem::path app(APP_IDENTIFIER);
  if (auto folder = base::app_data_base(env)) return *folder / app;
  return app;
}

bool create_data_dir(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // EEXIST also covers a plain file at that name; the is_directory check below catches that
    // case.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
}

std::filesystem::path settings_path(const EnvLookup& env) {
  return data_dir(env) / SETTINGS_FILE_NAME;
}

}  // namespace qado::settings
