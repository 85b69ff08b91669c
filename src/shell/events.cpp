#include "shell/events.h"

#include <nlohmann/json.hpp>

#include "fixer/recent.h"
#include "settings/settings_file.h"

namespace qado::shell {

namespace {

platform::Status sent(bool ok, std::string_view event) {
  if (ok) return {};
  return platform::fail("the event " + std::string(event) + " could not be sent");
}

}  // namespace

platform::Status emit_settings_changed(App& app, const settings::Settings& record) {
  return sent(app.emit_json(EVENT_SETTINGS_CHANGED, settings::serialize_settings(record)),
              EVENT_SETTINGS_CHANGED);
}

platform::Status emit_fullscreen_changed(App& app, bool fullscreen_in_front) {
  return sent(app.emit_json(EVENT_FULLSCREEN_CHANGED, fullscreen_in_front ? "true" : "false"),
              EVENT_FULLSCREEN_CHANGED);
}

platform::Status emit_recent_changed(App& app) {
  const std::string payload = fixer::write_recent_fixes_json(fixer::RECENT_LIST.snapshot());
  return sent(app.emit_json(EVENT_RECENT_CHANGED, payload), EVENT_RECENT_CHANGED);
}

}  // namespace qado::shell
