/*
 * Holds the web-view windows the program created, keyed by label, together with the page handlers
 * and a log of emitted events. Each interface call runs through on_main. The private change and
 * read templates do the shared work of locking mutex_, looking up the label and, for change,
 * logging. Test-side calls play the pages' part: call_from_page, serve and request_close copy the
 * program's handler out under mutex_ and run it with the lock released. window() and emitted()
 * drain the main thread first, so they see work still queued there.
 */
#include "fake/fake_web_windows.h"

#include <condition_variable>
#include <memory>
#include <type_traits>

namespace qado::fake {

using namespace qado::platform;

Status FakeWebWindows::create(const std::vector<WebWindowOptions>& windows, WebHandlers handlers,
                              const std::optional<RgbaImage>& icon) {
  return on_main(main_, [&]() -> Status {
    std::lock_guard lock(mutex_);
    core_.log(std::string("web.create ") + std::to_string(windows.size()) +
              (icon ? " icon" : " no-icon"));
    // All four refusals come before any window is stored, so a failed create leaves no windows
    // behind.
    if (create_failure_) return fail(*create_failure_);
    if (handlers_) return fail("the windows are already created");
    if (!handlers.scheme) return fail("no page handler was given");
    // Pairwise comparison of labels: with labels a, b, a, the pair at indexes 2 and 0 matches and
    // create fails.
    for (std::size_t i = 0; i < windows.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (windows[i].label == windows[j].label) {
          return fail("two windows are labelled " + windows[i].label);
        }
      }
    }
    // This is the only line that adds windows, and setting handlers_ afterwards refuses any second
    // create. From then on the set of labels can only shrink, through request_close.
    for (const auto& spec : windows) windows_[spec.label].spec = spec;
    handlers_ = std::move(handlers);
    return Status();
  });
}

bool FakeWebWindows::exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

Status FakeWebWindows::show(std::string_view label) {
  return change("show", label, [&](WebWindowState& w) {
    w.visible = true;
    w.minimized = false;
    // Popups, and windows whose options turn off focus_on_show, become visible without taking the
    // focus.
    if (!w.spec.popup && w.spec.focus_on_show) focus(w);
  });
}

Status FakeWebWindows::hide(std::string_view label) {
  return change("hide", label, [](WebWindowState& w) { w.visible = w.focused = false; });
}

Status FakeWebWindows::unminimize(std::string_view label) {
  return change("unminimize", label, [](WebWindowState& w) { w.minimized = false; });
}

Status FakeWebWindows::set_focus(std::string_view label) {
  return change("set_focus", label, [&](WebWindowState& w) -> Status {
    if (w.spec.popup) return fail("the window " + w.spec.label + " never takes the focus");
    focus(w);
    return Status();
  });
}

Status FakeWebWindows::move_to(std::string_view label, Point physical) {
  return change("move_to", label, [&](WebWindowState& w) { w.position = physical; });
}

Result<Point> FakeWebWindows::outer_position(std::string_view label) {
  return read(label, [](const WebWindowState& w) { return w.position; });
}

Result<Size> FakeWebWindows::outer_size(std::string_view label) {
  return read(label, [](const WebWindowState& w) {
    // The size from the options is scaled and truncated: 301 by 200 at scale 1.5 gives 451 by 300.
    return Size{static_cast<std::int32_t>(w.spec.size.width * w.scale),
                static_cast<std::int32_t>(w.spec.size.height * w.scale)};
  });
}

Result<double> FakeWebWindows::scale_factor(std::string_view label) {
  return read(label, [](const WebWindowState& w) { return w.scale; });
}

Status FakeWebWindows::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return change("set_ignore_cursor_events", label,
                [&](WebWindowState& w) { w.ignore_cursor = ignore; });
}

Status FakeWebWindows::set_input_region(std::string_view label, std::optional<Rect> region) {
  return change("set_input_region", label, [&](WebWindowState& w) { w.input_region = region; });
}

Status FakeWebWindows::set_theme(std::string_view label, std::optional<std::string> theme) {
  return change("set_theme", label, [&](WebWindowState& w) -> Status {
    // Only "dark", "light" or nullopt are accepted, and nullopt clears the theme.
    if (theme && *theme != "dark" && *theme != "light")
      return fail("not a window theme: " + *theme);
    w.theme = theme;
    return Status();
  });
}

Status FakeWebWindows::emit(std::string_view event, std::string_view payload_json) {
  // The pages live on the main thread, as on the desktop.
  return on_main(main_, [&]() -> Status {
    std::lock_guard lock(mutex_);
    core_.log("web.emit " + std::string(event));
    // The event is recorded before the check, so emitted() lists it even when the call fails
    // because no page is open.
    emitted_.push_back(EmittedEvent{std::string(event), std::string(payload_json)});
    if (!handlers_) return fail("no page is open to receive the event " + std::string(event));
    return Status();
  });
}

void FakeWebWindows::focus(WebWindowState& target) {
  // Every window is cleared before the target is set, and this is the only code that sets focused
  // to true, so at most one window is ever focused.
  for (auto& [label, w] : windows_) w.focused = false;
  target.focused = true;
}

template <class F>
Status FakeWebWindows::change(std::string_view op, std::string_view label, F&& apply) {
  return on_main(main_, [&]() -> Status {
    std::lock_guard lock(mutex_);
    core_.log("web." + std::string(op) + " " + std::string(label));
    const auto it = windows_.find(label);
    if (it == windows_.end()) return fail("no window labelled " + std::string(label));
    // An apply that returns Status decides the result itself, as set_focus does to refuse popups.
    // Any other apply is taken to succeed.
    if constexpr (std::is_same_v<std::invoke_result_t<F&, WebWindowState&>, Status>) {
      return apply(it->second);
    } else {
      apply(it->second);
      return Status();
    }
  });
}

// Wraps get's value in a Result, or returns an error when the label is unknown. Unlike change, it
// writes nothing to the log.
template <class F>
auto FakeWebWindows::read(std::string_view label, F&& get)
    -> Result<decltype(get(WebWindowState{}))> {
  // Read on the main thread, where the desktop's windows answer.
  return on_main(main_, [&]() -> Result<decltype(get(WebWindowState{}))> {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return fail("no window labelled " + std::string(label));
    return get(it->second);
  });
}

std::optional<WebWindowState> FakeWebWindows::window(std::string_view label) const {
  main_.drain();  // what the windows show once the main loop has run what it was asked
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<EmittedEvent> FakeWebWindows::emitted() const {
  main_.drain();
  std::lock_guard lock(mutex_);
  return emitted_;
}

void FakeWebWindows::set_create_failure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  create_failure_ = std::move(error);
}

void FakeWebWindows::set_scale_factor(std::string_view label, double scale) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  // An unknown label is silently ignored, and this change does not go through the main thread.
  if (it != windows_.end()) it->second.scale = scale;
}

std::optional<PageAnswer> FakeWebWindows::call_from_page(std::string_view label,
                                                         std::string_view command,
                                                         std::string_view args_json,
                                                         std::chrono::milliseconds timeout) {
  std::function<void(PageCall, PageReply)> handler;
  PageCall call{std::string(label), {}, std::string(command), std::string(args_json)};
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    // nullopt means no call was made: the label is unknown, no windows were created, or there is
    // no command handler.
    if (it == windows_.end() || !handlers_ || !handlers_->command) return std::nullopt;
    handler = handlers_->command;
    call.page_url = "qado://localhost/" + it->second.spec.page;
  }
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<PageAnswer> answer;
    // Counts every call of the reply; only the first call sets the answer.
    int replies = 0;
  };
  // Held by every copy of the reply; when the last goes unanswered the page gets the error, as it
  // would from the desktop's bridge, instead of waiting for an answer that cannot come.
  struct Slot {
    std::shared_ptr<Pending> pending;
    Slot(std::shared_ptr<Pending> p) : pending(std::move(p)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      {
        std::lock_guard lock(pending->mutex);
        // An answer from a reply wins, so the error is added only when nobody replied.
        if (pending->answer) return;
        pending->answer = PageAnswer{false, "the command was not answered"};
      }
      pending->done.notify_all();
    }
  };
  auto pending = std::make_shared<Pending>();
  // The reply may outlive this call (a handler that answers late), so it holds only what it owns
  // and the core, which lives as long as the desktop.
  PageReply reply = [&core = core_, slot = std::make_shared<Slot>(pending), name = call.command](
                        bool ok, std::string value) {
    // Copies of the reply share one Slot through the shared_ptr. Its destructor therefore runs
    // when the last copy is destroyed, whether or not any copy was called.
    auto& pending = slot->pending;
    int replies = 0;
    {
      std::lock_guard lock(pending->mutex);
      replies = ++pending->replies;
      if (replies == 1) pending->answer = PageAnswer{ok, std::move(value)};
    }
    pending->done.notify_all();
    // A second or later call is only logged and cannot change the answer the first one set.
    if (replies > 1) core.log("web.reply repeated for " + name);
  };
  // When invoke returns false the result is nullopt. Otherwise the handler owns the call and the
  // reply from here on.
  if (!main_.invoke([&] { handler(std::move(call), std::move(reply)); })) return std::nullopt;
  std::unique_lock lock(pending->mutex);
  // Wakes when an answer is set, either by a reply or by the last reply copy being destroyed, or
  // when the timeout passes. A timeout with no answer yields nullopt.
  pending->done.wait_for(lock, timeout, [&] { return pending->answer.has_value(); });
  return pending->answer;
}

std::optional<SchemeResponse> FakeWebWindows::serve(std::string_view path) {
  std::function<SchemeResponse(std::string_view)> scheme;
  {
    std::lock_guard lock(mutex_);
    if (!handlers_ || !handlers_->scheme) return std::nullopt;
    scheme = handlers_->scheme;
  }
  return on_main(main_, [&] { return std::optional<SchemeResponse>(scheme(path)); });
}

bool FakeWebWindows::request_close(std::string_view label) {
  std::function<bool(std::string_view)> close_requested;
  {
    std::lock_guard lock(mutex_);
    if (windows_.find(label) == windows_.end()) return false;
    if (handlers_) close_requested = handlers_->close_requested;
  }
  // A close handler that returns true cancels the close and keeps the window. With no handler the
  // window is removed.
  const bool cancelled = close_requested && on_main(main_, [&] { return close_requested(label); });
  if (cancelled) return false;
  std::lock_guard lock(mutex_);
  // The label is looked up again because mutex_ was released while the handler ran.
  const auto it = windows_.find(label);
  if (it != windows_.end()) windows_.erase(it);
  return true;
}

}  // namespace qado::fake
