/*
 * Wraps an Xlib connection in a process-wide error handler that sends X errors to ErrorTrap
 * objects on the same connection. It also provides helpers that read window properties, titles and
 * owning client ids, and that translate between virtual-key codes and keysyms. open_display
 * registers each connection in the trap table before installing the handler, and DisplayCloser
 * removes the entry again. An ErrorTrap counts errors from the request serial current at its
 * construction onward; error() syncs first so pending errors are delivered before the code is
 * read. KeyTable builds keycode-to-virtual-key tables from the XKB map, while WakeFd and
 * wait_readable let another thread interrupt a wait on the connection.
 */
#include "platform/x11/x11_connection.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/log_sink.h"
#include "platform/types.h"
#include "platform/x11/x11_ptr.h"

namespace qado::platform::x11 {
namespace {

// Xlib's error handler is process-wide, and the default one ends the process. It is installed
// once; errors on our own connections go to the traps live on that connection (or to the log),
// the rest to whichever handler was there before.
std::mutex g_errors_mutex;
std::map<Display*, std::vector<ErrorTrap*>> g_live_traps;  // every connection of ours has an entry
// Written once by install_handler under the mutex; on_error chains to it only for displays that
// have no entry in g_live_traps.
XErrorHandler g_previous_handler = nullptr;
std::once_flag g_handler_installed;

// call_once keeps XSetErrorHandler to a single call, so the saved previous handler is never our
// own, which would make on_error call itself.
void install_handler(XErrorHandler handler) {
  std::call_once(g_handler_installed, [handler] {
    XErrorHandler previous = XSetErrorHandler(handler);
    std::lock_guard lock(g_errors_mutex);
    g_previous_handler = previous;
  });
}

}  // namespace

// On one of our connections, every live trap whose first serial is at or below the error's serial
// is marked, and each keeps only the first code it sees. For example, a trap made when the next
// serial was 100 ignores an error on serial 99 but records one on serial 105. If no trap covers
// the error, previous stays null and the error is only logged.
int ErrorTrap::on_error(Display* d, XErrorEvent* e) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(g_errors_mutex);
    auto it = g_live_traps.find(d);
    if (it != g_live_traps.end()) {
      bool trapped = false;
      for (ErrorTrap* trap : it->second) {
        if (e->serial < trap->first_serial_) continue;
        trapped = true;
        if (trap->code_ == 0) trap->code_ = e->error_code;
      }
      if (trapped) return 0;
    } else {
      previous = g_previous_handler;
    }
  }
  // Called after the lock is released; std::mutex is not recursive, so a chained handler that
  // reaches this code again would otherwise deadlock.
  if (previous) return previous(d, e);
  log_platform("X error " + std::to_string(e->error_code) + " on request " +
               std::to_string(e->request_code) + "." + std::to_string(e->minor_code) +
               " outside any error trap");
  return 0;
}

// The entry is erased only after the close, so an error handled while the connection closes still
// finds it and is logged rather than chained to the previous handler.
void DisplayCloser::operator()(Display* d) const {
  XCloseDisplay(d);
  std::lock_guard lock(g_errors_mutex);
  g_live_traps.erase(d);
}

// error may be null. On failure the message names $DISPLAY, or shows empty quotes when it is
// unset.
DisplayPtr open_display(std::string* error) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    if (error) {
      const char* name = std::getenv("DISPLAY");
      *error = std::string("cannot open X display \"") + (name ? name : "") + "\"";
    }
    return nullptr;
  }
  {
    std::lock_guard lock(g_errors_mutex);
    // operator[] creates an empty trap list; this marks the connection as ours before the handler
    // can see any error on it.
    g_live_traps[d];
  }
  install_error_handler();
  return DisplayPtr(d);
}

void install_error_handler() {
  install_handler(&ErrorTrap::on_error);
}

// NextRequest is the serial of the next request, so only requests issued after construction count
// against this trap.
ErrorTrap::ErrorTrap(Display* display) : display_(display), first_serial_(NextRequest(display)) {
  std::lock_guard lock(g_errors_mutex);
  g_live_traps[display_].push_back(this);
}

ErrorTrap::~ErrorTrap() {
  std::lock_guard lock(g_errors_mutex);
  auto it = g_live_traps.find(display_);
  // If the display was already closed its entry is gone, and there is nothing to remove.
  if (it != g_live_traps.end()) std::erase(it->second, this);
}

// XSync makes the server finish every earlier request, so their errors reach on_error before code_
// is read. Returns 0 when nothing was trapped.
int ErrorTrap::error() {
  XSync(display_, False);
  std::lock_guard lock(g_errors_mutex);
  return code_;
}

Atom intern(Display* d, const char* name) {
  return XInternAtom(d, name, False);
}

std::string atom_name(Display* d, Atom atom) {
  // Atom 0 is None and has no name, so no request is sent. The trap below is never read; it only
  // keeps a bad-atom error away from the previous handler.
  if (atom == 0) return {};
  ErrorTrap trap(d);
  char* name = XGetAtomName(d, atom);
  if (!name) return {};
  std::string out(name);
  XFree(name);
  return out;
}

// Fetches the whole property in one request; remove asks the server to delete it as part of the
// read. A type of 0 means the property is absent, which gives nullopt just as a failed request
// does.
std::optional<Property> read_property(Display* d, Window w, Atom property, bool remove) {
  ErrorTrap trap(d);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units; a quarter of the address range keeps the multiplication safe.
  int status = XGetWindowProperty(d, w, property, 0, 0x1fffffff, remove ? True : False,
                                  AnyPropertyType, &type, &format, &count, &after, &data);
  if (status != Success || type == 0) {
    if (data) XFree(data);
    return std::nullopt;
  }
  Property out;
  out.type = type;
  out.format = format;
  if (data) {
    // Format-8 data goes to bytes and formats 16 and 32 go to values. Any other format leaves both
    // empty.
    if (format == 8) {
      out.bytes.assign(data, data + count);
    } else if (format == 16) {
      // Each item is widened through unsigned short, so 0xFFFF becomes 65535 rather than a
      // sign-extended long.
      auto* v = reinterpret_cast<short*>(data);
      for (unsigned long i = 0; i < count; ++i)
        out.values.push_back(static_cast<unsigned short>(v[i]));
    } else if (format == 32) {
      // Xlib hands format-32 items over as longs, whatever their size on the wire.
      auto* v = reinterpret_cast<unsigned long*>(data);
      out.values.assign(v, v + count);
    }
    XFree(data);
  }
  return out;
}

// Takes the first 32-bit item whatever the property's type. A missing property, another format or
// an empty list all give nullopt.
std::optional<unsigned long> read_cardinal(Display* d, Window w, Atom property) {
  auto p = read_property(d, w, property);
  if (!p || p->format != 32 || p->values.empty()) return std::nullopt;
  return p->values[0];
}

std::optional<Window> read_window(Display* d, Window w, Atom property) {
  auto v = read_cardinal(d, w, property);
  if (!v) return std::nullopt;
  return static_cast<Window>(*v);
}

// mask selects which ids the server reports. If the extension is missing or the query fails, a
// default-constructed ClientIds is returned. A pid is kept only when positive.
ClientIds client_ids(Display* d, Window w, unsigned int mask) {
  int event = 0, error = 0;
  if (!XResQueryExtension(d, &event, &error)) return {};
  ErrorTrap trap(d);
  XResClientIdSpec spec{w, mask};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(d, 1, &spec, &count, &values) != Success) return {};
  ClientIds ids;
  for (long i = 0; i < count; ++i) {
    if (values[i].spec.mask == XRES_CLIENT_ID_PID_MASK) {
      if (pid_t p = XResGetClientPid(&values[i]); p > 0) ids.pid = static_cast<unsigned long>(p);
    } else if (values[i].spec.mask == XRES_CLIENT_ID_XID_MASK) {
      ids.base = values[i].spec.client;
    }
  }
  XResClientIdsDestroy(count, values);
  return ids;
}

// _NET_WM_NAME is taken as raw bytes when it is non-empty format-8 data. Otherwise WM_NAME is
// converted to UTF-8, falling back to its raw bytes if conversion fails.
std::string window_title(Display* d, Window w) {
  if (auto p = read_property(d, w, intern(d, "_NET_WM_NAME"));
      p && p->format == 8 && !p->bytes.empty())
    return std::string(p->bytes.begin(), p->bytes.end());
  ErrorTrap trap(d);
  XTextProperty text{};
  if (!XGetWMName(d, w, &text) || !text.value) return {};
  std::string out;
  char** list = nullptr;
  int count = 0;
  // A positive result counts characters that could not be converted but still yields a list, so >=
  // Success accepts partial conversions.
  if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && list && count > 0) {
    out = list[0];
    XFreeStringList(list);
  } else {
    out.assign(reinterpret_cast<char*>(text.value), text.nitems);
  }
  XFree(text.value);
  return out;
}

namespace {

struct KeysymVk {
  unsigned long keysym;
  std::uint16_t vk;
};

// Order matters for keysym_of_vk: the first keysym listed for a virtual key is the one injected.
constexpr std::array<KeysymVk, 62> KEYSYM_VK = {{
    {XK_BackSpace, vk::BACK},
    {XK_Tab, vk::TAB},
    {XK_ISO_Left_Tab, vk::TAB},
    {XK_Return, vk::RETURN},
    {XK_KP_Enter, vk::RETURN},
    {XK_Pause, vk::PAUSE},
    {XK_Caps_Lock, vk::CAPITAL},
    {XK_Escape, vk::ESCAPE},
    {XK_space, vk::SPACE},
    {XK_Prior, vk::PRIOR},
    {XK_Next, vk::NEXT},
    {XK_End, vk::END},
    {XK_Home, vk::HOME},
    {XK_Left, vk::LEFT},
    {XK_Up, vk::UP},
    {XK_Right, vk::RIGHT},
    {XK_Down, vk::DOWN},
    {XK_Print, 0x2C},
    {XK_Insert, vk::INSERT},
    {XK_Delete, vk::DELETE_},
    {XK_Super_L, vk::LWIN},
    {XK_Super_R, vk::RWIN},
    {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Delete, vk::DELETE_},
    {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, vk::NUMLOCK},
    {XK_Scroll_Lock, 0x91},
    {XK_Shift_L, vk::LSHIFT},
    {XK_Shift_R, vk::RSHIFT},
    {XK_Control_L, vk::LCONTROL},
    {XK_Control_R, vk::RCONTROL},
    {XK_Alt_L, vk::LMENU},
    {XK_Alt_R, vk::RMENU},
    {XK_Meta_L, vk::LMENU},
    {XK_Meta_R, vk::RMENU},
    {XK_ISO_Level3_Shift, vk::RMENU},
    {XK_semicolon, vk::OEM_1},
    {XK_equal, vk::OEM_PLUS},
    {XK_comma, vk::OEM_COMMA},
    {XK_minus, vk::OEM_MINUS},
    {XK_period, vk::OEM_PERIOD},
    {XK_slash, vk::OEM_2},
    {XK_grave, vk::OEM_3},
    {XK_bracketleft, vk::OEM_4},
    {XK_backslash, vk::OEM_5},
    {XK_bracketright, vk::OEM_6},
    {XK_apostrophe, vk::OEM_7},
    {XK_less, 0xE2},
    {XK_KP_Home, vk::HOME},
    {XK_KP_End, vk::END},
    {XK_KP_Prior, vk::PRIOR},
    {XK_KP_Next, vk::NEXT},
    {XK_KP_Left, vk::LEFT},
    {XK_KP_Right, vk::RIGHT},
    {XK_KP_Up, vk::UP},
    {XK_KP_Down, vk::DOWN},
    {XK_KP_Insert, vk::INSERT},
    {XK_KP_Begin, 0x0C},
}};

}  // namespace

// Contiguous ranges are handled arithmetically, so KEY_A + 2 gives XK_a + 2 (XK_c); letters always
// give lowercase keysyms. The generic modifiers give their left keysym. Other codes take the first
// matching table entry, so RETURN gives XK_Return, not XK_KP_Enter. Unknown codes give 0.
unsigned long keysym_of_vk(std::uint16_t code) {
  if (code >= vk::KEY_A && code <= vk::KEY_Z) return XK_a + (code - vk::KEY_A);
  if (code >= vk::KEY_0 && code <= vk::KEY_0 + 9) return XK_0 + (code - vk::KEY_0);
  if (code >= vk::F1 && code <= vk::F24) return XK_F1 + (code - vk::F1);
  if (code >= vk::NUMPAD0 && code <= vk::NUMPAD0 + 9) return XK_KP_0 + (code - vk::NUMPAD0);
  switch (code) {
    case vk::SHIFT:
      return XK_Shift_L;
    case vk::CONTROL:
      return XK_Control_L;
    case vk::MENU:
      return XK_Alt_L;
    default:
      break;
  }
  for (const auto& e : KEYSYM_VK)
    if (e.vk == code) return e.keysym;
  return 0;
}

// Upper- and lowercase letters map to the same code, so XK_B gives KEY_A + 1. Other keysyms take
// the first table match, or 0.
std::uint16_t vk_of_keysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return vk::KEY_A + (keysym - XK_a);
  if (keysym >= XK_A && keysym <= XK_Z) return vk::KEY_A + (keysym - XK_A);
  if (keysym >= XK_0 && keysym <= XK_9) return vk::KEY_0 + (keysym - XK_0);
  if (keysym >= XK_F1 && keysym <= XK_F24) return vk::F1 + (keysym - XK_F1);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return vk::NUMPAD0 + (keysym - XK_KP_0);
  for (const auto& e : KEYSYM_VK)
    if (e.keysym == keysym) return e.vk;
  return 0;
}

// Clears all tables first, so keycodes that are skipped or left unmapped read as 0. Skipped
// keycodes are neither mapped nor added to spare_.
void KeyTable::load(Display* d, const std::vector<unsigned>& skip) {
  std::fill(std::begin(vk_), std::end(vk_), 0);
  std::fill(std::begin(num_lock_vk_), std::end(num_lock_vk_), 0);
  std::fill(std::begin(keypad_), std::end(keypad_), false);
  spare_.clear();
  XkbDescHandle handle(XkbGetMap(d, XkbKeySymsMask | XkbKeyTypesMask, XkbUseCoreKbd));
  if (!handle) return;
  XkbDescPtr xkb = handle.get();
  int min = xkb->min_key_code, max = xkb->max_key_code;
  // The Latin group is the first in which the letter keys give a-z.
  int latin = 0;
  for (int group = 0; group < XkbNumKbdGroups; ++group) {
    int letters = 0;
    for (int kc = min; kc <= max; ++kc) {
      if (XkbKeyNumGroups(xkb, kc) <= group) continue;
      KeySym s = XkbKeySymEntry(xkb, kc, 0, group);
      if (s >= XK_a && s <= XK_z) ++letters;
    }
    // The first group with at least 26 level-0 letters wins. If none qualifies, group 0 is used.
    if (letters >= 26) {
      latin = group;
      break;
    }
  }
  // The tables are indexed by keycode, so codes of 256 or more are not examined.
  for (int kc = min; kc <= max && kc < 256; ++kc) {
    if (std::find(skip.begin(), skip.end(), static_cast<unsigned>(kc)) != skip.end()) continue;
    int groups = XkbKeyNumGroups(xkb, kc);
    // Keys with no groups, or only NoSymbol entries, are collected in spare_ instead of being
    // mapped.
    if (groups == 0 || XkbKeyNumSyms(xkb, kc) == 0) {
      spare_.push_back(static_cast<unsigned>(kc));
      continue;
    }
    bool any = false;
    for (int i = 0; i < XkbKeyNumSyms(xkb, kc); ++i)
      if (XkbKeySymsPtr(xkb, kc)[i] != NoSymbol) any = true;
    if (!any) {
      spare_.push_back(static_cast<unsigned>(kc));
      continue;
    }
    // A key with fewer groups than the Latin index falls back to group 0, and its level-0 keysym
    // gives vk_.
    int group = latin < groups ? latin : 0;
    KeySym s = XkbKeySymEntry(xkb, kc, 0, group);
    vk_[kc] = vk_of_keysym(s);
    if (IsKeypadKey(s)) {
      keypad_[kc] = true;
      // The keypad's key type puts the digit (or the decimal point) on its second level.
      if (XkbKeyGroupWidth(xkb, kc, group) > 1)
        num_lock_vk_[kc] = vk_of_keysym(XkbKeySymEntry(xkb, kc, 1, group));
    }
  }
}

// Generic modifiers are looked up as their left variants. The scan starts at 8, the lowest X
// keycode, and a non-keypad key wins. Otherwise the first keypad key whose level-0 or level-1 code
// matches is used, else 0. On a layout where keypad 7 gives KP_Home then KP_7, NUMPAD7 finds that
// key through num_lock_vk_, while HOME prefers the ordinary Home key.
unsigned KeyTable::keycode(std::uint16_t code) const {
  std::uint16_t wanted = code;
  if (code == vk::SHIFT) wanted = vk::LSHIFT;
  if (code == vk::CONTROL) wanted = vk::LCONTROL;
  if (code == vk::MENU) wanted = vk::LMENU;
  unsigned keypad = 0;
  for (unsigned kc = 8; kc < 256; ++kc) {
    if (vk_[kc] == wanted && !keypad_[kc]) return kc;
    if (!keypad && keypad_[kc] && (vk_[kc] == wanted || num_lock_vk_[kc] == wanted)) keypad = kc;
  }
  return keypad;
}

// fd_ is -1 if eventfd fails; non-blocking so that drain never stalls.
WakeFd::WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFd::~WakeFd() {
  if (fd_ >= 0) close(fd_);
}

// Adds 1 to the eventfd counter, making it readable for poll; the result is ignored.
void WakeFd::signal() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(fd_, &one, sizeof one);
}

// Without EFD_SEMAPHORE one read resets the counter to zero, however many signals came in. When
// nothing is pending the read fails at once instead of blocking.
void WakeFd::drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] auto n = read(fd_, &count, sizeof count);
}

// Returns true at once if Xlib already has queued events. NO_DEADLINE waits without limit. The
// remaining time is truncated to milliseconds, so 2.7 ms left polls for 2 ms, and under 1 ms left
// returns false. True means either descriptor is readable, so callers cannot tell which one; a
// timeout or poll error gives false.
bool wait_readable(Display* d, std::chrono::steady_clock::time_point deadline, int wake_fd) {
  if (XPending(d) > 0) return true;
  int timeout = -1;
  if (deadline != NO_DEADLINE) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
  }
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd, POLLIN, 0}};
  // A negative wake_fd is left out, so only the connection is polled.
  int n = poll(fds, wake_fd >= 0 ? 2 : 1, timeout);
  return n > 0;
}

}  // namespace qado::platform::x11
