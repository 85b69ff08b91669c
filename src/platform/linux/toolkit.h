#pragma once
// The toolkit behind the GTK services, for the program's start and for tests that drive the main
// loop themselves. No GTK type appears here.
namespace qado::platform::linux_desktop {

// Sets up GTK on the calling thread, which becomes the main thread; false without a display.
bool init_toolkit();
// Runs whatever the main loop has ready, without waiting.
void run_pending_events();

}  // namespace qado::platform::linux_desktop
