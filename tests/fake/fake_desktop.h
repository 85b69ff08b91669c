#pragma once
// An in-memory desktop for tests. It implements every platform service; other applications' windows
// hold a text buffer with caret and selection, so that injected Ctrl+C, Ctrl+V, Ctrl+Z, Backspace,
// Shift+Home and Unicode characters act on the foreground window as an editor would. The test acts
// as the user and as the other applications through the methods below, and reads back a record of
// every call.
//
// Injected keys that act (on the foreground window): Ctrl+C copies the selection (with none the
// clipboard is left alone), Ctrl+V replaces the selection with the clipboard text, Ctrl+Z undoes,
// Backspace erases, Shift+Home selects to the start of the line, Unicode events type their
// character (surrogate pairs joined). Every other key is recorded and changes only the key state.
//
// Threads: every method may be called from any thread. One internal lock guards the state; it is
// never held while a sink, handler or main-thread task of the program runs, so those may call back.
// Handlers of the program (shortcuts, tray, page commands, second instance) run on the fake main
// thread, a real thread; the test's calls that deliver to them wait until they have run. Input
// events reach the watch's sink on the thread of the test call that made them, one at a time (a
// sink must not make user input itself).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_main_thread.h"
#include "fake/text_buffer.h"
#include "platform/platform.h"

namespace qado::fake {

using platform::WindowId;

struct WindowSpec {
  std::string title{};
  std::optional<std::string> process{};  // executable name; none: the process cannot be found
  bool visible = true;
  bool fullscreen = false;
  std::size_t monitor = 0;
  int language = platform::LANG_ENGLISH;  // the window's layout: the first installed one of this
  std::string text{};                     // initial text, caret at its end
  bool ignores_copy = false;              // Ctrl+C does nothing (an application that does not copy)
  bool ignores_layout_requests = false;
  // The copy lands on the clipboard only this long after Ctrl+C (seen by the next clipboard call).
  std::chrono::milliseconds copy_delay{0};
};

struct ClipboardWrite {
  bool by_program = true;  // false: another application wrote it
  enum class Kind { Text, Image, Clear } kind = Kind::Text;
  std::string text{};
  bool exclude_from_history = false;
};

struct WebWindowState {
  platform::WebWindowSpec spec{};
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  platform::Point position{};
  double scale = 1.0;
  bool ignore_cursor = false;
  std::optional<platform::Rect> input_region{};
  std::optional<std::string> theme{};
};

struct EmittedEvent {
  std::string event{};
  std::string payload_json{};
};

struct PageAnswer {
  bool ok = false;
  std::string json_or_error{};
};

struct TrayState {
  std::string id{};
  platform::RgbaImage icon{};
  std::string tooltip{};
  std::vector<platform::MenuItem> menu{};
};

struct LaunchCall {
  enum class Kind { RevealFile, MailLink, Installer } kind = Kind::RevealFile;
  std::string argument{};
};

class FakeDesktop final : public platform::Platform {
 public:
  FakeDesktop();
  ~FakeDesktop() override;
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  // Platform.
  platform::MainThread& main_thread() override { return main_; }
  platform::Application& application() override;
  platform::WebWindows& web_windows() override;
  platform::Tray& tray() override;
  platform::GlobalShortcuts& shortcuts() override;
  platform::Desktop& desktop() override;
  platform::KeyboardInjector& injector() override;
  platform::Clipboard& clipboard() override;
  platform::InputWatch& input_watch() override;
  platform::Autostart& autostart() override;
  platform::Launcher& launcher() override;
  platform::HttpClient& http() override;
  const platform::ImageCodec& image_codec() override;
  platform::Folders folders() override;

  // Every call the program made, one short line each ("clipboard.write_text excluded"), in order.
  std::vector<std::string> calls() const;
  void clear_calls();
  // Waits until the fake main thread has run everything posted so far.
  void drain_main_thread() { main_.drain(); }

  // Windows of other applications.
  WindowId add_window(WindowSpec spec);
  void remove_window(WindowId window);
  // Brings the window to the front (it also gets the keyboard focus); the input watch reports it.
  void set_foreground(WindowId window);
  void set_fullscreen(WindowId window, bool fullscreen);
  void set_fullscreen_unreadable(bool unreadable);
  void set_window_language(WindowId window, int language);
  void set_copy_behaviour(WindowId window, bool ignores_copy, std::chrono::milliseconds delay);
  void set_installed_layouts(std::vector<platform::KeyboardLayout> layouts);
  void set_monitors(std::vector<platform::MonitorArea> monitors);  // the first is the primary
  // Layout requests the program made, in order: (window, layout id).
  std::vector<std::pair<WindowId, std::uint64_t>> layout_requests() const;

  // A window's text (UTF-8), caret and selection in code points.
  std::string text(WindowId window) const;
  void set_text(WindowId window, std::string_view text);
  void select(WindowId window, std::size_t start, std::size_t end);
  std::string selected_text(WindowId window) const;
  std::size_t caret(WindowId window) const;
  std::size_t undo_steps(WindowId window) const;

  // The user. Keys and buttons change the key state and reach the input watch; a tap with text
  // also types that text into the foreground window, as the key would have.
  void user_key(std::uint16_t vk, bool down);
  void user_types(std::uint16_t vk, std::string_view typed);
  void user_button(platform::MouseButton button, bool down, platform::Point at);
  // Sets a key's state without any event (a key held since before the watch started).
  void hold_key(std::uint16_t vk, bool down);
  void set_watch_failures(platform::InputWatchStatus status);
  bool watch_started() const;

  // The injector: every batch as given, and how the next ones fail.
  std::vector<std::vector<platform::KeyInput>> injected_batches() const;
  // From now on, at most max_events of each batch are injected and the error is reported; none
  // injects everything again.
  void set_injection_limit(std::optional<std::size_t> max_events, std::string error = {});

  // The clipboard as another application sees it.
  void other_app_set_text(std::string_view text);
  void other_app_set_image(const platform::RgbaImage& image);
  void other_app_clear();
  std::optional<std::string> clipboard_text();  // lands copies that are due
  std::optional<platform::RgbaImage> clipboard_image() const;
  bool clipboard_excluded_from_history() const;
  std::uint64_t clipboard_sequence();
  std::vector<ClipboardWrite> clipboard_writes() const;
  void set_clipboard_write_failure(bool fail);
  void set_clipboard_unreadable(bool unreadable);

  // Global shortcuts: combinations another application holds, what the program registered, and
  // presses delivered as Pressed then Released through the program's handler on the main thread.
  bool hold_by_other(std::string_view text);  // false when the text does not parse
  void release_by_other(std::string_view text);
  std::vector<platform::Combination> registered_shortcuts() const;
  bool press(const platform::Combination& combination);  // false when not registered
  bool press(std::string_view text);

  // Web windows: their state, the events sent to the pages, and page calls.
  std::optional<WebWindowState> web_window(std::string_view label) const;
  std::vector<EmittedEvent> emitted() const;
  void set_web_create_failure(std::optional<std::string> error);
  void set_scale_factor(std::string_view label, double scale);
  // Calls the program's command handler as the page of that window would; none when the window
  // or the handler is missing or no reply came within the timeout.
  std::optional<PageAnswer> call_from_page(
      std::string_view label, std::string_view command, std::string_view args_json,
      std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::optional<platform::SchemeResponse> serve(std::string_view path);
  // The user closes the window; true when it closed (the program did not cancel).
  bool request_close(std::string_view label);

  // The tray icon.
  std::optional<TrayState> tray_state() const;
  void set_tray_failure(std::optional<std::string> error);  // create and set_menu fail with it
  void click_tray_item(std::string_view item_id);
  void tray_icon_event(const platform::TrayIconEvent& event);

  // The application: another running instance, a second launch, the exit code.
  void set_other_instance_running(bool running);
  void launch_second_instance(std::vector<std::string> args, std::string cwd);
  bool application_running() const;

  // Autostart, launcher, HTTP, images, folders.
  std::optional<std::vector<std::string>> autostart_entry() const;  // args when enabled
  void set_autostart_failure(std::optional<std::string> error);
  std::vector<LaunchCall> launches() const;
  void set_launcher_failure(bool fail);
  void set_http_response(std::string url, platform::HttpResult result);
  std::vector<std::string> http_requests() const;
  void set_system_icon_size(int pixels);
  void set_png_decoding(bool works);
  void set_folders(platform::Folders folders);

 private:
  class AppImpl;
  class WebImpl;
  class TrayImpl;
  class ShortcutsImpl;
  class DesktopImpl;
  class InjectorImpl;
  class ClipboardImpl;
  class WatchImpl;
  class AutostartImpl;
  class LauncherImpl;
  class HttpImpl;
  class ImageImpl;

  struct Window {
    WindowSpec spec{};
    std::uint64_t layout = 0;
    TextBuffer buffer{};
  };
  struct Clip {
    ClipboardWrite::Kind kind = ClipboardWrite::Kind::Clear;  // Clear: empty
    std::string text{};
    platform::RgbaImage image{};
    bool excluded = false;
  };
  struct PendingCopy {
    std::chrono::steady_clock::time_point due{};
    std::string text{};
  };

  // All below with mutex_ held.
  void log(std::string line);
  Window* window_locked(WindowId window);
  const Window& window_or_abort(WindowId window) const;
  Window& window_or_abort(WindowId window);
  std::uint64_t layout_for_language(int language) const;
  void set_clip_locked(Clip clip, bool by_program);
  void land_due_copies_locked();
  bool key_down_locked(std::uint16_t vk) const;
  void set_key_locked(std::uint16_t vk, bool down);
  void act_on_key_locked(const platform::KeyInput& key);
  void type_locked(std::u32string_view text);
  // Hands the event to the watch's sink (taken under mutex_, called without it).
  void deliver(platform::InputEvent event);
  std::function<void(const platform::Combination&, platform::ShortcutState)> shortcut_handler()
      const;

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;

  std::map<WindowId, Window> windows_;
  std::vector<WindowId> window_order_;
  WindowId next_window_ = 0x10001;
  WindowId foreground_ = platform::NO_WINDOW;
  bool fullscreen_unreadable_ = false;
  std::vector<platform::KeyboardLayout> layouts_;
  std::vector<platform::MonitorArea> monitors_;
  std::vector<std::pair<WindowId, std::uint64_t>> layout_requests_;

  std::set<std::uint16_t> keys_down_;
  std::optional<char16_t> pending_high_surrogate_;
  std::vector<std::vector<platform::KeyInput>> batches_;
  std::optional<std::size_t> injection_limit_;
  std::string injection_error_;

  Clip clip_;
  std::uint64_t clip_sequence_ = 1;
  std::vector<ClipboardWrite> clip_writes_;
  std::vector<PendingCopy> pending_copies_;
  bool clip_write_fails_ = false;
  bool clip_unreadable_ = false;

  std::function<void(const platform::InputEvent&)> sink_;
  platform::InputWatchStatus watch_failures_;
  std::mutex delivery_mutex_;  // keeps events in order; held while the sink runs

  std::vector<platform::Combination> held_by_others_;
  std::vector<platform::Combination> registered_;
  std::function<void(const platform::Combination&, platform::ShortcutState)> shortcut_handler_;

  std::map<std::string, WebWindowState, std::less<>> web_windows_;
  std::optional<platform::WebHandlers> web_handlers_;
  std::vector<EmittedEvent> emitted_;
  std::optional<std::string> web_create_failure_;

  std::optional<TrayState> tray_;
  std::function<void(std::string_view)> tray_on_menu_;
  std::function<void(const platform::TrayIconEvent&)> tray_on_icon_;
  std::optional<std::string> tray_failure_;

  bool other_instance_ = false;
  bool running_ = false;
  std::optional<int> exit_code_;
  std::function<void(std::vector<std::string>, std::string)> on_second_instance_;

  std::optional<std::vector<std::string>> autostart_;
  std::optional<std::string> autostart_failure_;
  std::vector<LaunchCall> launches_;
  bool launcher_fails_ = false;
  std::map<std::string, platform::HttpResult, std::less<>> http_table_;
  std::vector<std::string> http_requests_;
  int icon_size_ = 32;
  bool png_decodes_ = true;
  platform::Folders folders_;

  std::unique_ptr<AppImpl> app_;
  std::unique_ptr<WebImpl> web_;
  std::unique_ptr<TrayImpl> tray_impl_;
  std::unique_ptr<ShortcutsImpl> shortcuts_;
  std::unique_ptr<DesktopImpl> desktop_;
  std::unique_ptr<InjectorImpl> injector_;
  std::unique_ptr<ClipboardImpl> clipboard_;
  std::unique_ptr<WatchImpl> watch_;
  std::unique_ptr<AutostartImpl> autostart_impl_;
  std::unique_ptr<LauncherImpl> launcher_;
  std::unique_ptr<HttpImpl> http_;
  std::unique_ptr<ImageImpl> image_;
  std::condition_variable exit_signal_;
  // Last, so that it stops (running what is queued) before anything else goes.
  FakeMainThread main_;
};

}  // namespace qado::fake
