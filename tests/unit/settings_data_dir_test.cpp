#include "settings/data_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qado::settings {
namespace {

TEST(DataDir, FollowsTheEnvironment) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::filesystem::path expected;
  };
  const std::vector<Case> cases = {
      {{{"APPDATA", "/roam"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}},
       "/roam/com.velmor.qado"},
      {{{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/com.velmor.qado"},
      {{{"APPDATA", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.config/com.velmor.qado"},
      {{}, "com.velmor.qado"},
  };
  for (const auto& [env, expected] : cases) {
    const EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
      const auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(data_dir(lookup), expected);
    EXPECT_EQ(settings_path(lookup), expected / "settings.json");
  }
}

TEST(DataDir, ReadsTheProcessEnvironment) {
  ::setenv("APPDATA", "/from-env", 1);
  EXPECT_EQ(data_dir(), "/from-env/com.velmor.qado");
  ::unsetenv("APPDATA");
  EXPECT_EQ(process_env("APPDATA"), std::nullopt);
}

}  // namespace
}  // namespace qado::settings
