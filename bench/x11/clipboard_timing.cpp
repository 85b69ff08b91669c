// Timings of the X11 clipboard on a private Xvfb display that the program starts itself:
//  - snapshot, our text, restore, with xclip offering a text and a 3 MiB form (sent in chunks);
//  - what a fix pays when the clipboard's owner never answers: the snapshot, then the text and
//    image reads it falls back to;
//  - the snapshot of a browser-like owner (text/html, text/plain, UTF8_STRING, image/png) that
//    answers at once, against a single text read of the same owner in the same run, and of one
//    that answers every request in 40 ms;
//  - the snapshot of a word processor's copy (four text forms, HTML, RTF and a form of its own)
//    from an owner that answers at once (it must stay within 20 ms), against a single text read in
//    the same run, and from one that answers every request 90 ms late, in requests' time.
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

#include "platform/linux/image_formats.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_session.h"
// Xlib's macros come last.
#include "test_clipboard_owner.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_of(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-52s n=%zu min=%.2f median=%.2f max=%.2f ms\n", what, ms.size(), ms.front(),
              ms[ms.size() / 2], ms.back());
}

// A copy from a browser: the page's HTML, its text in two forms and an image.
std::vector<qado::testing::TestClipboardOwner::Form> browser_forms() {
  qado::platform::RgbaImage image;
  image.width = image.height = 160;
  std::uint32_t seed = 7;
  for (int i = 0; i < image.width * image.height * 4; ++i) {
    seed = seed * 1103515245 + 12345;
    image.rgba.push_back(static_cast<std::uint8_t>(seed >> 24));
  }
  const auto png = *qado::platform::x11::encode_png(image);
  const std::string text = "Hello \u0645\u0631\u062D\u0628\u0627, a paragraph of the page.";
  return {{"text/html", "<meta charset=\"utf-8\"><p>" + text + "</p>"},
          {"text/plain", text},
          {"UTF8_STRING", text},
          {"image/png", std::string(png.begin(), png.end())}};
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

  {
    qado::testing::TestClipboardOwner browser(browser_forms(), std::chrono::milliseconds(0));
    std::vector<double> snapshots, texts;
    for (int i = 0; i < 50; ++i) {
      texts.push_back(ms_of([&] { (void)clipboard->read_text(); }));
      snapshots.push_back(ms_of([&] {
        auto snapshot = clipboard->snapshot();
        if (!snapshot.ok() || snapshot->formats.size() != 4)
          std::fprintf(stderr, "short snapshot\n");
      }));
    }
    report("browser-like owner at once: one text read", texts);
    report("browser-like owner at once: snapshot", snapshots);
    std::printf("%-52s %.1f\n", "snapshot / text read (medians)",
                median(snapshots) / median(texts));
  }
  {
    auto forms = browser_forms();
    for (const char* extra :
         {"text/x-moz-url-priv", "text/_moz_htmlcontext", "text/_moz_htmlinfo", "text/rtf"})
      forms.push_back({extra, extra});
    qado::testing::TestClipboardOwner slow(forms, std::chrono::milliseconds(40));
    std::vector<double> snapshots;
    for (int i = 0; i < 10; ++i) snapshots.push_back(ms_of([&] { (void)clipboard->snapshot(); }));
    report("owner of 8 forms, 40 ms per request: snapshot", snapshots);
  }
  {
    const auto forms = qado::testing::word_processor_forms();
    qado::testing::TestClipboardOwner prompt(forms, std::chrono::milliseconds(0));
    std::vector<double> snapshots, texts;
    for (int i = 0; i < 50; ++i) {
      texts.push_back(ms_of([&] { (void)clipboard->read_text(); }));
      snapshots.push_back(ms_of([&] {
        auto snapshot = clipboard->snapshot();
        if (!snapshot.ok() || snapshot->formats.size() != forms.size())
          std::fprintf(stderr, "short snapshot\n");
      }));
    }
    report("word processor's 7 forms at once: one text read", texts);
    report("word processor's 7 forms at once: snapshot", snapshots);
    std::printf("%-52s %.1f\n", "snapshot / text read (medians)",
                median(snapshots) / median(texts));
    std::sort(snapshots.begin(), snapshots.end());
    std::printf("%-52s %s\n", "snapshot within 20 ms (max)",
                snapshots.back() <= 20.0 ? "yes" : "NO");
  }
  {
    const auto forms = qado::testing::word_processor_forms();
    const std::chrono::milliseconds delay(90);
    qado::testing::TestClipboardOwner slow(forms, delay);
    std::vector<double> snapshots;
    for (int i = 0; i < 10; ++i)
      snapshots.push_back(ms_of([&] {
        auto snapshot = clipboard->snapshot();
        if (!snapshot.ok() || snapshot->formats.size() != forms.size())
          std::fprintf(stderr, "short snapshot\n");
      }));
    report("word processor's 7 forms, 90 ms per request: snapshot", snapshots);
    std::printf("%-52s %.2f\n", "snapshot / one request's delay (median)",
                median(snapshots) / static_cast<double>(delay.count()));
  }
  return 0;
}
