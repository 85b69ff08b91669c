#pragma once
// Shared plumbing of the Xlib services: an owned display connection that never ends the process on
// a protocol error, a scoped trap that reports the first error of the requests made inside it,
// property reads, and the translation between keysyms and virtual-key codes. Only the X11 layer
// includes this header.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qado::platform::x11 {

struct DisplayCloser {
  void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection on $DISPLAY whose protocol errors are recorded instead of ending the process.
DisplayPtr open_display(std::string* error);
// Installs, once, the process-wide handler that gives the errors on these connections to their
// traps; open_display does it too. GDK swaps the handler around each of its own traps on the main
// thread, so connections opened on other threads while the main thread runs GDK need it
// installed on the main thread first: installed in the middle of a GDK trap, it would be undone.
void install_error_handler();

// Records the first protocol error of the requests made on the display while it lives. Traps may
// be live on several threads at once; each sees the errors of requests made since its start.
// Errors on our connections outside any trap go to the platform log.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Syncs with the server, then returns the error code of the first failed request (0 = none).
  int error();

 private:
  friend void install_error_handler();
  static int on_error(Display* display, XErrorEvent* event);

  Display* display_;
  unsigned long first_serial_;
  int code_ = 0;  // guarded by the registry of live traps
};

Atom intern(Display* d, const char* name);
std::string atom_name(Display* d, Atom atom);

struct Property {
  Atom type = 0;
  int format = 0;
  std::vector<unsigned char> bytes;  // format 8: bytes; format 16/32: the values, see values()
  std::vector<unsigned long> values;
};
// Reads a whole property; none when it is missing or the window is gone.
std::optional<Property> read_property(Display* d, Window w, Atom property, bool remove = false);
std::optional<unsigned long> read_cardinal(Display* d, Window w, Atom property);
std::optional<Window> read_window(Display* d, Window w, Atom property);
// _NET_WM_NAME, else WM_NAME; empty when the window has no title.
std::string window_title(Display* d, Window w);

// What the server knows of the client that created the window (X-Resource): its pid, or its
// resource base (shared by every window of that client); mask is XRES_CLIENT_ID_*_MASK bits.
struct ClientIds {
  std::optional<unsigned long> pid;
  std::optional<XID> base;
};
ClientIds client_ids(Display* d, Window w, unsigned int mask);

// Keysym of a virtual-key code (the US-layout keysym of the physical key); 0 when none.
unsigned long keysym_of_vk(std::uint16_t vk);
// Virtual-key code of a keysym (level 0 of the Latin group); 0 when none.
std::uint16_t vk_of_keysym(unsigned long keysym);

// Keycode <-> virtual key, read from the Latin group of the current keyboard map, so letters and
// punctuation are named by physical key whatever group is active.
class KeyTable {
 public:
  // Keycodes in skip (the injector's remapped ones) are left out of the table.
  void load(Display* d, const std::vector<unsigned>& skip = {});
  // The key's virtual key without NumLock (a keypad 7 is Home).
  std::uint16_t vk(unsigned keycode) const { return keycode < 256 ? vk_[keycode] : 0; }
  // Keypad keys also have a NumLock virtual key (a keypad 7 is VK_NUMPAD7).
  bool is_keypad(unsigned keycode) const { return keycode < 256 && keypad_[keycode]; }
  // Keycode for a virtual key (generic Shift, Ctrl and Alt give the left one); 0 when none. A key
  // of the main block is preferred to the keypad key that has the same meaning without NumLock;
  // the numeric-keypad virtual keys give the keypad key.
  unsigned keycode(std::uint16_t vk) const;
  // Keycodes with no symbol at all, which the injector remaps to type characters.
  const std::vector<unsigned>& spare() const { return spare_; }

 private:
  std::uint16_t vk_[256] = {};
  std::uint16_t num_lock_vk_[256] = {};
  bool keypad_[256] = {};
  std::vector<unsigned> spare_;
};

// An eventfd that wakes a thread waiting on its X connection.
class WakeFd {
 public:
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  int fd() const { return fd_; }
  void signal();
  void drain();

 private:
  int fd_;
};

// Waits until the connection has data or the deadline passes (also wakes on wake_fd when >= 0).
// Returns false on timeout. NO_DEADLINE waits for data or the wake alone: an idle event thread
// then sleeps until something happens instead of waking every so often.
inline constexpr std::chrono::steady_clock::time_point NO_DEADLINE =
    std::chrono::steady_clock::time_point::max();
bool wait_readable(Display* d, std::chrono::steady_clock::time_point deadline, int wake_fd = -1);

}  // namespace qado::platform::x11
