#pragma once
// Keeping a window on its screen: the first size and place of a window are brought inside the
// monitor's work area (the screen less its panels), whatever size the window asked for.
#include "platform/types.h"

namespace qado::platform {

// The outer rectangle `frame` made to fit `area` (both in the same units): each side no longer than
// the area's, then moved the least distance that puts it inside. A frame that fits is unchanged; an
// empty area changes nothing.
Rect fit_into(const Rect& frame, const Rect& area);

}  // namespace qado::platform
