// Timings of the X11 clipboard on a private Xvfb display that the program starts itself:
//  - snapshot, our text, restore, with xclip offering a text and a 3 MiB form (sent in chunks);
//  - what a fix pays when the clipboard's owner never answers: the snapshot, then the text and
//    image reads it falls back to.
// Built with the release build when the X11 layer is: `make build`, then
//   build/release/bench/clipboard_timing
// (needs Xvfb and xclip, as the X11 tests do).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/x11/x11_factories.h"
#include "xvfb_session.h"
// Xlib's macros come last.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_of(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s n=%zu median=%.1f ms max=%.1f ms\n", what, ms.size(), ms[ms.size() / 2],
              ms.back());
}

void xclip_offer(qado::testing::XvfbSession& session, const std::string& content,
                 const std::string& target) {
  const std::string path = "/tmp/clipboard_timing-" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << content;
  session.run(
      {"sh", "-c", "xclip -selection clipboard -t " + target + " -i " + path + " >/dev/null 2>&1"});
  std::remove(path.c_str());
}

}  // namespace

int main() {
  qado::testing::XvfbSession session(false);
  if (!session.ok()) {
    std::fprintf(stderr, "no Xvfb display\n");
    return 1;
  }
  std::string error;
  auto clipboard = qado::platform::x11::make_clipboard(&error);
  if (!clipboard) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  for (std::size_t size : {std::size_t{64}, std::size_t{3} << 20}) {
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) {
      xclip_offer(session, std::string(size, 'x'), "application/octet-stream");
      times.push_back(ms_of([&] {
        auto snapshot = clipboard->snapshot();
        (void)clipboard->write_text("the fixed text", true);
        if (snapshot.ok()) (void)clipboard->restore(*snapshot);
      }));
    }
    report(
        size > 1024 ? "snapshot + write + restore, 3 MiB form" : "snapshot + write + restore, 64 B",
        times);
  }

  // An owner of our own that never reads its events.
  Display* hung = XOpenDisplay(nullptr);
  Window window = XCreateSimpleWindow(hung, DefaultRootWindow(hung), 0, 0, 1, 1, 0, 0, 0);
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    XSetSelectionOwner(hung, XInternAtom(hung, "CLIPBOARD", False), window, CurrentTime);
    XSync(hung, False);
    times.push_back(ms_of([&] {
      if (!clipboard->snapshot().ok()) {
        (void)clipboard->read_text();
        (void)clipboard->read_image();
      }
    }));
  }
  report("hung owner: snapshot, then text and image", times);
  XCloseDisplay(hung);
  return 0;
}
