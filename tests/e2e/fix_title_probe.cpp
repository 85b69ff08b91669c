#include "fix_title_probe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdint>

namespace qado::testing {

struct TitleProbe::Connection {
  struct Close {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  std::unique_ptr<Display, Close> display{XOpenDisplay(nullptr)};
  // The server's clock (milliseconds, 32 bits) less the steady clock's, in milliseconds.
  double server_ahead_ms = 0;
  Time anchor_ms = 0;

  // A title's change is stamped with the server's time of the change, so the moment does not
  // depend on when this process is scheduled to read it. The scale is tied to the steady clock by
  // a zero-length property append on a window of our own, whose notice carries the server's time;
  // of a few tries the one with the shortest round trip counts.
  void anchor() {
    Display* d = display.get();
    const Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, own, PropertyChangeMask);
    const Atom stamp = XInternAtom(d, "QADO_PROBE_STAMP", False);
    double best_trip = 1e9;
    for (int i = 0; i < 8; ++i) {
      const auto sent = Clock::now();
      XChangeProperty(d, own, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
      XEvent ev;
      XWindowEvent(d, own, PropertyChangeMask, &ev);
      const auto back = Clock::now();
      const double trip = std::chrono::duration<double, std::milli>(back - sent).count();
      if (trip >= best_trip) continue;
      best_trip = trip;
      anchor_ms = ev.xproperty.time;
      // The stamp is the server's millisecond rounded down: its middle, against the trip's.
      const double middle_ms =
          std::chrono::duration<double, std::milli>((sent + (back - sent) / 2).time_since_epoch())
              .count();
      server_ahead_ms = static_cast<double>(anchor_ms) + 0.5 - middle_ms;
    }
    XDestroyWindow(d, own);
    XSync(d, False);
  }

  Clock::time_point from_server(Time server_ms) const {
    // Differences across the 32-bit wrap count forwards.
    const auto since_anchor = static_cast<std::int32_t>(static_cast<std::uint32_t>(server_ms) -
                                                        static_cast<std::uint32_t>(anchor_ms));
    const double steady_ms = static_cast<double>(anchor_ms) + since_anchor + 0.5 - server_ahead_ms;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(steady_ms)));
  }
};

TitleProbe::TitleProbe() : connection_(std::make_unique<Connection>()) {
  if (connection_->display) connection_->anchor();
}
TitleProbe::~TitleProbe() = default;

bool TitleProbe::ok() const {
  return connection_->display != nullptr;
}

TitleProbe::Clock::time_point TitleProbe::press_ctrl_alt_k() {
  send_ctrl_alt_k();
  XSync(connection_->display.get(), False);
  return Clock::now();
}

void TitleProbe::send_ctrl_alt_k() {
  Display* d = connection_->display.get();
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
  const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
  const KeyCode k = XKeysymToKeycode(d, XK_k);
  for (KeyCode code : {ctrl, alt, k}) XTestFakeKeyEvent(d, code, True, CurrentTime);
  for (KeyCode code : {k, alt, ctrl}) XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
}

void TitleProbe::lock_group(int group) {
  Display* d = connection_->display.get();
  XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(group));
  XSync(d, False);
}

unsigned long TitleProbe::selection_owner(const char* selection) {
  Display* d = connection_->display.get();
  return XGetSelectionOwner(d, XInternAtom(d, selection, False));
}

void TitleProbe::follow(unsigned long window) {
  Display* d = connection_->display.get();
  XSelectInput(d, window, PropertyChangeMask);
  XSync(d, True);
}

std::string TitleProbe::title(unsigned long window) {
  Display* d = connection_->display.get();
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(d, window, name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data)
    text.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return text;
}

std::optional<TitleProbe::Clock::time_point> TitleProbe::wait_title_prefix(
    unsigned long window, const std::string& prefix, std::chrono::milliseconds timeout) {
  Display* d = connection_->display.get();
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == PropertyNotify && ev.xproperty.window == window && ev.xproperty.atom == name) {
        const auto at = connection_->from_server(ev.xproperty.time);
        if (title(window).starts_with(prefix)) return at;
      }
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 5);
  }
  return std::nullopt;
}

}  // namespace qado::testing
