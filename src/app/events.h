#pragma once
// The events sent to the pages. Each goes to both pages; the settings page listens to all but
// "toast", the toast page only to "toast". No event is retried and no failure is shown or logged.
#include <string_view>

#include "app/app.h"
#include "platform/result.h"
#include "settings/settings.h"

namespace qado::app {

inline constexpr std::string_view EVENT_SETTINGS_CHANGED = "settings-changed";
inline constexpr std::string_view EVENT_SHORTCUT_STATUS = "shortcut-status";
inline constexpr std::string_view EVENT_RECENT_CHANGED = "recent-changed";
inline constexpr std::string_view EVENT_FULLSCREEN_CHANGED = "fullscreen-changed";
inline constexpr std::string_view EVENT_UPDATE_AVAILABLE = "update-available";
inline constexpr std::string_view EVENT_TOAST = "toast";

// Success, or why the event could not be sent, for `emit`'s answer.
platform::Status event_sent(bool ok, std::string_view event);
// "settings-changed" with the record's compact form, for changes no command reply carries.
platform::Status emit_settings_changed(App& app, const settings::Settings& record);
// "fullscreen-changed" with true or false.
platform::Status emit_fullscreen_changed(App& app, bool fullscreen_in_front);

}  // namespace qado::app
