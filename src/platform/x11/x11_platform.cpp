// The whole Linux/X11 platform: the GTK services on the main thread (the thread that makes the
// platform), and the Xlib services, each on its own X connection, opened while the windows are
// made.
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"

namespace qado::platform::x11 {
namespace {

class X11Platform final : public Platform {
 public:
  MainThread& main_thread() override { return *main_thread_; }
  Application& application() override { return *application_; }
  WebWindows& web_windows() override { return *web_windows_; }
  Tray& tray() override { return *tray_; }
  GlobalShortcuts& shortcuts() override { return *shortcuts_; }
  Desktop& desktop() override { return *desktop_; }
  KeyboardInjector& injector() override { return *input_.injector; }
  Clipboard& clipboard() override { return *clipboard_; }
  InputWatch& input_watch() override { return *input_.watch; }
  Autostart& autostart() override { return *autostart_; }
  Launcher& launcher() override { return *launcher_; }
  HttpClient& http() override { return *http_; }
  const ImageCodec& image_codec() override { return *image_codec_; }
  Folders folders() override { return linux_desktop::folders(); }
  void release_free_memory() override { linux_desktop::release_free_memory(); }

  ~X11Platform() override {
    // An opening started but never waited for (the start failed before it) ends before anything
    // it uses goes.
    if (opening_)
      for (std::thread& opener : opening_->openers) opener.join();
  }

  // Each service opens X connections of its own and waits on the server while it sets them up,
  // so they open side by side, each on a thread of its own, while the main thread makes the
  // windows. What an opening throws becomes its reason.
  void start_opening_display_services() override {
    if (opening_ || desktop_) return;
    opening_ = std::make_unique<Opening>();
    Opening& o = *opening_;
    MainThread& main_thread = *main_thread_;
    const auto guarded = [](std::string& reason, std::function<void()> open) {
      return [&reason, open = std::move(open)] {
        try {
          open();
        } catch (const std::exception& error) {
          reason = error.what();
        }
      };
    };
    const auto open_aside = [&o](const std::function<void()>& open) {
      try {
        o.openers.emplace_back(open);
      } catch (const std::system_error&) {
        open();  // no thread to be had: opened here, one after the other
      }
    };
    open_aside(guarded(o.desktop_reason, [&o] { o.desktop = make_desktop(&o.desktop_reason); }));
    open_aside(
        guarded(o.clipboard_reason, [&o] { o.clipboard = make_clipboard(&o.clipboard_reason); }));
    open_aside(guarded(o.input_reason, [&o] { o.input = make_input(&o.input_reason); }));
    open_aside(guarded(o.shortcuts_reason, [&o, &main_thread] {
      o.shortcuts = make_shortcuts(main_thread, &o.shortcuts_reason);
    }));
  }

  // The first failure (desktop, clipboard, input, shortcuts) is the one reported, and whatever
  // else was opened is dropped.
  Status open_display_services() override {
    if (desktop_) return fail("the display services are already open");
    start_opening_display_services();
    const std::unique_ptr<Opening> o = std::move(opening_);
    for (std::thread& opener : o->openers) opener.join();
    if (!o->desktop) return fail(o->desktop_reason);
    if (!o->clipboard) return fail(o->clipboard_reason);
    if (!o->input.injector || !o->input.watch) return fail(o->input_reason);
    if (!o->shortcuts) return fail(o->shortcuts_reason);
    desktop_ = std::move(o->desktop);
    clipboard_ = std::move(o->clipboard);
    input_ = std::move(o->input);
    shortcuts_ = std::move(o->shortcuts);
    return Status();
  }

  // The display's services while they open.
  struct Opening {
    std::string desktop_reason, clipboard_reason, input_reason, shortcuts_reason;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<Clipboard> clipboard;
    InputServices input;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::vector<std::thread> openers;
  };

  // Members are declared in the order they may be made; the windows and the tray go first on
  // destruction, while the main thread and the launcher they use still exist.
  std::unique_ptr<MainThread> main_thread_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<Clipboard> clipboard_;
  InputServices input_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::unique_ptr<Application> application_;
  std::unique_ptr<Launcher> launcher_;
  std::unique_ptr<WebWindows> web_windows_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<ImageCodec> image_codec_;
  std::unique_ptr<Opening> opening_;
};

}  // namespace
}  // namespace qado::platform::x11

// Xlib's macros (Status, None, Bool) come after everything that names the platform's types.
#include <X11/Xlib.h>

#include "platform/x11/x11_connection.h"

namespace qado::platform::x11 {

std::unique_ptr<Platform> make_platform(std::string* error) {
  auto fail = [error](std::string text) -> std::unique_ptr<Platform> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  // Several services share a connection between threads (shortcuts: the event thread and the
  // registering callers); Xlib must know before its first call.
  if (!XInitThreads()) return fail("Xlib cannot be used from several threads");
  linux_desktop::keep_little_free_memory();
  // GTK is set up here, on the thread that becomes the main thread, before any window is made.
  if (!init_toolkit()) return fail("cannot open the X display");
  // Here, on the main thread before GDK is in use: the services open their connections on
  // threads of their own while the main thread makes the windows.
  install_error_handler();
  auto platform = std::make_unique<X11Platform>();
  platform->main_thread_ = make_main_thread();
  platform->application_ = make_application(*platform->main_thread_);
  platform->launcher_ = make_launcher();
  platform->web_windows_ = make_web_windows(*platform->main_thread_, *platform->launcher_);
  platform->tray_ = make_tray(*platform->main_thread_);
  platform->autostart_ = make_autostart();
  platform->http_ = make_http_client();
  platform->image_codec_ = make_image_codec();
  return platform;
}

}  // namespace qado::platform::x11
