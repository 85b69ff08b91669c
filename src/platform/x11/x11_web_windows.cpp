// The web-view windows on X: the GTK windows, raised with a real server timestamp so the window
// manager's focus-stealing check lets them through, their pop-ups handed to the input watch, their
// frames' theme named the way GTK names it.
#include "platform/linux/web_windows.h"
#include "platform/x11/x11_factories.h"

// After the platform's headers: Xlib's Status macro would hide the platform's Status type.
#include <gdk/gdkx.h>

namespace qado::platform::x11 {
namespace {

// The watch selects the window's presses on a connection of its own, so the server must have the
// window before that connection names it: the attributes are a round trip on the toolkit's one.
// A window on which the toolkit takes core presses is left alone, as an XInput 2 selection would
// take them from it.
WindowId popup_id(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return NO_WINDOW;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const Window xid = GDK_WINDOW_XID(gdk);
  XWindowAttributes attrs{};
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
  const bool known = XGetWindowAttributes(display, xid, &attrs) != 0;
  if (gdk_x11_display_error_trap_pop(gdk_window_get_display(gdk)) != 0 || !known) return NO_WINDOW;
  if (attrs.all_event_masks & ButtonPressMask) return NO_WINDOW;
  return xid;
}

// GTK's own property for the window manager: "dark", or none.
void theme_hint(GtkWidget* window, bool dark) {
  static char DARK[] = "dark";
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_x11_window_set_theme_variant(gdk, dark ? DARK : nullptr);
}

}  // namespace

std::unique_ptr<WebWindows> make_web_windows(MainThread& main_thread, Launcher& launcher) {
  return linux_desktop::make_gtk_web_windows(
      main_thread, launcher,
      [](GtkWidget* window) -> guint32 {
        GdkWindow* gdk = gtk_widget_get_window(window);
        if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return GDK_CURRENT_TIME;
        return gdk_x11_get_server_time(gdk);
      },
      popup_id, theme_hint);
}

}  // namespace qado::platform::x11
