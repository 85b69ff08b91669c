// grab_key MODIFIERS KEY: another application holding a global shortcut. Grabs KEY (a keysym name,
// e.g. "k") with MODIFIERS ("ctrl+alt", "ctrl+shift", ...) on the root window, with every
// combination of Caps Lock and Num Lock as a desktop's shortcut service does, prints "grabbed" once
// the server accepted all of them (exit code 1 when it refused one) and holds them until ended.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

bool refused = false;

int on_error(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) refused = true;
  return 0;
}

unsigned num_lock_mask(Display* display) {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  for (int m = 0; m < 8; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (num_lock != 0 && map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1u << m;
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: grab_key MODIFIERS KEY\n");
    return 2;
  }
  unsigned modifiers = 0;
  const std::string names = std::string(argv[1]) + "+";
  for (size_t start = 0, end; (end = names.find('+', start)) != std::string::npos;
       start = end + 1) {
    const std::string name = names.substr(start, end - start);
    if (name == "ctrl")
      modifiers |= ControlMask;
    else if (name == "alt")
      modifiers |= Mod1Mask;
    else if (name == "shift")
      modifiers |= ShiftMask;
    else if (name == "super")
      modifiers |= Mod4Mask;
    else if (!name.empty())
      return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const KeySym sym = XStringToKeysym(argv[2]);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (code == 0) return 2;
  XSetErrorHandler(on_error);
  const unsigned num = num_lock_mask(display);
  for (unsigned locks : {0u, unsigned(LockMask), num, LockMask | num})
    XGrabKey(display, code, modifiers | locks, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
  XSync(display, False);
  if (refused) return 1;
  std::printf("grabbed\n");
  std::fflush(stdout);
  // Held until the test ends this process.
  for (;;) pause();
}
