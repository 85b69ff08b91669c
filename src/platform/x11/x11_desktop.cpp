// Windows of other applications through EWMH properties, keyboard layouts through XKB groups, and
// monitors through XRandR.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include "base/text.h"
#include "platform/log_sink.h"
#include "platform/x11/active_window_changes.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_factories.h"
#include "platform/x11/x11_layouts.h"
#include "platform/x11/x11_ptr.h"
#include "platform/x11/x11_secure.h"

namespace qado::platform::x11 {
namespace {

enum class Edge { Left, Right, Top, Bottom };

// A part of the screen a dock keeps for itself along one of the screen's edges.
struct ReservedStrip {
  Edge edge;
  Rect area;  // screen coordinates
};

// The monitor without what docks reserve on it. Struts are measured from the edges of the whole
// screen, so a strip counts for the monitor on which its inner edge lies: a panel at the bottom of
// a short monitor next to a tall one trims only the short one.
Rect work_area_of(const Rect& bounds, const std::vector<ReservedStrip>& strips) {
  Rect work = bounds;
  for (const auto& [edge, a] : strips) {
    const bool overlaps = a.left < bounds.right && bounds.left < a.right && a.top < bounds.bottom &&
                          bounds.top < a.bottom;
    if (!overlaps) continue;
    switch (edge) {
      case Edge::Left:
        if (a.right < bounds.right) work.left = std::max(work.left, a.right);
        break;
      case Edge::Right:
        if (a.left > bounds.left) work.right = std::min(work.right, a.left);
        break;
      case Edge::Top:
        if (a.bottom < bounds.bottom) work.top = std::max(work.top, a.bottom);
        break;
      case Edge::Bottom:
        if (a.top > bounds.top) work.bottom = std::min(work.bottom, a.top);
        break;
    }
  }
  // Docks on opposite edges that leave nothing between them are not believed.
  if (work.left >= work.right || work.top >= work.bottom) return bounds;
  return work;
}

// Terminal emulators, by WM_CLASS (instance or class, lower-cased) or by the executable's name:
// every one Debian packages, and the common ones it does not.
constexpr auto TERMINALS = std::to_array<std::string_view>({
    "alacritty",
    "com.mitchellh.ghostty",
    "cool-retro-term",
    "deepin-terminal",
    "eterm",
    "foot",
    "footclient",
    "ghostty",
    "gnome-terminal",
    "gnome-terminal-server",
    "guake",
    "kgx",
    "kitty",
    "konsole",
    "koi8rxterm",
    "lxterm",
    "lxterminal",
    "mate-terminal",
    "mlterm",
    "org.gnome.console",
    "org.gnome.ptyxis",
    "pterm",
    "ptyxis",
    "qterminal",
    "roxterm",
    "rxvt",
    "rxvt-unicode",
    "sakura",
    "st",
    "st-256color",
    "stterm",
    "terminal",
    "terminator",
    "terminology",
    "termit",
    "tilda",
    "tilix",
    "urxvt",
    "urxvtd",
    "uxterm",
    "wezterm-gui",
    "x-terminal-emulator",
    "xfce4-terminal",
    "xgterm",
    "xiterm",
    "xterm",
    "yakuake",
    "zutty",
});

// Editors and file managers with a terminal built in: their own process holds pseudo-terminals,
// and their windows are still edited with the usual chords.
constexpr auto EDITORS_WITH_TERMINALS = std::to_array<std::string_view>({
    "anjuta",  "code",  "codeblocks", "codium",        "dolphin",
    "emacs",   "geany", "gedit",      "gnome-builder", "gnome-text-editor",
    "gvim",    "kate",  "kdevelop",   "krusader",      "kwrite",
    "nvim-qt", "pluma", "qtcreator",  "sublime_text",  "vim.gtk3",
    "xed",
});

bool is_terminal_name(std::string_view name) {
  return std::find(TERMINALS.begin(), TERMINALS.end(), name) != TERMINALS.end();
}

// The pseudo-terminal indexes of the masters the process holds open.
std::vector<unsigned> pty_masters(unsigned long pid) {
  std::vector<unsigned> out;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(proc / "fd", ec)) {
    std::error_code link_error;
    const auto target = std::filesystem::read_symlink(entry.path(), link_error);
    if (link_error || (target != "/dev/ptmx" && target != "/dev/pts/ptmx")) continue;
    std::ifstream info(proc / "fdinfo" / entry.path().filename());
    for (std::string line; std::getline(info, line);)
      if (line.rfind("tty-index:", 0) == 0)
        out.push_back(static_cast<unsigned>(std::strtoul(line.c_str() + 10, nullptr, 10)));
  }
  return out;
}

// Whether a process other than the holder runs with one of the pseudo-terminals as its
// controlling terminal (a shell, or the program the emulator started).
bool program_runs_on(const std::vector<unsigned>& ptys, unsigned long holder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (pid == std::to_string(holder)) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    unsigned long tty = 0;
    if (!(fields >> state >> ppid >> pgrp >> session >> tty) || tty == 0) continue;
    const unsigned long major = (tty >> 8) & 0xfff;
    const unsigned long minor = (tty & 0xff) | ((tty >> 12) & 0xfff00);
    // Unix98 pseudo-terminal slaves have majors 136 to 143.
    if (major < 136 || major > 143) continue;
    const auto index = static_cast<unsigned>((major - 136) * 256 + minor);
    if (std::find(ptys.begin(), ptys.end(), index) != ptys.end()) return true;
  }
  return false;
}

bool process_running(std::string_view comm) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "comm");
    std::string name;
    if (std::getline(file, name) && name == comm) return true;
  }
  return false;
}

// A desktop that keeps its own layout per window or per input source and may put its own group
// back after ours; none when the layout lock is left alone.
std::optional<std::string> layout_manager() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const std::string current = base::lower_ascii(desktop ? desktop : "");
  if (current.find("gnome") != std::string::npos) return "GNOME";
  if (current.find("kde") != std::string::npos) return "KDE";
  if (process_running("ibus-daemon")) return "IBus";
  return std::nullopt;
}

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(DisplayPtr display)
      : display_(std::move(display)), secure_(SecureInput::shared()) {
    Display* d = display_.get();
    root_ = DefaultRootWindow(d);
    display_name_ = DisplayString(d);
    net_active_window_ = intern(d, "_NET_ACTIVE_WINDOW");
    net_supported_ = intern(d, "_NET_SUPPORTED");
    net_client_list_ = intern(d, "_NET_CLIENT_LIST");
    net_wm_pid_ = intern(d, "_NET_WM_PID");
    net_wm_state_ = intern(d, "_NET_WM_STATE");
    net_wm_state_fullscreen_ = intern(d, "_NET_WM_STATE_FULLSCREEN");
    net_wm_state_maximized_vert_ = intern(d, "_NET_WM_STATE_MAXIMIZED_VERT");
    net_wm_state_maximized_horz_ = intern(d, "_NET_WM_STATE_MAXIMIZED_HORZ");
    net_wm_window_type_ = intern(d, "_NET_WM_WINDOW_TYPE");
    net_wm_window_type_desktop_ = intern(d, "_NET_WM_WINDOW_TYPE_DESKTOP");
    wm_state_ = intern(d, "WM_STATE");
    net_wm_window_type_dock_ = intern(d, "_NET_WM_WINDOW_TYPE_DOCK");
    net_wm_strut_ = intern(d, "_NET_WM_STRUT");
    net_wm_strut_partial_ = intern(d, "_NET_WM_STRUT_PARTIAL");
    wm_class_ = intern(d, "WM_CLASS");
    // The full-screen check reads what these events keep: the active window from the root's
    // property changes, the monitors from RandR's notices.
    XSelectInput(d, root_, PropertyChangeMask);
    int error_base = 0;
    if (XRRQueryExtension(d, &randr_event_base_, &error_base))
      XRRSelectInput(d, root_,
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    else
      randr_event_base_ = -1;
    XSync(d, False);
  }

  WindowId foreground_window() override {
    // Read before the window, so that a change counted meanwhile is asked about next time.
    const auto changes = ActiveWindowChanges::shared().count(display_name_);
    {
      // Not behind the connection's lock, which another caller may hold across round trips.
      std::lock_guard kept(kept_mutex_);
      if (changes && kept_front_ && kept_front_->changes == *changes) return kept_front_->window;
    }
    std::lock_guard lock(mutex_);
    if (changes && *changes != front_changes_) front_.known = false;
    Front& f = front();
    front_changes_ = changes.value_or(0);
    std::lock_guard kept(kept_mutex_);
    if (changes && f.known && f.from_property)
      kept_front_ = KeptFront{*changes, f.window};
    else
      kept_front_.reset();
    return f.window;
  }

  std::optional<std::string> window_process_name(WindowId window) override {
    auto pid = window_pid(window);
    if (!pid) return std::nullopt;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", ec);
    if (ec) return std::nullopt;
    std::string name = exe.filename().string();
    constexpr std::string_view deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted))
      name.resize(name.size() - deleted.size());
    if (name.empty()) return std::nullopt;
    return base::lower_unicode(name);
  }

  bool is_own_window(WindowId window) override {
    if (window == NO_WINDOW) return false;
    std::lock_guard lock(mutex_);
    return owned_by_this_process(window);
  }

  std::vector<std::string> desktop_shell_processes() override {
    return {"gnome-shell",     "plasmashell", "xfdesktop",  "xfce4-panel",  "nautilus-desktop",
            "pcmanfm-desktop", "lxpanel",     "mate-panel", "caja",         "openbox",
            "xfwm4",           "kwin_x11",    "marco",      "budgie-panel", "cinnamon",
            "nemo-desktop",    "polybar",     "tint2",      "plank",        "docky"};
  }

  std::vector<WindowId> visible_titled_windows() override {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    std::vector<WindowId> out;
    auto list = read_property(d, root_, net_client_list_);
    if (!list || list->format != 32) return out;
    for (unsigned long w : list->values) {
      ErrorTrap trap(d);
      XWindowAttributes attrs{};
      if (!XGetWindowAttributes(d, w, &attrs)) continue;
      // A minimised window is unmapped by the window manager but still a running window.
      bool iconic = false;
      if (auto state = read_cardinal(d, w, wm_state_)) iconic = *state == IconicState;
      if (attrs.map_state != IsViewable && !iconic) continue;
      if (window_title(d, w).empty()) continue;
      out.push_back(w);
    }
    return out;
  }

  bool is_terminal_window(WindowId window) override {
    if (window == NO_WINDOW) return false;
    {
      std::lock_guard lock(mutex_);
      Display* d = display_.get();
      if (auto cls = read_property(d, window, wm_class_); cls && cls->format == 8) {
        // The instance name and the class name, each ended by a NUL.
        const std::string names(cls->bytes.begin(), cls->bytes.end());
        for (std::size_t start = 0; start < names.size();) {
          const std::size_t end = std::min(names.find('\0', start), names.size());
          if (end > start && is_terminal_name(base::lower_ascii(names.substr(start, end - start))))
            return true;
          start = end + 1;
        }
      }
    }
    const auto name = window_process_name(window);
    if (name && is_terminal_name(*name)) return true;
    // An emulator not named here: its process holds the master of a pseudo-terminal on which a
    // program runs.
    if (name && std::find(EDITORS_WITH_TERMINALS.begin(), EDITORS_WITH_TERMINALS.end(), *name) !=
                    EDITORS_WITH_TERMINALS.end())
      return false;
    const auto pid = window_pid(window);
    if (!pid || *pid == static_cast<unsigned long>(::getpid())) return false;
    const auto ptys = pty_masters(*pid);
    return !ptys.empty() && program_runs_on(ptys, *pid);
  }

  bool same_client(WindowId a, WindowId b) override {
    if (a == NO_WINDOW || b == NO_WINDOW) return false;
    if (a == b) return true;
    std::lock_guard lock(mutex_);
    const auto base_a = client_base(a);
    return base_a && base_a == client_base(b);
  }

  std::optional<int> window_layout_language(WindowId) override {
    // XKB keeps one layout state for the whole display.
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    XkbStateRec state{};
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    auto layouts = read_keyboard_layouts(display_.get());
    if (state.group >= layouts.size()) return std::nullopt;
    return layouts[state.group].language;
  }

  std::vector<KeyboardLayout> installed_layouts() override {
    std::lock_guard lock(mutex_);
    return read_keyboard_layouts(display_.get());
  }

  // XKB has one group for the whole display: locking it changes the layout of every window, not
  // only of the one asked for.
  void request_layout(WindowId, std::uint64_t layout_id) override {
    std::call_once(layout_manager_logged_, [] {
      if (auto manager = layout_manager())
        log_platform("keyboard layout: " + *manager +
                     " manages layouts itself and may put its own back after a switch");
    });
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    if (layout_id >= XkbNumKbdGroups) return;
    ErrorTrap trap(d);
    XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(layout_id));
    XFlush(d);
  }

  // The active window asks for full screen, or covers its whole monitor without being merely
  // maximised there. The root, the desktop's own window and the program's windows never count.
  // What it reads is kept from events: with nothing changed since the last check it costs no
  // request to the server.
  std::optional<bool> fullscreen_in_front() override {
    std::lock_guard lock(mutex_);
    Front& f = front();
    const Window w = f.window;
    if (w == 0 || w == root_) return false;
    if (!f.facts_known) read_front_facts(f);
    if (f.desktop_type || f.own) return false;
    if (f.fullscreen) return true;
    if (f.maximized) return false;
    // Some full-screen windows set no EWMH state and just cover their monitor.
    if (!f.rect_known) {
      f.rect = window_rect(w);
      f.rect_known = f.from_property;
    }
    if (!f.rect) return std::nullopt;
    auto monitor = monitor_for(*f.rect);
    if (!monitor) return std::nullopt;
    const Rect& m = monitor->bounds;
    return f.rect->left <= m.left && f.rect->top <= m.top && f.rect->right >= m.right &&
           f.rect->bottom >= m.bottom;
  }

  std::optional<MonitorArea> monitor_of_window(WindowId window) override {
    std::lock_guard lock(mutex_);
    std::optional<Rect> rect;
    if (window != NO_WINDOW) rect = window_rect(window);
    auto monitor = monitor_for(rect.value_or(Rect{-1, -1, -1, -1}));
    if (!monitor) return std::nullopt;
    monitor->work_area = work_area_of(monitor->bounds, reserved_strips());
    return monitor;
  }

  // Read from what the accessibility bus and the input watch last told: no round trip.
  bool input_is_secure() override { return secure_->secure(); }

 private:
  std::optional<unsigned long> window_pid(WindowId window) {
    if (window == NO_WINDOW) return std::nullopt;
    std::lock_guard lock(mutex_);
    return pid_of(window);
  }

  // The active window and what the full-screen check needs of it. Each part is read once and
  // kept until an event of this connection says it changed: the root's _NET_ACTIVE_WINDOW; the
  // window's state, type and pid properties; a configure, map or reparent of the window or of the
  // frame the window manager put around it; a change of the monitors.
  struct Front {
    bool known = false;  // window (and the events selected on it) is current
    // False when no window manager keeps _NET_ACTIVE_WINDOW: nothing is kept, all is asked.
    bool from_property = false;
    Window window = 0;
    Window frame = 0;  // the window's ancestor just below the root (the window itself if none)
    bool facts_known = false;
    bool desktop_type = false, own = false, fullscreen = false, maximized = false;
    bool rect_known = false;
    std::optional<Rect> rect;
  };

  void forget_kept_front() {
    std::lock_guard kept(kept_mutex_);
    kept_front_.reset();
  }

  Front& front() {
    take_events();
    if (!front_.known || !front_.from_property) follow_active_window();
    return front_;
  }

  // Reads the events queued on this connection; only what is already there, never waiting.
  void take_events() {
    Display* d = display_.get();
    while (XEventsQueued(d, QueuedAfterReading) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      switch (ev.type) {
        case PropertyNotify: {
          const Atom atom = ev.xproperty.atom;
          if (ev.xproperty.window == root_) {
            if (atom == net_active_window_ || atom == net_supported_) {
              front_.known = false;
              forget_kept_front();
            }
          } else if (ev.xproperty.window == front_.window &&
                     (atom == net_wm_state_ || atom == net_wm_window_type_ ||
                      atom == net_wm_pid_)) {
            front_.facts_known = false;
          }
          break;
        }
        case ConfigureNotify:
        case MapNotify:
        case UnmapNotify:
          front_.rect_known = false;
          break;
        case ReparentNotify:
        case DestroyNotify:
          // A new frame, or no window: followed again from the start.
          front_.known = false;
          forget_kept_front();
          break;
        default:
          if (randr_event_base_ >= 0 && ev.type >= randr_event_base_ &&
              ev.type < randr_event_base_ + RRNumberEvents) {
            XRRUpdateConfiguration(&ev);
            monitors_.reset();
          }
          break;
      }
    }
  }

  void follow_active_window() {
    Display* d = display_.get();
    const Window old_window = front_.window, old_frame = front_.frame;
    Front next;
    if (auto w = read_window(d, root_, net_active_window_)) {
      next.window = *w;
      next.from_property = true;
    } else {
      ErrorTrap trap(d);
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(d, &focus, &revert);
      next.window = focus == PointerRoot ? 0 : focus;
      // A window manager that keeps the property removes it while no window is active, and sets
      // it again at the next activation: the focus read now holds until then.
      next.from_property = has_atom(root_, net_supported_, net_active_window_);
    }
    next.frame = next.window;
    if (next.from_property && next.window != 0 && next.window != root_) {
      ErrorTrap trap(d);
      next.frame = top_level_of(next.window);
      // Selected before anything is read, so every change after the reading comes as an event.
      XSelectInput(d, next.window, PropertyChangeMask | StructureNotifyMask);
      if (next.frame != next.window) XSelectInput(d, next.frame, StructureNotifyMask);
      if (trap.error()) next.from_property = false;  // gone already: asked again next time
    }
    {
      // The window left behind may be gone already: its error is expected.
      ErrorTrap trap(d);
      bool deselected = false;
      for (Window w : {old_window, old_frame})
        if (w != 0 && w != root_ && w != next.window && w != next.frame) {
          XSelectInput(d, w, NoEventMask);
          deselected = true;
        }
      if (deselected) (void)trap.error();
    }
    next.known = true;
    front_ = next;
  }

  // The window's ancestor whose parent is the root.
  Window top_level_of(Window w) {
    Display* d = display_.get();
    for (int depth = 0; depth < 16; ++depth) {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(d, w, &root, &parent, &children, &count)) return w;
      XPtr<Window> owned(children);
      if (parent == 0 || parent == root) return w;
      w = parent;
    }
    return w;
  }

  void read_front_facts(Front& f) {
    const Window w = f.window;
    f.desktop_type = has_atom(w, net_wm_window_type_, net_wm_window_type_desktop_);
    f.own = owned_by_this_process(w);
    f.fullscreen = has_atom(w, net_wm_state_, net_wm_state_fullscreen_);
    f.maximized = has_atom(w, net_wm_state_, net_wm_state_maximized_vert_) ||
                  has_atom(w, net_wm_state_, net_wm_state_maximized_horz_);
    f.facts_known = f.from_property;
  }

  ClientIds client_ids(Window w, unsigned int mask) {
    return x11::client_ids(display_.get(), w, mask);
  }
  std::optional<unsigned long> server_side_pid(Window w) {
    return client_ids(w, XRES_CLIENT_ID_PID_MASK).pid;
  }
  std::optional<XID> client_base(Window w) { return client_ids(w, XRES_CLIENT_ID_XID_MASK).base; }

  bool has_atom(Window w, Atom property, Atom wanted) {
    auto values = read_property(display_.get(), w, property);
    return values &&
           std::find(values->values.begin(), values->values.end(), wanted) != values->values.end();
  }

  // The process that owns the window: the X server's word for its client, else the window's own
  // (_NET_WM_PID, which any client may set to anything), for clients the server cannot name.
  std::optional<unsigned long> pid_of(Window w) {
    std::optional<unsigned long> pid = server_side_pid(w);
    if (!pid || *pid == 0) pid = read_cardinal(display_.get(), w, net_wm_pid_);
    if (!pid || *pid == 0) return std::nullopt;
    return pid;
  }

  bool owned_by_this_process(Window w) {
    auto pid = pid_of(w);
    return pid && *pid == static_cast<unsigned long>(::getpid());
  }

  std::optional<Rect> window_rect(Window w) {
    Display* d = display_.get();
    ErrorTrap trap(d);
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, w, &attrs)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, w, root_, 0, 0, &x, &y, &child)) return std::nullopt;
    return Rect{x, y, x + attrs.width, y + attrs.height};
  }

  struct Monitor {
    Rect bounds;
    bool primary = false;
  };

  // Kept until RandR reports a change (taken with the other events by take_events).
  const std::vector<Monitor>& monitors() {
    take_events();
    if (monitors_) return *monitors_;
    Display* d = display_.get();
    int count = 0;
    XRRMonitorsHandle handle(XRRGetMonitors(d, root_, True, &count));
    std::vector<Monitor> out;
    for (int i = 0; handle && i < count; ++i) {
      const auto& m = handle.get()[i];
      out.push_back({{m.x, m.y, m.x + m.width, m.y + m.height}, m.primary != 0});
    }
    if (randr_event_base_ < 0) {
      uncached_monitors_ = std::move(out);
      return uncached_monitors_;
    }
    return monitors_.emplace(std::move(out));
  }

  // The monitor holding the rectangle's centre, else the primary (or first) one.
  std::optional<MonitorArea> monitor_for(const Rect& rect) {
    Display* d = display_.get();
    std::optional<MonitorArea> found, primary;
    Point centre{rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
    for (const Monitor& m : monitors()) {
      MonitorArea area;
      area.bounds = m.bounds;
      if (!found && rect.right > rect.left && area.bounds.contains(centre)) found = area;
      if (m.primary || !primary) primary = area;
    }
    if (found) return found;
    if (primary) return primary;
    Screen* s = DefaultScreenOfDisplay(d);
    MonitorArea area;
    area.bounds = {0, 0, WidthOfScreen(s), HeightOfScreen(s)};
    return area;
  }

  // The strips of the screen that mapped docks reserve, from _NET_WM_STRUT_PARTIAL, else
  // _NET_WM_STRUT (which spans its whole edge). _NET_WORKAREA is not used: it is one rectangle
  // for all monitors together.
  std::vector<ReservedStrip> reserved_strips() {
    Display* d = display_.get();
    ErrorTrap trap(d);
    std::vector<Window> candidates;
    if (auto list = read_property(d, root_, net_client_list_); list && list->format == 32)
      candidates = list->values;
    // Docks are not always in the client list: the root's own children are looked at too.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, root_, &root, &parent, &children, &count)) {
      XPtr<Window> owned(children);
      candidates.insert(candidates.end(), children, children + count);
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    Screen* screen = DefaultScreenOfDisplay(d);
    const long width = WidthOfScreen(screen), height = HeightOfScreen(screen);
    std::vector<ReservedStrip> strips;
    for (Window w : candidates) {
      XWindowAttributes attrs{};
      if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) continue;
      auto type = read_property(d, w, net_wm_window_type_);
      if (!type || std::find(type->values.begin(), type->values.end(), net_wm_window_type_dock_) ==
                       type->values.end())
        continue;
      std::vector<unsigned long> v;
      if (auto partial = read_property(d, w, net_wm_strut_partial_);
          partial && partial->format == 32 && partial->values.size() >= 12) {
        v = partial->values;
      } else if (auto plain = read_property(d, w, net_wm_strut_);
                 plain && plain->format == 32 && plain->values.size() >= 4) {
        v = {plain->values[0],
             plain->values[1],
             plain->values[2],
             plain->values[3],
             0,
             static_cast<unsigned long>(height - 1),
             0,
             static_cast<unsigned long>(height - 1),
             0,
             static_cast<unsigned long>(width - 1),
             0,
             static_cast<unsigned long>(width - 1)};
      } else {
        continue;
      }
      // Values are 32-bit cardinals; a bogus one is clamped to the screen.
      auto c = [&](std::size_t i, long limit) {
        return static_cast<std::int32_t>(std::min<unsigned long>(v[i] & 0xFFFFFFFFUL, limit));
      };
      const auto w32 = static_cast<std::int32_t>(width), h32 = static_cast<std::int32_t>(height);
      const ReservedStrip found[] = {
          {Edge::Left, {0, c(4, height), c(0, width), c(5, height) + 1}},
          {Edge::Right, {w32 - c(1, width), c(6, height), w32, c(7, height) + 1}},
          {Edge::Top, {c(8, width), 0, c(9, width) + 1, c(2, height)}},
          {Edge::Bottom, {c(10, width), h32 - c(3, height), c(11, width) + 1, h32}},
      };
      for (const auto& strip : found)
        if (strip.area.left < strip.area.right && strip.area.top < strip.area.bottom)
          strips.push_back(strip);
    }
    return strips;
  }

  std::mutex mutex_;
  DisplayPtr display_;
  Window root_ = 0;
  Atom net_active_window_, net_client_list_, net_wm_pid_, net_wm_state_, net_wm_state_fullscreen_,
      net_wm_window_type_, net_wm_window_type_desktop_, wm_state_,
      wm_class_ = 0, net_wm_state_maximized_vert_ = 0, net_wm_state_maximized_horz_ = 0;
  Atom net_wm_window_type_dock_, net_wm_strut_, net_wm_strut_partial_;
  std::once_flag layout_manager_logged_;
  Atom net_supported_ = 0;
  int randr_event_base_ = -1;
  Front front_;
  std::string display_name_;
  // The input watch's count of active-window changes when front_ was last read for the foreground.
  std::uint64_t front_changes_ = 0;
  // The window in front as last read, with that count, while the count tells of every change.
  struct KeptFront {
    std::uint64_t changes;
    Window window;
  };
  std::mutex kept_mutex_;  // taken alone, or inside mutex_; held for no request
  std::optional<KeptFront> kept_front_;
  std::optional<std::vector<Monitor>> monitors_;
  std::vector<Monitor> uncached_monitors_;
  std::shared_ptr<SecureInput> secure_;
};

}  // namespace

std::unique_ptr<Desktop> make_desktop(std::string* error) {
  DisplayPtr display = open_display(error);
  if (!display) return nullptr;
  return std::make_unique<X11Desktop>(std::move(display));
}

}  // namespace qado::platform::x11
