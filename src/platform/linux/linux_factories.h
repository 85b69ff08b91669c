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

}  // namespace qado::platform::linux_desktop
