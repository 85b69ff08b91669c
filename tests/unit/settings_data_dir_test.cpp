/*
 * Checks how the data folder is chosen from the environment, that the overload without a lookup
 * reads the real process environment, and that create_data_dir makes each missing folder with
 * owner-only permissions. The functions that take an EnvLookup are driven by a lambda over a map,
 * so each case fixes exactly which variables exist.
 */
#include "settings/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "settings_test_support.h"

namespace qado::settings {
namespace {

TEST(DataDir, FollowsTheEnvironment) {
  struct Case {
    // std::less<> makes the map transparent, so find can take the string_view the lookup receives
    // without building a std::string.
    std::map<std::string, std::string, std::less<>> env;
    std::filesystem::path expected;
  };
  // APPDATA wins over XDG_CONFIG_HOME, which wins over HOME/.config; an empty value counts as
  // unset, and with nothing set the result is a bare relative folder name.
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
    // In each case settings_path is the data folder plus settings.json.
    EXPECT_EQ(settings_path(lookup), expected / "settings.json");
  }
}

TEST(DataDir, ReadsTheProcessEnvironment) {
  ::setenv("APPDATA", "/from-env", 1);
  EXPECT_EQ(data_dir(), "/from-env/com.velmor.qado");
  ::unsetenv("APPDATA");
  EXPECT_EQ(process_env("APPDATA"), std::nullopt);
}

using CreateDataDir = testing::TempFolder;

TEST_F(CreateDataDir, MakesEveryMissingFolderPrivate) {
  const auto folder = dir / "share" / "com.velmor.qado";
  ASSERT_TRUE(create_data_dir(folder));
  for (const auto& made : {dir / "share", folder}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits too, so the check also shows
    // none of them is set.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  EXPECT_TRUE(create_data_dir(folder));  // already there

  testing::write_file(dir / "file", "");
  // A regular file where a parent folder should be makes creation fail.
  EXPECT_FALSE(create_data_dir(dir / "file" / "com.velmor.qado"));
}

}  // namespace
}  // namespace qado::settings
