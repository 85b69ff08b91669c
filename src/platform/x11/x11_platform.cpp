// The whole Linux/X11 platform: the GTK services on the main thread (the thread that makes the
// platform), and the Xlib services, each on its own X connection, opened once the windows exist.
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

  Status open_display_services() override {
    if (desktop_) return fail("the display services are already open");
    // Each service opens X connections of its own and waits on the server while it sets them up,
    // so they open side by side, the desktop on this thread. What an opening throws becomes its
    // reason; the first failure (desktop, clipboard, input, shortcuts) is the one reported, and
    // whatever else was opened is dropped.
    std::string desktop_reason, clipboard_reason, input_reason, shortcuts_reason;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<Clipboard> clipboard;
    InputServices input;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    const auto guarded = [](std::string& reason, std::function<void()> open) {
      return [&reason, open = std::move(open)] {
        try {
          open();
        } catch (const std::exception& error) {
          reason = error.what();
        }
      };
    };
    std::vector<std::thread> openers;
    const auto open_aside = [&openers](const std::function<void()>& open) {
      try {
        openers.emplace_back(open);
      } catch (const std::system_error&) {
        open();  // no thread to be had: opened here, one after the other
      }
    };
    open_aside(guarded(clipboard_reason, [&] { clipboard = make_clipboard(&clipboard_reason); }));
    open_aside(guarded(input_reason, [&] { input = make_input(&input_reason); }));
    open_aside(guarded(shortcuts_reason,
                       [&] { shortcuts = make_shortcuts(*main_thread_, &shortcuts_reason); }));
    guarded(desktop_reason, [&] { desktop = make_desktop(&desktop_reason); })();
    for (std::thread& opener : openers) opener.join();
    if (!desktop) return fail(desktop_reason);
    if (!clipboard) return fail(clipboard_reason);
    if (!input.injector || !input.watch) return fail(input_reason);
    if (!shortcuts) return fail(shortcuts_reason);
    desktop_ = std::move(desktop);
    clipboard_ = std::move(clipboard);
    input_ = std::move(input);
    shortcuts_ = std::move(shortcuts);
    return Status();
  }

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
};

}  // namespace
}  // namespace qado::platform::x11

// Xlib's macros (Status, None, Bool) come after everything that names the platform's types.
#include <X11/Xlib.h>

namespace qado::platform::x11 {

std::unique_ptr<Platform> make_platform(std::string* error) {
  auto fail = [error](std::string text) -> std::unique_ptr<Platform> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  // Several services share a connection between threads (shortcuts: the event thread and the
  // registering callers); Xlib must know before its first call.
  if (!XInitThreads()) return fail("Xlib cannot be used from several threads");
  // GTK is set up here, on the thread that becomes the main thread, before any window is made.
  if (!init_toolkit()) return fail("cannot open the X display");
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
