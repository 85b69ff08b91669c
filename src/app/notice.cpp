#include "app/notice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/events.h"
#include "base/utf8.h"
#include "settings/settings.h"

namespace qado::app {

namespace {

// The Unicode White_Space characters.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

constexpr std::size_t PREVIEW_KEEP = 33;
constexpr std::size_t PREVIEW_LIMIT = 35;

// Truncated toward zero and clamped to 32 bits; 0 for a value that is not a number.
std::int32_t to_pixels(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(t);
}

// A page rectangle [left, top, width, height] scaled to physical pixels from the origin; the far
// edges come from the page's own sums.
platform::Rect scale_rect(platform::Point origin, double scale, const PageRect& r) {
  const auto add = [](std::int32_t base, std::int32_t offset) {
    const std::int64_t sum = std::int64_t{base} + offset;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  };
  return {add(origin.x, to_pixels(r[0] * scale)), add(origin.y, to_pixels(r[1] * scale)),
          add(origin.x, to_pixels((r[0] + r[2]) * scale)),
          add(origin.y, to_pixels((r[1] + r[3]) * scale))};
}

// Only an actionable card takes pointer input; everything else passes through to what lies below.
void pass_pointer_through(App& app) {
  auto& web = app.platform.web_windows();
  (void)web.set_input_region(TOAST_WINDOW, std::nullopt);
  (void)web.set_ignore_cursor_events(TOAST_WINDOW, true);
}

}  // namespace

std::string_view notice_kind_text(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::Ok:
      return "ok";
    case NoticeKind::Hint:
      return "hint";
    case NoticeKind::Info:
      break;
  }
  return "info";
}

std::string notice_json(const Notice& notice) {
  nlohmann::ordered_json json;
  json["kind"] = notice_kind_text(notice.kind);
  json["title"] = notice.title;
  json["detail"] = notice.detail;
  json["before"] = notice.before;
  json["after"] = notice.after;
  json["lang"] = notice.lang;
  json["theme"] = notice.theme;
  json["ms"] = notice.ms;
  json["fix"] = notice.fix;
  json["ignore"] = notice.ignore;
  // Text taken from other applications may hold bytes that are not UTF-8.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shorten_preview(std::string_view text) {
  std::string joined;
  std::size_t chars = 0;
  std::size_t keep_bytes = 0;  // bytes of the first PREVIEW_KEEP characters
  bool blank_pending = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = base::utf8::decode(text, i);
    const std::string_view unit = text.substr(i, len);
    i += len;
    if (cp != base::utf8::kInvalid && is_white_space(cp)) {
      blank_pending = !joined.empty();
      continue;
    }
    if (blank_pending) {
      joined += ' ';
      if (++chars == PREVIEW_KEEP) keep_bytes = joined.size();
      blank_pending = false;
    }
    joined += unit;
    if (++chars == PREVIEW_KEEP) keep_bytes = joined.size();
  }
  if (chars < PREVIEW_LIMIT) return joined;
  joined.resize(keep_bytes);
  return joined + "\u2026";
}

void notify(App& app, NoticeKind kind, std::string_view title, std::string_view detail,
            std::string before, std::string after) {
  if (!settings::current_settings(app.store).show_toast) return;
  notify_with_duration(app, kind, title, detail, std::move(before), std::move(after), NOTICE_MS);
}

void notify_with_duration(App& app, NoticeKind kind, std::string_view title,
                          std::string_view detail, std::string before, std::string after,
                          std::uint64_t ms) {
  settings::Settings record = settings::current_settings(app.store);
  show_notice(app, Notice{.kind = kind,
                          .title = std::string(title),
                          .detail = std::string(detail),
                          .before = std::move(before),
                          .after = std::move(after),
                          .lang = std::move(record.lang),
                          .theme = std::move(record.theme),
                          .ms = ms});
}

void show_notice(App& app, Notice notice) {
  auto& web = app.platform.web_windows();
  if (!web.exists(TOAST_WINDOW)) return;
  // The older notice's timer goes first, so it can never hide this one.
  app.timers.cancel(app.toast_timer.exchange(NO_TIMER));
  app.TOAST_GENERATION.fetch_add(1);
  app.TOAST_HIT_AREA.deactivate();
  app.TOAST_ACTIONABLE.exchange(!notice.fix.empty());

  // The monitor is the desktop's to tell, from any thread; the window's part is handed to the
  // main thread in one task that nobody waits for, so a worker goes on at once.
  auto& desktop = app.platform.desktop();
  std::optional<platform::Rect> area;
  if (auto monitor = desktop.monitor_of_window(desktop.foreground_window()))
    area = monitor->work_area;
  app.platform.main_thread().post([&app, area, ms = notice.ms, json = notice_json(notice)] {
    auto& web = app.platform.web_windows();
    pass_pointer_through(app);
    if (area) {
      const platform::Size size = web.outer_size(TOAST_WINDOW).value_or(platform::Size{});
      const auto scale = web.scale_factor(TOAST_WINDOW);
      const std::int32_t margin = scale ? to_pixels(TOAST_MARGIN * scale.value()) : TOAST_MARGIN;
      (void)web.move_to(TOAST_WINDOW,
                        {static_cast<std::int32_t>(std::int64_t{area->right} -
                                                   (std::int64_t{size.width} + margin)),
                         static_cast<std::int32_t>(std::int64_t{area->bottom} -
                                                   (std::int64_t{size.height} + margin))});
    }
    (void)web.show(TOAST_WINDOW);
    app.emit_json(EVENT_TOAST, json);
    // The notice's time counts from its showing, not from its request: a busy main loop must not
    // spend it. Set here, after the show, its hide always comes after this notice's show; the
    // notices' tasks run in order, so the newest notice's timer is the one that stays.
    const TimerId timer =
        app.timers.schedule(std::chrono::milliseconds(ms + TOAST_HIDE_GRACE_MS),
                            [&app](const CancelToken& token) { toast_auto_hide(app, token); });
    app.timers.cancel(app.toast_timer.exchange(timer));
  });
}

void hide_toast(App& app) {
  app.TOAST_ACTIONABLE.exchange(false);
  app.TOAST_HIT_AREA.deactivate();
  if (!app.platform.web_windows().exists(TOAST_WINDOW)) return;
  // Queued behind the window tasks of the notices before it, and waited for by nobody.
  app.platform.main_thread().post([&app] {
    pass_pointer_through(app);
    (void)app.platform.web_windows().hide(TOAST_WINDOW);
  });
}

void toast_auto_hide(App& app, const CancelToken& token) {
  // Tested on the main thread, where the next notice's window task runs too: once a newer notice
  // has cancelled this timer, nothing here hides it.
  app.platform.main_thread().post([&app, token] {
    if (!token.cancelled()) hide_toast(app);
  });
}

namespace {

void store_toast_layout(App& app, const PageRect& card, const std::optional<PageRect>& ignore) {
  const std::uint64_t generation = app.TOAST_GENERATION.load();
  if (!app.TOAST_ACTIONABLE.load()) return;
  auto& web = app.platform.web_windows();
  if (!web.exists(TOAST_WINDOW)) return;
  const auto origin = web.outer_position(TOAST_WINDOW);
  const auto scale = web.scale_factor(TOAST_WINDOW);
  if (!origin || !scale) return;

  ToastHitArea area{.mode = ignore ? HIT_CARD_AND_IGNORE : HIT_CARD,
                    .card = scale_rect(origin.value(), scale.value(), card)};
  if (ignore) area.ignore = scale_rect(origin.value(), scale.value(), *ignore);
  app.TOAST_HIT_AREA.set(area);
  // The notice may have been hidden or replaced since the check above; both clear the flag or move
  // the generation before they deactivate, so a store that came too late is undone here.
  if (app.TOAST_GENERATION.load() != generation || !app.TOAST_ACTIONABLE.load()) {
    app.TOAST_HIT_AREA.deactivate();
    return;
  }
  // The card takes the click itself, so it never reaches the window below.
  (void)web.set_input_region(TOAST_WINDOW, scale_rect({}, scale.value(), card));
  (void)web.set_ignore_cursor_events(TOAST_WINDOW, false);
}

}  // namespace

void toast_layout(App& app, const PageRect& card, const std::optional<PageRect>& ignore) {
  // Whole on the main thread, between the notices' window tasks: a newer notice's task can then
  // never come between its checks and the input region they allow.
  (void)app.platform.main_thread().invoke([&] { store_toast_layout(app, card, ignore); });
}

}  // namespace qado::app
