#include "watch/watch.h"

namespace qado::watch {

std::atomic<bool> FULLSCREEN_IN_FRONT{false};

// The watcher is not part of the program yet; it has no state to copy into.
void sync_watch_flags(const settings::Settings&) {}

// Hints come from the watcher; until it exists none is shown.
void show_layout_hint(shell::App&, std::string, std::string) {}

// The full-screen watch is not part of the program yet: the state stays "not in front".
void check_fullscreen(shell::App&) {}
void poll_fullscreen(shell::App&) {}

}  // namespace qado::watch
