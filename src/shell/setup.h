#pragma once
// The setup step: run once on the main thread after the windows exist and before the main loop.
// Completes the first run, creates the tray icon, registers the shortcuts (falling back to a free
// main shortcut), arms the pause expiry, starts the background threads, prepares the toast window
// and shows the settings window unless started with "--minimized".
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "platform/result.h"
#include "settings/settings_file.h"

namespace qado::shell {

// Tried in this order when the main shortcut is held by another application.
inline constexpr std::array<std::string_view, 4> FALLBACK_SHORTCUTS = {
    "Ctrl+Alt+K", "Ctrl+Shift+Space", "Ctrl+Alt+Space", "Alt+Shift+K"};

// Off-screen parking place of the toast window, physical pixels.
inline constexpr platform::Point TOAST_PARKED = {-10000, -10000};

// The record the program starts with. Only a start that found no settings file is a first run: a
// file that was there but could not be read gives the defaults marked as past the first run, so
// that start at log-on stays as the user left it.
settings::Settings starting_record(settings::LoadedSettings loaded);

// Gives the layers below the shell its tray refresh and shortcut registration. The first thing
// setup_app does.
void install_outlets(app::App& app);

// Fails only when the tray icon or its menu cannot be made; `launch_args` exclude the program name.
platform::Status setup_app(app::App& app, const std::vector<std::string>& launch_args);

// A replaced main shortcut is announced this long after the setup step.
inline constexpr std::chrono::milliseconds SHORTCUT_CHANGED_DELAY{1500};

// Task of the timer that announces a replaced main shortcut, through `notify` (so only with
// notices on). `lang` is the language of the settings before the change.
void notify_shortcut_changed(app::App& app, std::string lang, std::string old_shortcut,
                             std::string new_shortcut);

}  // namespace qado::shell
