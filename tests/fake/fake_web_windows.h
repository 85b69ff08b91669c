/*
 * Declares the web-window double, the per-window state tests inspect, the record of each emitted
 * event and the answer a page call receives. The class answers the program through the platform
 * interface. It also gives tests the page's side of the exchange: command calls, scheme requests
 * and close requests.
 */
#pragma once
// The web-view windows: their state, the events sent to the pages, and the pages' calls into the
// program's handlers (on the main thread).
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_core.h"
#include "fake/fake_main_thread.h"
#include "platform/web_windows.h"

namespace qado::fake {

// One window as tests see it. spec holds the options from create; the rest starts hidden and
// unfocused, at the default position, at scale 1, with no theme or input region.
struct WebWindowState {
  platform::WebWindowOptions spec{};
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  // Physical coordinates, changed only by move_to.
  platform::Point position{};
  // Changed only by set_scale_factor; outer_size multiplies spec.size by it.
  double scale = 1.0;
  bool ignore_cursor = false;
  std::optional<platform::Rect> input_region{};
  std::optional<std::string> theme{};
};

struct EmittedEvent {
  std::string event{};
  std::string payload_json{};
};

// On success ok is true and the field holds JSON. Otherwise it holds the error text, including the
// one given when every copy of the reply is destroyed unanswered.
struct PageAnswer {
  bool ok = false;
  std::string json_or_error{};
};

class FakeWebWindows final : public platform::WebWindows {
 public:
  FakeWebWindows(FakeCore& core, FakeMainThread& main) : core_(core), main_(main) {}

  platform::Status create(const std::vector<platform::WebWindowOptions>& windows,
                          platform::WebHandlers handlers,
                          const std::optional<platform::RgbaImage>& icon) override;
  bool exists(std::string_view label) override;
  platform::Status show(std::string_view label) override;
  platform::Status hide(std::string_view label) override;
  platform::Status unminimize(std::string_view label) override;
  platform::Status set_focus(std::string_view label) override;
  platform::Status move_to(std::string_view label, platform::Point physical) override;
  platform::Result<platform::Point> outer_position(std::string_view label) override;
  platform::Result<platform::Size> outer_size(std::string_view label) override;
  platform::Result<double> scale_factor(std::string_view label) override;
  platform::Status set_ignore_cursor_events(std::string_view label, bool ignore) override;
  platform::Status set_input_region(std::string_view label,
                                    std::optional<platform::Rect> region) override;
  platform::Status set_theme(std::string_view label, std::optional<std::string> theme) override;
  platform::Status emit(std::string_view event, std::string_view payload_json) override;

  // Both first wait for the main thread to run what was handed to it.
  std::optional<WebWindowState> window(std::string_view label) const;
  std::vector<EmittedEvent> emitted() const;
  void set_create_failure(std::optional<std::string> error);
  void set_scale_factor(std::string_view label, double scale);
  // Blocks for up to timeout waiting for the handler's reply. Returns nullopt if the call could
  // not be made or no answer came in time.
  std::optional<PageAnswer> call_from_page(std::string_view label, std::string_view command,
                                           std::string_view args_json,
                                           std::chrono::milliseconds timeout);
  std::optional<platform::SchemeResponse> serve(std::string_view path);
  // Returns false when the label is unknown or the program's close handler cancels the close.
  bool request_close(std::string_view label);

 private:
  void focus(WebWindowState& target);  // mutex_ held
  template <class F>
  platform::Status change(std::string_view op, std::string_view label, F&& apply);
  template <class F>
  auto read(std::string_view label, F&& get) -> platform::Result<decltype(get(WebWindowState{}))>;

  FakeCore& core_;
  FakeMainThread& main_;
  mutable std::mutex mutex_;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, WebWindowState, std::less<>> windows_;
  // Set by the first successful create; its presence marks the windows as created.
  std::optional<platform::WebHandlers> handlers_;
  std::vector<EmittedEvent> emitted_;
  std::optional<std::string> create_failure_;
};

}  // namespace qado::fake
