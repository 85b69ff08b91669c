#include "settings/data_dir.h"

#include "settings/settings_file.h"

namespace qado::settings {

std::filesystem::path data_dir(const EnvLookup& env) {
  const std::filesystem::path app(APP_IDENTIFIER);
  if (auto folder = base::app_data_base(env)) return *folder / app;
  return app;
}

std::filesystem::path settings_path(const EnvLookup& env) {
  return data_dir(env) / SETTINGS_FILE_NAME;
}

}  // namespace qado::settings
