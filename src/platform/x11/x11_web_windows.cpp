// The web-view windows on X: the GTK windows, raised with a real server timestamp so the window
// manager's focus-stealing check lets them through.
#include "platform/linux/web_windows.h"
#include "platform/x11/x11_factories.h"

// After the platform's headers: Xlib's Status macro would hide the platform's Status type.
#include <gdk/gdkx.h>

namespace qado::platform::x11 {

std::unique_ptr<WebWindows> make_web_windows(MainThread& main_thread, Launcher& launcher) {
  return linux_desktop::make_gtk_web_windows(main_thread, launcher,
                                             [](GtkWidget* window) -> guint32 {
                                               GdkWindow* gdk = gtk_widget_get_window(window);
                                               if (!gdk || !GDK_IS_X11_WINDOW(gdk))
                                                 return GDK_CURRENT_TIME;
                                               return gdk_x11_get_server_time(gdk);
                                             });
}

}  // namespace qado::platform::x11
