#pragma once
// The desktop service: other applications' windows (kept in the core with their text), the
// installed layouts, the monitors and the full-screen state; and the test's controls over them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake/fake_core.h"
#include "platform/desktop.h"

namespace qado::fake {

class FakeWindows final : public platform::Desktop {
 public:
  explicit FakeWindows(FakeCore& core);

  WindowId foreground_window() override;
  std::optional<std::string> window_process_name(WindowId window) override;
  bool is_own_window(WindowId window) override;
  // "gnome-shell" and "xfce4-panel" unless a test sets others.
  std::vector<std::string> desktop_shell_processes() override;
  std::vector<WindowId> visible_titled_windows() override;
  bool is_terminal_window(WindowId window) override;
  bool same_client(WindowId a, WindowId b) override;
  std::optional<int> window_layout_language(WindowId window) override;
  std::vector<platform::KeyboardLayout> installed_layouts() override;
  void request_layout(WindowId window, std::uint64_t layout_id) override;
  std::optional<bool> fullscreen_in_front() override;
  std::optional<platform::MonitorArea> monitor_of_window(WindowId window) override;
  bool input_is_secure() override;

  WindowId add_window(WindowSetup setup);
  void remove_window(WindowId window);
  void set_fullscreen(WindowId window, bool fullscreen);
  void set_fullscreen_unreadable(bool unreadable);
  void set_window_language(WindowId window, int language);
  void set_copy_behaviour(WindowId window, bool ignores_copy, std::chrono::milliseconds delay);
  void set_installed_layouts(std::vector<platform::KeyboardLayout> layouts);
  // One layout for the whole desktop, as on X11: a request changes it for every window.
  void set_layout_per_desktop(bool per_desktop);
  // Runs after each layout request has been taken (for a test whose clock moves meanwhile).
  void set_layout_request_hook(std::function<void()> hook);
  void set_monitors(std::vector<platform::MonitorArea> monitors);
  void set_desktop_shell_processes(std::vector<std::string> names);
  // A password field has the focus, or another client holds the keyboard grab: keys the user
  // types meanwhile come marked secure.
  void set_input_secure(bool secure);
  std::vector<std::pair<WindowId, std::uint64_t>> layout_requests() const;

  std::string text(WindowId window) const;
  void set_text(WindowId window, std::string_view text);
  void select(WindowId window, std::size_t start, std::size_t end);
  std::string selected_text(WindowId window) const;
  std::size_t caret(WindowId window) const;
  std::size_t undo_steps(WindowId window) const;

 private:
  std::uint64_t layout_for_language(int language) const;  // mutex_ held
  void take_layout_request(WindowId window, std::uint64_t layout_id);

  FakeCore& core_;
  mutable std::mutex mutex_;
  bool fullscreen_unreadable_ = false;
  bool layout_per_desktop_ = false;
  std::vector<platform::KeyboardLayout> layouts_;
  std::vector<platform::MonitorArea> monitors_;
  std::vector<std::string> shell_processes_{"gnome-shell", "xfce4-panel"};
  std::vector<std::pair<WindowId, std::uint64_t>> layout_requests_;
  std::function<void()> layout_request_hook_;
};

}  // namespace qado::fake
