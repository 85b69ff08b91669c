#include "key_typist.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace qado::bench {

struct KeyTypist::Connection {
  Display* display = nullptr;
};

KeyTypist::KeyTypist(const std::string& display) : connection_(std::make_unique<Connection>()) {
  connection_->display = XOpenDisplay(display.c_str());
}

KeyTypist::~KeyTypist() {
  if (connection_->display) XCloseDisplay(connection_->display);
}

bool KeyTypist::ok() const {
  return connection_->display != nullptr;
}

void KeyTypist::type(int events, double rate) {
  Display* d = connection_->display;
  const KeyCode key = XKeysymToKeycode(d, XK_a);
  const auto start = std::chrono::steady_clock::now();
  // Sent in small batches at high rates, so pacing does not cost a sleep per event.
  const int batch = rate > 1000 ? 50 : 1;
  for (int i = 0; i < events;) {
    std::this_thread::sleep_until(start + std::chrono::duration<double>(i / rate));
    for (int j = 0; j < batch && i < events; ++j, ++i)
      XTestFakeKeyEvent(d, key, i % 2 == 0 ? True : False, CurrentTime);
    XFlush(d);
  }
  XSync(d, False);
}

}  // namespace qado::bench
