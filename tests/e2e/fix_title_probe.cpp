#include "fix_title_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

namespace qado::testing {

struct TitleProbe::Connection {
  struct Close {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  std::unique_ptr<Display, Close> display{XOpenDisplay(nullptr)};
};

TitleProbe::TitleProbe() : connection_(std::make_unique<Connection>()) {}
TitleProbe::~TitleProbe() = default;

bool TitleProbe::ok() const {
  return connection_->display != nullptr;
}

TitleProbe::Clock::time_point TitleProbe::press_ctrl_alt_k() {
  Display* d = connection_->display.get();
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
  const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
  const KeyCode k = XKeysymToKeycode(d, XK_k);
  for (KeyCode code : {ctrl, alt, k}) XTestFakeKeyEvent(d, code, True, CurrentTime);
  for (KeyCode code : {k, alt, ctrl}) XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
  return Clock::now();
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
        const auto at = Clock::now();
        if (title(window).starts_with(prefix)) return at;
      }
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 5);
  }
  return std::nullopt;
}

}  // namespace qado::testing
