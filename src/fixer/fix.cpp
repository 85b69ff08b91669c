#include "fixer/fix.h"

#include <string>

#include "settings/log.h"

namespace qado::fixer {

// The fix workflow is not part of the program yet: a request is logged and nothing is changed.
void start_fix(shell::App&, FixMode mode) {
  settings::log_line("fix request " + std::to_string(static_cast<int>(mode)) +
                     " ignored: fixing is not available in this build");
}

}  // namespace qado::fixer
