#pragma once
// The grammar of shortcut texts ("Ctrl+Alt+K"), shared by every implementation of GlobalShortcuts
// so that all desktops accept and reject the same texts.
#include <string_view>

#include "platform/shortcuts.h"

namespace qado::platform {

// Modifier names (Ctrl or Control, Alt, Shift, Super or Win) followed by one key name, joined by
// "+"; names in any case, blanks around a name ignored. A modifier named twice, a second key, an
// empty part, a modifier after the key and an unknown name are errors, each with its own text.
Result<Combination> parse_shortcut_text(std::string_view text);

}  // namespace qado::platform
