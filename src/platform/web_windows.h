#pragma once
// The two web-view windows of the program ("main" and "toast"), their pages served from a custom
// scheme by a handler the core gives, the bridge that carries page commands (one reply or error
// each) and events to the pages. Window operations may be asked for from any thread; they are
// carried out on the main thread while the caller waits.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/image.h"
#include "platform/result.h"
#include "platform/types.h"

namespace qado::platform {

// How a window is made; sizes are logical pixels.
struct WebWindowOptions {
  std::string label;
  std::string page;  // path served by the scheme handler ("index.html")
  std::string title;
  Size size;
  std::optional<Size> min_size;
  bool centered = false;
  bool resizable = true;
  bool decorated = true;
  // See-through where the page paints nothing, when a compositor runs; without one the page's
  // root element gets the class "opaque" and the page paints the whole window.
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool focus_on_show = true;
  bool popup = false;  // override-redirect: never managed, never takes focus (the notice)
  std::optional<std::string> theme;              // "dark", "light"; none follows the system
  std::optional<std::uint32_t> background_rgba;  // 0xRRGGBBAA painted before the page draws
};

struct SchemeResponse {
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A command from a page: the calling window's label, the address of the page that sent it, the
// command name and its arguments as a JSON object text.
struct PageCall {
  std::string window_label;
  std::string page_url;
  std::string command;
  std::string args_json;
};

// Answers a page call exactly once, from any thread: ok with a JSON value text, or an error text.
using PageReply = std::function<void(bool ok, std::string json_or_error)>;

struct WebHandlers {
  std::function<SchemeResponse(std::string_view path)> scheme;  // main thread
  // Main thread; the call is the handler's, so a large one can be handed on without a copy.
  std::function<void(PageCall, PageReply)> command;
  std::function<bool(std::string_view label)> close_requested;  // true cancels the close
};

class WebWindows {
 public:
  virtual ~WebWindows() = default;
  // Creates the windows hidden, in order, sharing one web process; the handlers serve every page.
  // The views stay on the program's own pages: a link the user follows elsewhere (http, https,
  // mailto) goes to the desktop's browser or mail program, every other navigation is refused.
  virtual Status create(const std::vector<WebWindowOptions>& windows, WebHandlers handlers,
                        const std::optional<RgbaImage>& icon) = 0;
  virtual bool exists(std::string_view label) = 0;
  // Each fails for an unknown label.
  virtual Status show(std::string_view label) = 0;  // the popup is shown without taking focus
  virtual Status hide(std::string_view label) = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Status set_focus(std::string_view label) = 0;  // the popup never takes focus
  virtual Status move_to(std::string_view label, Point physical) = 0;
  virtual Result<Point> outer_position(std::string_view label) = 0;  // physical pixels
  virtual Result<Size> outer_size(std::string_view label) = 0;       // physical pixels
  // Physical pixels per logical (and page) pixel on the window's monitor, fractional (1.25 at
  // 120 dpi).
  virtual Result<double> scale_factor(std::string_view label) = 0;
  // Whether pointer input passes through the whole window to what lies below.
  virtual Status set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  // The part of the window (window-relative physical pixels) that takes pointer input while the
  // rest passes through; none makes the whole window pass input through.
  virtual Status set_input_region(std::string_view label, std::optional<Rect> region) = 0;
  // "dark", "light", or none to follow the system.
  virtual Status set_theme(std::string_view label, std::optional<std::string> theme) = 0;
  // Sends an event with a JSON payload (empty: null) to every page; fails when no page is there
  // to receive it. A page whose script fails is reported to the platform log.
  virtual Status emit(std::string_view event, std::string_view payload_json) = 0;
};

}  // namespace qado::platform
