#pragma once
// Notices in the toast window: building them, placing and showing the window, sending the notice to
// the toast page, hiding it after its time (a newer notice cancels the older one's timer), and the
// hit area of an actionable notice's card.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/toast_hit_area.h"
#include "platform/types.h"

namespace qado::app {

enum class NoticeKind { Ok, Info, Hint };
std::string_view notice_kind_text(NoticeKind kind);  // "ok", "info", "hint"

// The payload of the "toast" event; the member order is the key order of its JSON form.
struct Notice {
  NoticeKind kind = NoticeKind::Info;
  std::string title{};
  std::string detail{};  // empty: no second line
  std::string before{};
  std::string after{};  // empty: no before/after line
  std::string lang{};
  std::string theme{};
  std::uint64_t ms = 0;
  std::string fix{};     // label of "Fix it"; empty: the notice has no actions
  std::string ignore{};  // label of "Don't warn me"; empty: none
};
std::string notice_json(const Notice& notice);

inline constexpr std::uint64_t NOTICE_MS = 2100;
// The hide timer fires this long after a notice's own time.
inline constexpr std::uint64_t TOAST_HIDE_GRACE_MS = 300;
// Logical pixels between the toast and the right and bottom edges of the work area.
inline constexpr int TOAST_MARGIN = 12;

// Whitespace runs become one blank (ends trimmed); 35 characters or more become the first 33 and
// "…".
std::string shorten_preview(std::string_view text);

// A notice of 2100 ms, only when the `show_toast` setting is on.
void notify(App& app, NoticeKind kind, std::string_view title, std::string_view detail,
            std::string before, std::string after);
// The same whatever `show_toast` says, for `ms` milliseconds.
void notify_with_duration(App& app, NoticeKind kind, std::string_view title,
                          std::string_view detail, std::string before, std::string after,
                          std::uint64_t ms);
// Places the toast window at the bottom right of the foreground window's monitor, shows it without
// focus, sends "toast" and starts the hide timer. Any thread: the window's part is one task posted
// to the main thread, which nobody waits for.
void show_notice(App& app, Notice notice);
// Hides the toast window and deactivates the hit area. Any thread; the hide is posted as above.
void hide_toast(App& app);
// Task of the hide timer, due ms + 300 ms after the notice: hides the toast unless a newer notice
// cancelled the timer.
void toast_auto_hide(App& app, const CancelToken& token);

// Left, top, width, height in page pixels, as the toast page reports them.
using PageRect = std::array<double, 4>;
// The toast page's report of its card (and "Don't warn me" button) while an actionable notice is
// on screen; stored as physical screen rectangles. Ignored otherwise. Runs on the main thread
// (waited for from another).
void toast_layout(App& app, const PageRect& card, const std::optional<PageRect>& ignore);

}  // namespace qado::app
