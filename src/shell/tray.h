#pragma once
// The tray icon "main": its menu (in the settings' language, from the settings and the recent
// fixes), its English tooltip, and the handlers of menu and icon clicks.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "platform/result.h"
#include "platform/tray.h"
#include "settings/settings.h"

namespace qado::shell {

inline constexpr std::string_view TRAY_ID = "main";

// Menu item ids.
inline constexpr std::string_view ITEM_OPEN = "open";
inline constexpr std::string_view ITEM_UNDO = "undo";
inline constexpr std::string_view ITEM_RECENT_PREFIX = "recent:";  // + position, 0 = newest
inline constexpr std::string_view ITEM_RECENT_NONE = "recent-none";
inline constexpr std::string_view ITEM_RESUME = "resume";
inline constexpr std::string_view ITEM_PAUSE60 = "pause60";
inline constexpr std::string_view ITEM_QUIT = "quit";

using Menu = std::vector<platform::MenuItem>;

// Rebuilds the menu and the tooltip of the icon; nothing when there is no icon. Any thread; never
// fails its caller (a menu that cannot be set keeps the old one).
void refresh_tray(app::App& app);

// The whole menu for this copy of the settings and the current recent fixes.
platform::Result<Menu> build_tray_menu(app::App& app, const settings::Settings& record);

// One item per after-text, in list order: id "recent:{i}", label the shortened text with "&"
// doubled.
platform::Result<Menu> recent_menu_items(app::App& app,
                                         const std::vector<std::string>& after_texts);

// The menu's layout for the language of its labels: right to left in Arabic.
platform::TextDirection tray_text_direction(std::string_view lang);

// The tooltip for this state (English whatever the language).
std::string tray_tooltip(const settings::Settings& record, bool main_shortcut_registered,
                         bool fullscreen_in_front, std::int64_t now);

// Handlers of the icon (main thread).
void on_tray_menu_event(app::App& app, std::string_view item_id);
void on_tray_icon_event(app::App& app, const platform::TrayIconEvent& event);

}  // namespace qado::shell
