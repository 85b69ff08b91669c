#pragma once
// Installing an update on this desktop: the package is the program's single executable. It is
// written beside the program file, synced, made executable and renamed over it; the program is then
// started anew in the same process with the same arguments.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qado::platform::linux_desktop {

struct RestartTarget {
  std::filesystem::path executable;  // the real path of the program file
  std::vector<std::string> args;     // the whole argument vector, argv[0] included
};

// The running program: /proc/self/exe resolved and /proc/self/cmdline.
Result<RestartTarget> running_program();

// Replaces target.executable with the package and executes it with target.args. Returns only on
// failure; a folder that cannot be written leaves the program file as it was. The package file is
// removed once its copy is in place.
Status replace_and_restart(const std::filesystem::path& package, const RestartTarget& target);

}  // namespace qado::platform::linux_desktop
