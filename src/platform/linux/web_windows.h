#pragma once
// The GTK web-view windows. What only a display server can tell (the timestamp a window presents
// itself with, for the window manager's focus-stealing check; the id a pop-up window has for the
// input watch; the theme a window's frame is to have) comes from the caller.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/app_services.h"
#include "platform/main_thread.h"
#include "platform/web_windows.h"

namespace qado::platform::linux_desktop {

// The user-time of a window being raised; GDK_CURRENT_TIME when the server cannot say.
using PresentTime = std::function<guint32(GtkWidget* window)>;

// The id by which the input watch reads the presses on a realised pop-up window; NO_WINDOW when
// the watch must leave the window alone.
using PopupId = std::function<WindowId(GtkWidget* window)>;

// Tells the window manager whether a window just mapped is dark, for its frame, while GTK's own
// preference has not caught up yet.
using ThemeHint = std::function<void(GtkWidget* window, bool dark)>;

// Links the user follows out of the pages go to the launcher. Pop-up windows are in
// OwnPopups::shared() from their realising to their end.
std::unique_ptr<WebWindows> make_gtk_web_windows(MainThread& main_thread, Launcher& launcher,
                                                 PresentTime present_time, PopupId popup_id,
                                                 ThemeHint theme_hint);

}  // namespace qado::platform::linux_desktop
