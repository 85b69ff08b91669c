// The per-user folders, from the environment.
#include <cstdlib>

#include "platform/x11/x11_factories.h"

namespace qado::platform::x11 {
namespace {

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

Folders folders() {
  Folders result;
  result.app_data_base = env_path("APPDATA");
  if (result.app_data_base.empty()) result.app_data_base = env_path("XDG_CONFIG_HOME");
  if (result.app_data_base.empty()) {
    auto home = env_path("HOME");
    if (!home.empty()) result.app_data_base = home / ".config";
  }
  result.temp = env_path("TMPDIR");
  if (result.temp.empty()) result.temp = "/tmp";
  return result;
}

}  // namespace qado::platform::x11
