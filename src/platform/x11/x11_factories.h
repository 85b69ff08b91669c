#pragma once
// Constructors of the Linux/X11 services. No X11, GTK or WebKit type appears here, so the program's
// entry point and the tests can include it. Each returns nullptr (and fills error when given) when
// the service cannot be had, for example when no X display can be opened.
#include <memory>
#include <string>

// Xlib defines Status as a macro; the platform's own Status type must be declared without it.
// Code that includes Xlib first gets the macro back afterwards and names the platform's type
// qado::platform::Status.
#pragma push_macro("Status")
#undef Status
#include "platform/linux/linux_factories.h"
#include "platform/platform.h"
#pragma pop_macro("Status")

namespace qado::platform::x11 {

// The X side builds on the services that serve any Linux desktop (GTK, GLib, WebKitGTK, libcurl);
// their factories and helpers are reached through this namespace as well.
using namespace linux_desktop;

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

// The GTK web-view windows, raised with X server timestamps; links the user follows out of the
// pages go to the launcher.
std::unique_ptr<WebWindows> make_web_windows(MainThread& main_thread, Launcher& launcher);

// Everything together, for the program.
std::unique_ptr<Platform> make_platform(std::string* error = nullptr);

}  // namespace qado::platform::x11
