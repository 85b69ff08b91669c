#pragma once
// What a platform implementation is checked against: the services under test, plus the actions of
// "the user" and of "another application" on the same desktop. Each implementation provides a
// Harness (the in-memory desktop directly; the X11 layer with Xvfb, xterm, xclip and xdotool) and
// instantiates the suites below with it:
//
//   INSTANTIATE_TEST_SUITE_P(X11, ClipboardContract,
//                            ::testing::Values(HarnessParam{"x11", make}), harness_name);
//
// Link the target with qado_contract (an object library, so the suites are registered).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_services.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/input_watch.h"
#include "platform/main_thread.h"
#include "platform/shortcuts.h"
#include "platform/tray.h"
#include "platform/web_windows.h"

namespace qado::contract {

// What a page saw: a command's answer, or an event sent to it.
struct PageAnswer {
  bool ok = false;
  std::string json_or_error;  // the reply's value as JSON, or the error text
};
struct PageEvent {
  std::string name;
  std::string payload_json;
};

class Harness {
 public:
  virtual ~Harness() = default;

  // The services under test.
  virtual platform::MainThread& main_thread() = 0;
  virtual platform::Clipboard& clipboard() = 0;
  virtual platform::KeyboardInjector& injector() = 0;
  virtual platform::InputWatch& input_watch() = 0;
  virtual platform::GlobalShortcuts& shortcuts() = 0;
  virtual platform::Desktop& desktop() = 0;
  virtual platform::Tray& tray() = 0;
  virtual platform::WebWindows& web_windows() = 0;
  // The application, on the harness's main thread; run() turns the loop on the calling thread.
  virtual platform::Application& application() = 0;

  // Called between two polls of a condition; lets a harness run an event loop if it needs to.
  virtual void idle() {}

  // Another application's window that shows what is typed into it, in front and focused. Its
  // layout group can be switched to Arabic and English.
  virtual platform::WindowId open_text_window(const std::string& title) = 0;
  // What that window shows now, as UTF-8.
  virtual std::string window_text(platform::WindowId window) = 0;
  // The process name the desktop should report for such a window ("xterm").
  virtual std::string text_window_process() = 0;
  virtual void set_fullscreen(platform::WindowId window, bool fullscreen) = 0;

  // Another application and the clipboard.
  virtual void other_app_set_clipboard_text(const std::string& text) = 0;
  virtual std::optional<std::string> other_app_clipboard_text() = 0;
  virtual void other_app_set_clipboard_image(const platform::RgbaImage& image) = 0;
  virtual std::optional<platform::RgbaImage> other_app_clipboard_image() = 0;
  // Whether the clipboard's content carries the mark that keeps it out of clipboard histories.
  virtual bool other_app_sees_history_exclusion() = 0;
  // A form that is neither text nor image ("text/uri-list"), alone on the clipboard.
  virtual void other_app_set_clipboard_form(const std::string& name, const std::string& data) = 0;
  virtual std::optional<std::string> other_app_clipboard_form(const std::string& name) = 0;
  // Another application's selection (the primary selection), with its owner window.
  virtual void other_app_select(const std::string& text) = 0;

  // Another application holds a system-wide shortcut; false when the text cannot be held.
  virtual bool other_app_holds_shortcut(const std::string& text) = 0;

  // The user, through the desktop's own input path (not the injector under test).
  virtual void user_key(std::uint16_t vk, bool down) = 0;
  virtual void user_presses_shortcut(const std::string& text) = 0;

  // The user starts the program again with these arguments (those after the program's name) from
  // that folder, while the application app_id runs; the exit code of that launch.
  virtual int launch_again(const std::string& app_id, const std::vector<std::string>& args,
                           const std::string& folder) = 0;

  // The pages of the web windows. Windows are created with page_handlers(program's handlers),
  // which the harness may extend to drive and watch its own pages (it serves their content).
  virtual platform::WebHandlers page_handlers(platform::WebHandlers program) = 0;
  // Waits until the page of each window has loaded.
  virtual bool pages_loaded(const std::vector<std::string>& labels) = 0;
  // The page of the window calls the command as the page bridge does; none when no answer came.
  virtual std::optional<PageAnswer> page_calls(const std::string& label, const std::string& command,
                                               const std::string& args_json) = 0;
  // Every event the page of that window has received so far, in order.
  virtual std::vector<PageEvent> page_events(const std::string& label) = 0;
};

struct HarnessParam {
  std::string name;
  std::function<std::unique_ptr<Harness>()> make;
};

inline void PrintTo(const HarnessParam& param, std::ostream* out) {
  *out << param.name;
}
inline std::string harness_name(const ::testing::TestParamInfo<HarnessParam>& info) {
  return info.param.name;
}

// Polls until the condition holds or the timeout passes; returns its last value.
inline bool eventually(Harness& harness, const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    harness.idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ContractTest : public ::testing::TestWithParam<HarnessParam> {
 protected:
  void SetUp() override {
    harness_ = GetParam().make();
    ASSERT_NE(harness_, nullptr) << "no harness for " << GetParam().name;
  }
  void TearDown() override { harness_.reset(); }
  Harness& h() { return *harness_; }

 private:
  std::unique_ptr<Harness> harness_;
};

class MainThreadContract : public ContractTest {};
class ClipboardContract : public ContractTest {};
class InputContract : public ContractTest {};
class ShortcutsContract : public ContractTest {};
class DesktopContract : public ContractTest {};
class TrayContract : public ContractTest {};
class ApplicationContract : public ContractTest {};
class WebWindowsContract : public ContractTest {};

}  // namespace qado::contract
