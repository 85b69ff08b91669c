// fix_layout_probe group | lock GROUP: prints the keyboard's locked layout group of the display
// (0 for the first layout of setxkbmap's list, 1 for the second), or locks the given group as the
// layout switch key of a desktop would.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command != "group" && !(command == "lock" && argc > 2)) {
    std::fprintf(stderr, "usage: fix_layout_probe group | lock GROUP\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  int status = 0;
  if (command == "group") {
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success)
      std::printf("%d\n", state.locked_group);
    else
      status = 1;
  } else {
    const int group = std::atoi(argv[2]);
    status = XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group)) ? 0 : 1;
    XSync(display, False);
  }
  XCloseDisplay(display);
  return status;
}
