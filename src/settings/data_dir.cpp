#include "settings/data_dir.h"

#include <cstdlib>

#include "settings/settings_file.h"

namespace qado::settings {

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path data_dir(const EnvLookup& env) {
  const auto lookup = [&](std::string_view name) -> std::optional<std::filesystem::path> {
    auto value = env(name);
    if (!value || value->empty()) return std::nullopt;
    return std::filesystem::path(*value);
  };
  const std::filesystem::path app(APP_IDENTIFIER);
  if (auto appdata = lookup("APPDATA")) return *appdata / app;
  if (auto config = lookup("XDG_CONFIG_HOME")) return *config / app;
  if (auto home = lookup("HOME")) return *home / ".config" / app;
  return app;
}

std::filesystem::path settings_path(const EnvLookup& env) {
  return data_dir(env) / SETTINGS_FILE_NAME;
}

}  // namespace qado::settings
