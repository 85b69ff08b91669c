#include "fixer/process.h"

namespace qado::fixer {

std::optional<std::string> window_process_name(shell::App& app, platform::WindowId window) {
  return app.platform.desktop().window_process_name(window);
}

}  // namespace qado::fixer
