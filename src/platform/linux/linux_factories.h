#pragma once
// Constructors of the services that serve any Linux desktop (GTK, GLib, WebKitGTK, libcurl, XDG
// files). No GTK, WebKit or libcurl type appears here. The X side offers these through its own
// factories header, which stays the one way the program builds its services.
#include <memory>

#include "platform/platform.h"

namespace qado::platform::linux_desktop {

std::unique_ptr<MainThread> make_main_thread();
std::unique_ptr<Application> make_application(MainThread& main_thread);
std::unique_ptr<Tray> make_tray(MainThread& main_thread);
std::unique_ptr<Autostart> make_autostart();
std::unique_ptr<Launcher> make_launcher();
std::unique_ptr<HttpClient> make_http_client();
std::unique_ptr<ImageCodec> make_image_codec();
Folders folders();
// Sets the allocator to give large blocks and the free top of its heaps back to the system as they
// are freed, instead of keeping the peak of the largest work so far. Called once, at the start.
void keep_little_free_memory();
// Returns the free pages between the blocks in use of every heap (glibc's arenas) to the system.
void release_free_memory();

}  // namespace qado::platform::linux_desktop
