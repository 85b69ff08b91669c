// fix_layout_probe group | lock GROUP | owned SELECTION | tap KEYSYM: prints the keyboard's locked
// layout group of the display (0 for the first layout of setxkbmap's list, 1 for the second), or
// locks the given group as the layout switch key of a desktop would, or prints 1 when a client owns
// the selection (CLIPBOARD_MANAGER: a clipboard manager runs), else 0, or presses and releases the
// key of the keysym in whatever group is locked, as a person does (xdotool switches to the first
// group that has the keysym: the space bar on the second layout is typed on the first).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command != "group" &&
      !((command == "lock" || command == "owned" || command == "tap") && argc > 2)) {
    std::fprintf(stderr,
                 "usage: fix_layout_probe group | lock GROUP | owned SELECTION | tap KEYSYM\n");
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
  } else if (command == "owned") {
    const Atom selection = XInternAtom(display, argv[2], False);
    std::printf("%d\n", XGetSelectionOwner(display, selection) != 0 ? 1 : 0);
  } else if (command == "tap") {
    const KeySym keysym = XStringToKeysym(argv[2]);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0) {
      status = 1;
    } else {
      XTestFakeKeyEvent(display, keycode, True, 0);
      XTestFakeKeyEvent(display, keycode, False, 0);
      XSync(display, False);
    }
  } else {
    const int group = std::atoi(argv[2]);
    status = XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group)) ? 0 : 1;
    XSync(display, False);
  }
  XCloseDisplay(display);
  return status;
}
