#pragma once
// An owner of the CLIPBOARD of the test's own, as another application would be: its own connection
// and thread, answering every request (the list of forms included) after a delay, refusing the
// targets it lists without content, and keeping the names of what it was asked for. A requestor
// that has gone meanwhile is passed over. Include it after the platform's headers: it brings in
// Xlib.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_factories.h"
// Xlib's macros come last.
#include <X11/Xatom.h>

#include "platform/x11/x11_connection.h"
#undef Status

namespace qado::testing {

class TestClipboardOwner {
 public:
  struct Form {
    std::string target;
    std::string data;
  };

  // Listed forms that have no content are refused when asked for.
  TestClipboardOwner(std::vector<Form> forms, std::chrono::milliseconds delay,
                     std::vector<std::string> contentless = {})
      : forms_(std::move(forms)), contentless_(std::move(contentless)), delay_(delay) {
    connection_ = platform::x11::open_display(nullptr);
    display_ = connection_.get();
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
    thread_ = std::thread([this] { serve(); });
  }
  ~TestClipboardOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  TestClipboardOwner(const TestClipboardOwner&) = delete;
  TestClipboardOwner& operator=(const TestClipboardOwner&) = delete;

  bool ok() const { return owns_; }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::string name_of(Atom a) {
    char* name = XGetAtomName(display_, a);
    std::string out = name ? name : "";
    if (name) XFree(name);
    return out;
  }

  void serve() {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
      if (XPending(display_) == 0) {
        poll(&fd, 1, 10);
        continue;
      }
      XEvent ev;
      XNextEvent(display_, &ev);
      if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
    }
  }

  void answer(const XSelectionRequestEvent& req) {
    const std::string target = name_of(req.target);
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(target);
    }
    std::this_thread::sleep_for(delay_);
    platform::x11::ErrorTrap trap(display_);
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    if (target == "TARGETS") {
      std::vector<long> list = {static_cast<long>(req.target)};
      for (const auto& f : forms_) list.push_back(static_cast<long>(atom(f.target)));
      for (const auto& t : contentless_) list.push_back(static_cast<long>(atom(t)));
      XChangeProperty(display_, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
      reply.property = req.property;
    } else {
      for (const auto& f : forms_) {
        if (f.target != target) continue;
        XChangeProperty(display_, req.requestor, req.property, req.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(f.data.data()),
                        static_cast<int>(f.data.size()));
        reply.property = req.property;
      }
    }
    XSendEvent(display_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XSync(display_, False);
    trap.error();
  }

  Atom atom(const std::string& name) { return XInternAtom(display_, name.c_str(), False); }

  std::vector<Form> forms_;
  std::vector<std::string> contentless_;
  std::chrono::milliseconds delay_;
  platform::x11::DisplayPtr connection_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0;
  bool owns_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
};

// A copy from a word processor: its text in four text forms, as GTK gives them, its formatting
// twice and a form of its own.
inline std::vector<TestClipboardOwner::Form> word_processor_forms() {
  const std::string text = "Hello h\u00e9llo \u0645\u0631\u062D\u0628\u0627";
  return {
      {"UTF8_STRING", text},
      {"STRING", "Hello h\xe9llo \\u0645\\u0631\\u062d\\u0628\\u0627"},
      {"text/plain", "Hello h\\u00e9llo \\u0645\\u0631\\u062d\\u0628\\u0627"},
      {"text/plain;charset=utf-8", text},
      {"text/html",
       "<meta charset=\"utf-8\"><p><b>Hello</b> h\u00e9llo \u0645\u0631\u062D\u0628\u0627</p>"},
      {"text/rtf", "{\\rtf1\\ansi{\\b Hello} h\\'e9llo \\u1605?\\u1585?\\u1581?\\u1576?\\u1575?}"},
      {"application/x-word-processor-private", std::string("\0\1private\xff", 10)}};
}

}  // namespace qado::testing
