#pragma once
// Constructors of the Linux/X11 services. No X11, GTK or WebKit type appears here, so the program's
// entry point and the tests can include it. Each returns nullptr (and fills error when given) when
// the service cannot be had, for example when no X display can be opened.
#include <memory>
#include <string>

#include "platform/platform.h"

namespace qado::platform::x11 {

// Xlib services, each on its own X connection.
std::unique_ptr<Desktop> make_desktop(std::string* error = nullptr);
std::unique_ptr<Clipboard> make_clipboard(std::string* error = nullptr);
// The injector and the input watch share the queue of expected own events, by which the watch
// leaves the program's injected keys out.
struct InputServices {
  std::unique_ptr<KeyboardInjector> injector;
  std::unique_ptr<InputWatch> watch;
};
InputServices make_input(std::string* error = nullptr);
// Handlers run through main_thread.post; registrations are carried out as the interface says.
std::unique_ptr<GlobalShortcuts> make_shortcuts(MainThread& main_thread,
                                                std::string* error = nullptr);

// GTK/GLib/WebKitGTK services.
std::unique_ptr<MainThread> make_main_thread();
std::unique_ptr<Application> make_application(MainThread& main_thread);
std::unique_ptr<WebWindows> make_web_windows(MainThread& main_thread);
std::unique_ptr<Tray> make_tray(MainThread& main_thread);
std::unique_ptr<Autostart> make_autostart();
std::unique_ptr<Launcher> make_launcher();
std::unique_ptr<HttpClient> make_http_client();
std::unique_ptr<ImageCodec> make_image_codec();
Folders folders();

// Everything together, for the program.
std::unique_ptr<Platform> make_platform(std::string* error = nullptr);

}  // namespace qado::platform::x11
