// The per-user folders, from the environment.
#include "base/user_folders.h"
#include "platform/x11/x11_factories.h"

namespace qado::platform::x11 {

Folders folders() {
  return Folders{base::app_data_base().value_or(std::filesystem::path()), base::temp_dir()};
}

}  // namespace qado::platform::x11
