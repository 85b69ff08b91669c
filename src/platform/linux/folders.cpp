// The per-user folders, from the environment.
#include "base/user_folders.h"
#include "platform/linux/linux_factories.h"

namespace qado::platform::linux_desktop {

Folders folders() {
  return Folders{base::app_data_base().value_or(std::filesystem::path()), base::temp_dir()};
}

}  // namespace qado::platform::linux_desktop
