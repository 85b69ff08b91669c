/*
 * Starts GTK on the calling thread and runs the default main context's ready sources without
 * blocking.
 */
#include "platform/linux/toolkit.h"

#include <gtk/gtk.h>

namespace qado::platform::linux_desktop {

bool init_toolkit() {
  return gtk_init_check(nullptr, nullptr);
}

void run_pending_events() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace qado::platform::linux_desktop
