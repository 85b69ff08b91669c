#pragma once
// For measuring start-up only: with QADO_MEASURE_PAINT naming a file, the first time a page
// window draws after its page has loaded, one line "LABEL MICROSECONDS" (the wall clock, since the
// Unix epoch) is appended to that file. Without the variable nothing is connected.
#include <gtk/gtk.h>

#include <string>

namespace qado::platform::linux_desktop {

void probe_first_paint(GtkWidget* view, const std::string& label);

}  // namespace qado::platform::linux_desktop
