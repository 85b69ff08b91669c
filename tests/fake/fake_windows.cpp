/*
 * Answers the desktop's queries about windows, keyboard layouts and monitors from the window table
 * in FakeCore::State, and gives tests setters to build and change that table. Per-window data
 * (setup, layout, text buffer, foreground and order) is reached through core_.with. The installed
 * layouts, monitors, shell process names and layout switches live here under mutex_. Wherever both
 * are needed, mutex_ is taken first and held around core_.with, never the other way round. The
 * queries look windows up with s.window and answer nullopt, false or a default for an unknown id.
 */
#include "fake/fake_windows.h"

#include <algorithm>

#include "base/text.h"

namespace qado::fake {

using namespace qado::platform;
using State = FakeCore::State;

// Defaults are two installed layouts, with ids 1 and 2, and one monitor. set_installed_layouts and
// set_monitors replace them.
FakeWindows::FakeWindows(FakeCore& core)
    : core_(core),
      layouts_{{1, LANG_ENGLISH, "us"}, {2, LANG_ARABIC, "ara"}},
      monitors_{{Rect{0, 0, 1280, 800}, Rect{0, 0, 1280, 760}}} {}

WindowId FakeWindows::foreground_window() {
  return core_.with([](State& s) {
    s.log("desktop.foreground_window");
    return s.foreground;
  });
}

std::optional<std::string> FakeWindows::window_process_name(WindowId window) {
  return core_.with([&](State& s) -> std::optional<std::string> {
    s.log("desktop.window_process_name " + hex(window));
    const auto* w = s.window(window);
    if (w == nullptr || !w->setup.process) return std::nullopt;
    // Process names are reported lowercased, whatever case the window was set up with.
    return base::lower_unicode(*w->setup.process);
  });
}

bool FakeWindows::is_own_window(WindowId window) {
  return core_.with([&](State& s) {
    s.log("desktop.is_own_window " + hex(window));
    const auto* w = s.window(window);
    return w != nullptr && w->setup.own;
  });
}

std::vector<std::string> FakeWindows::desktop_shell_processes() {
  core_.with([](State& s) { s.log("desktop.desktop_shell_processes"); });
  std::lock_guard lock(mutex_);
  return shell_processes_;
}

void FakeWindows::set_desktop_shell_processes(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  shell_processes_ = std::move(names);
}

std::vector<WindowId> FakeWindows::visible_titled_windows() {
  return core_.with([](State& s) {
    s.log("desktop.visible_titled_windows");
    std::vector<WindowId> out;
    // window_order keeps creation order, and add_window and remove_window change it together with
    // windows, so at finds every id.
    for (WindowId id : s.window_order) {
      const auto& w = s.windows.at(id);
      if (w.setup.visible && !w.setup.title.empty()) out.push_back(id);
    }
    return out;
  });
}

bool FakeWindows::is_terminal_window(WindowId window) {
  return core_.with([&](State& s) {
    s.log("desktop.is_terminal_window " + hex(window));
    const auto* w = s.window(window);
    return w != nullptr && w->setup.terminal;
  });
}

bool FakeWindows::same_client(WindowId a, WindowId b) {
  return core_.with([&](State& s) {
    s.log("desktop.same_client " + hex(a) + " " + hex(b));
    // A window with no client set counts as its own client. If b's client is set to a,
    // same_client(a, b) is true, while two unrelated windows differ.
    const auto client = [&](WindowId id) {
      const auto* w = s.window(id);
      return w != nullptr && w->setup.client != NO_WINDOW ? w->setup.client : id;
    };
    // NO_WINDOW is never the same client as anything, itself included.
    return a != NO_WINDOW && b != NO_WINDOW && client(a) == client(b);
  });
}

std::optional<int> FakeWindows::window_layout_language(WindowId window) {
  std::lock_guard lock(mutex_);
  const auto layout = core_.with([&](State& s) -> std::optional<std::uint64_t> {
    s.log("desktop.window_layout_language " + hex(window));
    const auto* w = s.window(window);
    if (w == nullptr) return std::nullopt;
    return w->layout;
  });
  if (!layout) return std::nullopt;
  // A layout id that is not installed has no language. An example is 0, which add_window gives for
  // a language no layout has.
  for (const auto& installed : layouts_) {
    if (installed.id == *layout) return installed.language;
  }
  return std::nullopt;
}

std::vector<KeyboardLayout> FakeWindows::installed_layouts() {
  std::lock_guard lock(mutex_);
  core_.log("desktop.installed_layouts");
  return layouts_;
}

void FakeWindows::set_layout_request_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  layout_request_hook_ = std::move(hook);
}

void FakeWindows::request_layout(WindowId window, std::uint64_t layout_id) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = layout_request_hook_;
  }
  take_layout_request(window, layout_id);
  // The hook runs after the request is recorded and with mutex_ released, so it may call back into
  // this object.
  if (hook) hook();
}

void FakeWindows::take_layout_request(WindowId window, std::uint64_t layout_id) {
  std::lock_guard lock(mutex_);
  // Every request is recorded, even one for an unknown window or an uninstalled layout, or one the
  // window ignores.
  layout_requests_.emplace_back(window, layout_id);
  const bool installed = std::any_of(layouts_.begin(), layouts_.end(),
                                     [&](const auto& l) { return l.id == layout_id; });
  core_.with([&](State& s) {
    s.log("desktop.request_layout " + hex(window) + " " + hex(layout_id));
    auto* w = s.window(window);
    if (w == nullptr || !installed || w->setup.ignores_layout_requests) return;
    if (!layout_per_desktop_) {
      w->layout = layout_id;
      return;
    }
    // With one layout per desktop, a request changes the layout of every window, not only the
    // target.
    for (auto& [id, other] : s.windows) other.layout = layout_id;
  });
}

std::optional<bool> FakeWindows::fullscreen_in_front() {
  std::lock_guard lock(mutex_);
  return core_.with([&](State& s) -> std::optional<bool> {
    s.log("desktop.fullscreen_in_front");
    // When set unreadable the answer is unknown rather than false. With no foreground window the
    // answer is false.
    if (fullscreen_unreadable_) return std::nullopt;
    const auto* w = s.window(s.foreground);
    return w != nullptr && w->setup.fullscreen;
  });
}

std::optional<MonitorArea> FakeWindows::monitor_of_window(WindowId window) {
  std::lock_guard lock(mutex_);
  const auto monitor = core_.with([&](State& s) -> std::optional<std::size_t> {
    s.log("desktop.monitor_of_window " + hex(window));
    const auto* w = s.window(window);
    if (w == nullptr) return std::nullopt;
    return w->setup.monitor;
  });
  if (monitors_.empty()) return std::nullopt;
  if (monitor && *monitor < monitors_.size()) return monitors_[*monitor];
  // Unknown windows and out-of-range monitor indexes fall back to the first monitor. Only an empty
  // monitor list gives nullopt.
  return monitors_.front();
}

WindowId FakeWindows::add_window(WindowSetup setup) {
  std::lock_guard lock(mutex_);
  // Read with mutex_ held, as layout_for_language needs. The window starts with this layout, or 0
  // when no installed layout has the language.
  const std::uint64_t layout = layout_for_language(setup.language);
  return core_.with([&](State& s) {
    const WindowId id = s.next_window++;
    FakeCore::Window w{std::move(setup), layout, {}};
    w.buffer.set_text(utf8_to_u32(w.setup.text));
    s.windows.emplace(id, std::move(w));
    s.window_order.push_back(id);
    return id;
  });
}

void FakeWindows::remove_window(WindowId window) {
  core_.with([&](State& s) {
    s.windows.erase(window);
    std::erase(s.window_order, window);
    // The foreground is cleared so later queries do not name a window that no longer exists.
    if (s.foreground == window) s.foreground = NO_WINDOW;
  });
}

void FakeWindows::set_fullscreen(WindowId window, bool fullscreen) {
  core_.with([&](State& s) { s.window_or_abort(window).setup.fullscreen = fullscreen; });
}

void FakeWindows::set_fullscreen_unreadable(bool unreadable) {
  std::lock_guard lock(mutex_);
  fullscreen_unreadable_ = unreadable;
}

void FakeWindows::set_window_language(WindowId window, int language) {
  std::lock_guard lock(mutex_);
  const std::uint64_t layout = layout_for_language(language);
  core_.with([&](State& s) { s.window_or_abort(window).layout = layout; });
}

void FakeWindows::set_copy_behaviour(WindowId window, bool ignores_copy,
                                     std::chrono::milliseconds delay) {
  core_.with([&](State& s) {
    auto& setup = s.window_or_abort(window).setup;
    setup.ignores_copy = ignores_copy;
    setup.copy_delay = delay;
  });
}

void FakeWindows::set_installed_layouts(std::vector<KeyboardLayout> layouts) {
  std::lock_guard lock(mutex_);
  layouts_ = std::move(layouts);
}

void FakeWindows::set_monitors(std::vector<MonitorArea> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeWindows::set_layout_per_desktop(bool per_desktop) {
  std::lock_guard lock(mutex_);
  layout_per_desktop_ = per_desktop;
}

std::vector<std::pair<WindowId, std::uint64_t>> FakeWindows::layout_requests() const {
  std::lock_guard lock(mutex_);
  return layout_requests_;
}

std::string FakeWindows::text(WindowId window) const {
  return core_.with(
      [&](const State& s) { return u32_to_utf8(s.window_or_abort(window).buffer.text()); });
}

void FakeWindows::set_text(WindowId window, std::string_view text) {
  core_.with([&](State& s) { s.window_or_abort(window).buffer.set_text(utf8_to_u32(text)); });
}

void FakeWindows::select(WindowId window, std::size_t start, std::size_t end) {
  core_.with([&](State& s) { s.window_or_abort(window).buffer.select(start, end); });
}

std::string FakeWindows::selected_text(WindowId window) const {
  return core_.with(
      [&](const State& s) { return u32_to_utf8(s.window_or_abort(window).buffer.selection()); });
}

std::size_t FakeWindows::caret(WindowId window) const {
  return core_.with([&](const State& s) { return s.window_or_abort(window).buffer.caret(); });
}

std::size_t FakeWindows::undo_steps(WindowId window) const {
  return core_.with([&](const State& s) { return s.window_or_abort(window).buffer.undo_steps(); });
}

// Returns the first installed layout with the language, or 0 when none has it. Callers must hold
// mutex_.
std::uint64_t FakeWindows::layout_for_language(int language) const {
  for (const auto& layout : layouts_) {
    if (layout.language == language) return layout.id;
  }
  return 0;
}

}  // namespace qado::fake

namespace qado::fake {

bool FakeWindows::input_is_secure() {
  // The flag lives in the core state reached through core_.with, not under this object's mutex_.
  return core_.with([](const State& s) { return s.input_secure; });
}

void FakeWindows::set_input_secure(bool secure) {
  core_.with([&](State& s) { s.input_secure = secure; });
}

}  // namespace qado::fake
