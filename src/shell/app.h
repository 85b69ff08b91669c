#pragma once
// The application handle: the one object through which every subsystem reaches the settings store,
// the desktop and the embedded configuration, and sends events to the pages. It is made by `run`
// before any thread starts and outlives them all; threads capture a reference to it.
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace qado::shell {

struct App {
  settings::Store& store;
  platform::Platform& platform;
  const config::AppContext& context;

  // Sends the event with its JSON payload to both pages; false when it could not be sent. Events
  // are never retried and a failure is not logged: the pages read the state again on their own.
  bool emit(std::string_view event, const nlohmann::json& payload) const;
  // The same with the payload already written as JSON text.
  bool emit_json(std::string_view event, std::string_view payload_json) const;
};

}  // namespace qado::shell
