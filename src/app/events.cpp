#include "app/events.h"

#include <nlohmann/json.hpp>

#include "settings/settings_file.h"

namespace qado::app {

platform::Status event_sent(bool ok, std::string_view event) {
  if (ok) return {};
  return platform::fail("the event " + std::string(event) + " could not be sent");
}

platform::Status emit_settings_changed(App& app, const settings::Settings& record) {
  return event_sent(app.emit_json(EVENT_SETTINGS_CHANGED, settings::serialize_settings(record)),
                    EVENT_SETTINGS_CHANGED);
}

platform::Status emit_fullscreen_changed(App& app, bool fullscreen_in_front) {
  return event_sent(app.emit_json(EVENT_FULLSCREEN_CHANGED, fullscreen_in_front ? "true" : "false"),
                    EVENT_FULLSCREEN_CHANGED);
}

}  // namespace qado::app
