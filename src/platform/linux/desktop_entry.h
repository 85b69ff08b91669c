#pragma once
// The Exec line of a desktop entry for an argument vector, quoted so that a desktop's launcher
// splits it back into exactly the same arguments.
#include <string>
#include <vector>

namespace qado::platform::linux_desktop {

std::string desktop_exec_line(const std::vector<std::string>& command);

}  // namespace qado::platform::linux_desktop
