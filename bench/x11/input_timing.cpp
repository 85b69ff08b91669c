// Timings of the X11 input services, run by hand under a private Xvfb (see build line below):
//  - a key sent by another X client until its event leaves the input watch;
//  - injecting a 100-character text (ASCII and Arabic) into xterm.
// g++ -std=c++20 -O2 -Isrc -Itests/x11 bench/x11/input_timing.cpp tests/x11/xvfb_session.cpp \
//   build/release/src/platform/x11/libqado_x11.a build/release/libqado_core.a \
//   $(pkg-config --libs x11 xi xtst xfixes xrandr xres libpng) -lgtest -o /tmp/input_timing
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/x11/x11_factories.h"
#include "xvfb_session.h"

using Clock = std::chrono::steady_clock;
using namespace qado::platform;

static void report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  std::printf("%-40s n=%zu median=%.0f us p90=%.0f us max=%.0f us\n", what, us.size(),
              us[us.size() / 2], us[us.size() * 9 / 10], us.back());
}

int main() {
  qado::testing::XvfbSession session;
  if (!session.ok()) return 1;
  session.spawn({"xterm", "-u8", "-T", "timing", "-e", "sh", "-c", "cat > /dev/null"},
                {"LC_ALL=C.UTF-8"});
  auto w = session.wait_for_window("^timing$");
  if (!w) return 1;
  session.run({"xdotool", "windowactivate", "--sync", std::to_string(*w)});

  auto input = x11::make_input();
  std::atomic<long long> arrived{0};
  input.watch->start([&](const InputEvent& e) {
    if (e.kind == InputEvent::Kind::Key && e.down) arrived = e.time.time_since_epoch().count();
  });
  Display* other = XOpenDisplay(nullptr);  // another client, as a person's keyboard would be
  KeyCode a = XKeysymToKeycode(other, 'a');
  std::vector<double> latency;
  for (int i = 0; i < 200; ++i) {
    arrived = 0;
    auto t0 = Clock::now();
    XTestFakeKeyEvent(other, a, True, 0);
    XTestFakeKeyEvent(other, a, False, 0);
    XFlush(other);
    while (arrived == 0) std::this_thread::yield();
    latency.push_back(std::chrono::duration<double, std::micro>(Clock::duration(arrived.load()) -
                                                                t0.time_since_epoch())
                          .count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  report("other client key -> watch event", latency);

  for (auto [name, text] :
       {std::pair{"inject 100 ASCII chars",
                  std::u16string(u"The quick brown fox jumps over the lazy dog 0123456789 "
                                 u"pack my box with five dozen liquor jugs!!")},
        std::pair{"inject 100 Arabic chars", std::u16string(u"\u0627\u0644\u0633\u0644\u0627\u0645 "
                                                            u"\u0639\u0644\u064A\u0643\u0645 ")}}) {
    std::u16string t = text;
    while (t.size() < 100) t += text;
    t.resize(100);
    std::vector<KeyInput> batch;
    for (char16_t u : t) {
      batch.push_back({0, static_cast<std::uint16_t>(u), KEY_UNICODE});
      batch.push_back({0, static_cast<std::uint16_t>(u), KEY_UNICODE | KEY_UP});
    }
    std::vector<double> cost;
    for (int i = 0; i < 5; ++i) {
      auto t0 = Clock::now();
      input.injector->inject(batch);
      cost.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    report(name, cost);
  }
  XCloseDisplay(other);
}
