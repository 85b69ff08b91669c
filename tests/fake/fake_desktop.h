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
// A terminal window (WindowSetup::terminal) takes Backspace and typed characters only: Ctrl+C,
// Ctrl+V, Ctrl+Z and Shift+Home harm it ("terminal.harmed" in the call record). Layouts are per
// window unless set_layout_per_desktop makes them one for the whole desktop, as on X11.
//
// Each service lives in its own file (fake_<service>.h) with its own lock; what several of them act
// on together (windows and their text, key state, clipboard, the call record) is in FakeCore.
//
// Threads: every method may be called from any thread. No lock is held while a sink, handler or
// main-thread task of the program runs, so those may call back.
// Handlers of the program (shortcuts, tray, page commands, second instance) run on the fake main
// thread, a real thread; the test's calls that deliver to them wait until they have run. Input
// events reach the watch's sink on the thread of the test call that made them, one at a time (a
// sink must not make user input itself).
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake/fake_application.h"
#include "fake/fake_autostart.h"
#include "fake/fake_clipboard.h"
#include "fake/fake_core.h"
#include "fake/fake_http.h"
#include "fake/fake_image_codec.h"
#include "fake/fake_injector.h"
#include "fake/fake_input_watch.h"
#include "fake/fake_launcher.h"
#include "fake/fake_main_thread.h"
#include "fake/fake_shortcuts.h"
#include "fake/fake_tray.h"
#include "fake/fake_web_windows.h"
#include "fake/fake_windows.h"
#include "platform/platform.h"

namespace qado::fake {

class FakeDesktop final : public platform::Platform {
 public:
  FakeDesktop() = default;
  ~FakeDesktop() override = default;
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  // Platform.
  platform::MainThread& main_thread() override { return main_; }
  platform::Application& application() override { return application_; }
  platform::WebWindows& web_windows() override { return web_; }
  platform::Tray& tray() override { return tray_; }
  platform::GlobalShortcuts& shortcuts() override { return shortcuts_; }
  platform::Desktop& desktop() override { return windows_; }
  platform::KeyboardInjector& injector() override { return injector_; }
  platform::Clipboard& clipboard() override { return clipboard_; }
  platform::InputWatch& input_watch() override { return watch_; }
  platform::Autostart& autostart() override { return autostart_; }
  platform::Launcher& launcher() override { return launcher_; }
  platform::HttpClient& http() override { return http_; }
  const platform::ImageCodec& image_codec() override { return image_; }
  platform::Folders folders() override;
  platform::Status open_display_services() override {
    core_.log("platform.open_display_services");
    std::lock_guard lock(display_mutex_);
    return display_failure_ ? platform::fail(*display_failure_) : platform::Status();
  }
  void release_free_memory() override {
    core_.log("platform.release_free_memory");
    std::function<void()> release;
    {
      std::lock_guard lock(display_mutex_);
      release = memory_release_;
    }
    if (release) release();
  }

  // Every call the program made, one short line each ("clipboard.write_text excluded"), in order.
  std::vector<std::string> calls() const;
  void clear_calls();
  // Waits until the fake main thread has run everything posted so far.
  void drain_main_thread() { main_.drain(); }
  // Tasks other threads have handed to the main thread so far.
  std::size_t main_thread_hops() const { return main_.hops(); }
  std::chrono::nanoseconds main_thread_busy() const { return main_.busy(); }

  // Windows of other applications.
  WindowId add_window(WindowSetup setup) { return windows_.add_window(std::move(setup)); }
  void remove_window(WindowId window) { windows_.remove_window(window); }
  // Brings the window to the front (it also gets the keyboard focus); the input watch reports it.
  void set_foreground(WindowId window) { watch_.set_foreground(window); }
  void set_fullscreen(WindowId window, bool fullscreen) {
    windows_.set_fullscreen(window, fullscreen);
  }
  void set_fullscreen_unreadable(bool unreadable) {
    windows_.set_fullscreen_unreadable(unreadable);
  }
  void set_window_language(WindowId window, int language) {
    windows_.set_window_language(window, language);
  }
  void set_input_secure(bool secure) { windows_.set_input_secure(secure); }
  void set_copy_behaviour(WindowId window, bool ignores_copy, std::chrono::milliseconds delay) {
    windows_.set_copy_behaviour(window, ignores_copy, delay);
  }
  void set_installed_layouts(std::vector<platform::KeyboardLayout> layouts) {
    windows_.set_installed_layouts(std::move(layouts));
  }
  void set_layout_per_desktop(bool per_desktop) { windows_.set_layout_per_desktop(per_desktop); }
  void set_layout_request_hook(std::function<void()> hook) {
    windows_.set_layout_request_hook(std::move(hook));
  }
  // The first is the primary.
  void set_monitors(std::vector<platform::MonitorArea> monitors) {
    windows_.set_monitors(std::move(monitors));
  }
  void set_desktop_shell_processes(std::vector<std::string> names) {
    windows_.set_desktop_shell_processes(std::move(names));
  }
  // Layout requests the program made, in order: (window, layout id).
  std::vector<std::pair<WindowId, std::uint64_t>> layout_requests() const {
    return windows_.layout_requests();
  }

  // A window's text (UTF-8), caret and selection in code points.
  std::string text(WindowId window) const { return windows_.text(window); }
  void set_text(WindowId window, std::string_view text) { windows_.set_text(window, text); }
  void select(WindowId window, std::size_t start, std::size_t end) {
    windows_.select(window, start, end);
  }
  std::string selected_text(WindowId window) const { return windows_.selected_text(window); }
  std::size_t caret(WindowId window) const { return windows_.caret(window); }
  std::size_t undo_steps(WindowId window) const { return windows_.undo_steps(window); }

  // The user. Keys and buttons change the key state and reach the input watch; a tap with text
  // also types that text into the foreground window, as the key would have.
  void user_key(std::uint16_t vk, bool down) { watch_.user_key(vk, down); }
  void user_types(std::uint16_t vk, std::string_view typed) { watch_.user_types(vk, typed); }
  void user_button(platform::MouseButton button, bool down, platform::Point at) {
    watch_.user_button(button, down, at);
  }
  // Sets a key's state without any event (a key held since before the watch started).
  void hold_key(std::uint16_t vk, bool down) { watch_.hold_key(vk, down); }
  void set_watch_failures(WatchFailures failures) { watch_.set_failures(std::move(failures)); }
  bool watch_started() const { return watch_.started(); }

  // The injector: every batch as given, and how the next ones fail.
  std::vector<std::vector<platform::KeyInput>> injected_batches() const {
    return injector_.batches();
  }
  // From now on, at most max_events of each batch are injected and the error is reported; none
  // injects everything again.
  void set_injection_limit(std::optional<std::size_t> max_events, std::string error = {}) {
    injector_.set_limit(max_events, std::move(error));
  }

  // The clipboard as another application sees it.
  void other_app_set_text(std::string_view text) { clipboard_.other_app_set_text(text); }
  void other_app_set_image(const platform::RgbaImage& image) {
    clipboard_.other_app_set_image(image);
  }
  void other_app_clear() { clipboard_.other_app_clear(); }
  void other_app_set_forms(std::vector<platform::ClipboardFormat> forms,
                           std::optional<std::string> text = std::nullopt) {
    clipboard_.other_app_set_forms(std::move(forms), std::move(text));
  }
  std::vector<platform::ClipboardFormat> clipboard_forms() const {
    return clipboard_.current_forms();
  }
  void other_app_select(std::string_view text, platform::WindowId owner) {
    clipboard_.other_app_select(text, owner);
  }
  std::optional<std::string> clipboard_text() { return clipboard_.current_text(); }
  std::optional<platform::RgbaImage> clipboard_image() const { return clipboard_.current_image(); }
  bool clipboard_excluded_from_history() const { return clipboard_.excluded_from_history(); }
  std::uint64_t clipboard_sequence() { return clipboard_.sequence_number(); }
  std::vector<ClipboardWrite> clipboard_writes() const { return clipboard_.writes(); }
  void set_clipboard_write_failure(bool fail) { clipboard_.set_write_failure(fail); }
  void set_clipboard_unreadable(bool unreadable) { clipboard_.set_unreadable(unreadable); }
  void set_clipboard_manager(bool running) { clipboard_.set_manager(running); }
  bool clipboard_handed_over() const { return clipboard_.handed_over(); }
  void while_snapshot_is_read(std::function<void()> step) {
    clipboard_.set_snapshot_hook(std::move(step));
  }

  // Global shortcuts: combinations another application holds, what the program registered, and
  // presses delivered as Pressed then Released through the program's handler on the main thread.
  bool hold_by_other(std::string_view text) { return shortcuts_.hold_by_other(text); }
  void release_by_other(std::string_view text) { shortcuts_.release_by_other(text); }
  std::vector<platform::Combination> registered_shortcuts() const {
    return shortcuts_.registered();
  }
  // False when not registered.
  // Pressed at `at` (by default now) on the clock of the input watch's events.
  bool press(const platform::Combination& combination,
             std::optional<std::chrono::steady_clock::time_point> at = std::nullopt) {
    return shortcuts_.press(combination, at);
  }
  bool press(std::string_view text,
             std::optional<std::chrono::steady_clock::time_point> at = std::nullopt) {
    return shortcuts_.press(text, at);
  }

  // Web windows: their state, the events sent to the pages, and page calls.
  std::optional<WebWindowState> web_window(std::string_view label) const {
    return web_.window(label);
  }
  std::vector<EmittedEvent> emitted() const { return web_.emitted(); }
  void set_web_create_failure(std::optional<std::string> error) {
    web_.set_create_failure(std::move(error));
  }
  void set_scale_factor(std::string_view label, double scale) {
    web_.set_scale_factor(label, scale);
  }
  // Calls the program's command handler as the page of that window would; none when the window
  // or the handler is missing or no reply came within the timeout.
  std::optional<PageAnswer> call_from_page(
      std::string_view label, std::string_view command, std::string_view args_json,
      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return web_.call_from_page(label, command, args_json, timeout);
  }
  std::optional<platform::SchemeResponse> serve(std::string_view path) { return web_.serve(path); }
  // The user closes the window; true when it closed (the program did not cancel).
  bool request_close(std::string_view label) { return web_.request_close(label); }

  // The tray icon.
  std::optional<TrayState> tray_state() const { return tray_.state(); }
  // Create and set_menu fail with it.
  void set_tray_failure(std::optional<std::string> error) { tray_.set_failure(std::move(error)); }
  void set_display_failure(std::optional<std::string> error) {
    std::lock_guard lock(display_mutex_);
    display_failure_ = std::move(error);
  }
  // What release_free_memory does besides being logged (a benchmark gives the real one).
  void set_memory_release(std::function<void()> release) {
    std::lock_guard lock(display_mutex_);
    memory_release_ = std::move(release);
  }
  void click_tray_item(std::string_view item_id) { tray_.click_item(item_id); }
  void tray_icon_event(const platform::TrayIconEvent& event) { tray_.icon_event(event); }

  // The application: another running instance, a second launch, the exit code.
  void set_other_instance_running(bool running) {
    application_.set_other_instance_running(running);
  }
  void launch_second_instance(std::vector<std::string> args, std::string cwd) {
    application_.launch_second_instance(std::move(args), std::move(cwd));
  }
  bool application_running() const { return application_.running(); }
  void deliver_quit_signal() { application_.deliver_quit_signal(); }

  // Autostart, launcher, HTTP, images, folders.
  std::optional<std::vector<std::string>> autostart_entry() const {  // args when enabled
    return autostart_.entry();
  }
  void set_autostart_failure(std::optional<std::string> error) {
    autostart_.set_failure(std::move(error));
  }
  std::vector<LaunchCall> launches() const { return launcher_.launches(); }
  void set_launcher_failure(bool fail) { launcher_.set_failure(fail); }
  void set_launch_outcome(platform::Status outcome) { launcher_.set_outcome(std::move(outcome)); }
  void set_http_response(std::string url, platform::Result<platform::HttpResponse> result) {
    http_.set_response(std::move(url), std::move(result));
  }
  std::vector<std::string> http_requests() const { return http_.requests(); }
  void set_system_icon_size(int pixels) { image_.set_system_icon_size(pixels); }
  void set_png_decoding(bool works) { image_.set_decoding(works); }
  void set_folders(platform::Folders folders);

 private:
  FakeCore core_;
  FakeApplication application_{core_, main_};
  FakeWebWindows web_{core_, main_};
  FakeTray tray_{core_, main_};
  FakeShortcuts shortcuts_{core_, main_};
  FakeWindows windows_{core_};
  FakeInjector injector_{core_};
  FakeClipboard clipboard_{core_};
  FakeInputWatch watch_{core_};
  FakeAutostart autostart_{core_};
  FakeLauncher launcher_{core_};
  FakeHttp http_{core_};
  FakeImageCodec image_{core_};
  mutable std::mutex folders_mutex_;
  platform::Folders folders_;
  std::mutex display_mutex_;
  std::optional<std::string> display_failure_;  // what opening the display's services answers
  std::function<void()> memory_release_;        // what release_free_memory does besides logging
  // Last, so that it stops (running what is queued) before anything else goes. The services above
  // only keep a reference to it until then.
  FakeMainThread main_;
};

}  // namespace qado::fake
