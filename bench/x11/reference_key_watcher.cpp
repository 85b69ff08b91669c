// The benchmarks' floor for watching the keyboard: one connection, XInput 2 raw key events on the
// root window, and a loop that reads them and counts. What the measured program spends per key
// above this is its own.
//
//   reference_key_watcher       prints "ready" once selected, then runs until killed
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdio>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(d, &major, &minor) != Success)
    return 1;
  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask, XI_RawKeyPress);
  XISetMask(mask, XI_RawKeyRelease);
  XIEventMask em{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
  XISelectEvents(d, DefaultRootWindow(d), &em, 1);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);
  volatile unsigned long keys = 0;
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == GenericEvent && ev.xcookie.extension == opcode &&
        XGetEventData(d, &ev.xcookie)) {
      keys = keys + 1;
      XFreeEventData(d, &ev.xcookie);
    }
  }
}
