#include "shell/app.h"

#include <string>

#include "settings/log.h"

namespace qado::shell {

void App::emit(std::string_view event, const nlohmann::json& payload) const {
  if (!platform.web_windows().emit(event, payload.dump()))
    settings::log_line("failed to emit " + std::string(event));
}

}  // namespace qado::shell
