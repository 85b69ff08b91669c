/*
 * Resolves per-user folders from environment variables read through an injected lookup, so a
 * caller can pass its own map in place of the process environment. Each resolver tries its
 * variables in a fixed order, and lookup makes an empty value count as unset. config_home and
 * app_data_base can return none, while temp_dir always ends at /tmp.
 */
#include "base/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace qado::base {
namespace {

std::optional<std::filesystem::path> lookup(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  // HOME set to the empty string thus makes config_home return none rather than the relative path
  // .config.
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}

// A folder only this user can enter, list or write.
bool is_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> config_home(const EnvLookup& env) {
  // A relative XDG_CONFIG_HOME is skipped in favour of HOME, e.g. "cfg" with HOME=/home/u gives
  // /home/u/.config.
  if (auto config = lookup(env, "XDG_CONFIG_HOME"); config && config->is_absolute()) return config;
  if (auto home = lookup(env, "HOME")) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_base(const EnvLookup& env) {
  if (auto appdata = lookup(env, "APPDATA")) return appdata;
  return config_home(env);
}

std::filesystem::path temp_dir(const EnvLookup& env) {
  if (auto tmp = lookup(env, "TMPDIR")) return *tmp;
  // In the shared /tmp another user could take a file name first.
  if (auto runtime = lookup(env, "XDG_RUNTIME_DIR");
      runtime && runtime->is_absolute() && is_private_folder(*runtime)) {
    return *runtime;
  }
  return "/tmp";
}

}  // namespace qado::base
