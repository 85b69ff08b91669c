#pragma once
// The Exec line of a desktop entry for an argument vector, quoted so that a desktop's launcher
// splits it back into exactly the same arguments.
#include <string>
#include <string_view>
#include <vector>

namespace qado::platform::linux_desktop {

std::string desktop_exec_line(const std::vector<std::string>& command);

// A text as the value of a desktop entry's string key (TryExec, Path): "\\", line breaks, tabs
// and a leading blank escaped.
std::string desktop_string_value(std::string_view text);

}  // namespace qado::platform::linux_desktop
