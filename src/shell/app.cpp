/*
 * Both methods of App send through the web windows' emit; emit first writes its JSON payload
 * compactly as text.
 */
#include "shell/app.h"

namespace qado::shell {

bool App::emit(std::string_view event, const nlohmann::json& payload) const {
  return emit_json(event, payload.dump());
}

bool App::emit_json(std::string_view event, std::string_view payload_json) const {
  return platform.web_windows().emit(event, payload_json).ok();
}

}  // namespace qado::shell
