#pragma once
// The keyboard layouts of the display: one per XKB group, in group order, with the primary
// language each stands for. Only the X11 layer includes this header.
#include <X11/Xlib.h>

#include <vector>

#include "platform/desktop.h"

namespace qado::platform::x11 {

std::vector<KeyboardLayout> read_keyboard_layouts(Display* d);

}  // namespace qado::platform::x11
