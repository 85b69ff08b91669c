#pragma once
// Every service through which the program reaches the desktop. The Linux/X11 layer and the
// in-memory desktop of the tests each provide one.
#include "platform/app_services.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/http.h"
#include "platform/image.h"
#include "platform/input.h"
#include "platform/input_watch.h"
#include "platform/main_thread.h"
#include "platform/shortcuts.h"
#include "platform/tray.h"
#include "platform/web_windows.h"

namespace qado::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual MainThread& main_thread() = 0;
  virtual Application& application() = 0;
  virtual WebWindows& web_windows() = 0;
  virtual Tray& tray() = 0;
  virtual GlobalShortcuts& shortcuts() = 0;
  virtual Desktop& desktop() = 0;
  virtual KeyboardInjector& injector() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual InputWatch& input_watch() = 0;
  virtual Autostart& autostart() = 0;
  virtual Launcher& launcher() = 0;
  virtual HttpClient& http() = 0;
  virtual const ImageCodec& image_codec() = 0;
  virtual Folders folders() = 0;
  // Opens the services that reach the display on connections of their own: the desktop, the
  // clipboard, the keyboard injector and input watch, and the global shortcuts. Called once on
  // the main thread before any of them is used; the windows may be made first, so that their web
  // process starts sooner. A platform whose services are there from the start has nothing to do.
  virtual Status open_display_services() { return Status(); }
  // Lets that opening begin without waiting for it, so it goes on while the main thread makes
  // the windows; open_display_services then waits for it and reports as it would have. Called at
  // most once, on the main thread, before open_display_services.
  virtual void start_opening_display_services() {}
  // Gives back to the system the memory that the allocator keeps after a large piece of work has
  // freed it (a thread's heap holds on to its peak otherwise). Any thread; takes a few
  // milliseconds, so it is asked for only after work that used a lot. Nothing to do by default.
  virtual void release_free_memory() {}
};

}  // namespace qado::platform
