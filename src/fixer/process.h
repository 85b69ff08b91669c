#pragma once
// The process behind a window.
#include <optional>
#include <string>

#include "platform/types.h"
#include "shell/app.h"

namespace qado::fixer {

// Lower-case executable name of the window's owner; none when it cannot be found. Any thread.
std::optional<std::string> window_process_name(shell::App& app, platform::WindowId window);

}  // namespace qado::fixer
