/*
 * Keeps the watcher's shared switches, builds the wrong-layout notice in the record's language,
 * and runs the full-screen watch on the application's timers. check_fullscreen is the one place
 * where the full-screen flag changes, reached from the self-rescheduling poll and from on-demand
 * requests alike.
 */
#include "watch/watch.h"

#include "app/events.h"
#include "app/notice.h"
#include "settings/log.h"
#include "watch/actions.h"

namespace qado::watch {

namespace {

// The double-Shift label reads left to right inside Arabic text too.
constexpr std::string_view DOUBLE_SHIFT_LABEL = "\u2066Shift \u00d72\u2069";

}  // namespace

void sync_watch_flags(app::App& app, const settings::Settings& record) {
  app.DOUBLE_SHIFT_ON.store(record.double_shift, std::memory_order_relaxed);
  app.LAYOUT_HINTS_ON.store(record.layout_hints, std::memory_order_relaxed);
  app.WATCH_IGNORED.replace(record.ignored_words);
}

void show_layout_hint(app::App& app, std::string as_typed, std::string meant) {
  const settings::Settings record = settings::current_settings(app.store);
  const bool english = record.lang == "en";
  app::Notice notice;
  notice.kind = app::NoticeKind::Hint;
  notice.title = english ? "Wrong keyboard layout?" : "الكيبورد على لغة غلط؟";
  notice.before = app::shorten_preview(as_typed);
  notice.after = app::shorten_preview(meant);
  notice.lang = record.lang;
  notice.theme = record.theme;
  notice.ms = HINT_MS;
  // The fix button names the double Shift when it is on, else the configured shortcut, after two
  // blanks.
  notice.fix = std::string(english ? "Fix it" : "صحّحها") + "  " +
               (record.double_shift ? std::string(DOUBLE_SHIFT_LABEL) : record.shortcut);
  notice.ignore = english ? "Don't warn me" : "لا تنبهني عليها";
  app::show_notice(app, std::move(notice));
}

void check_fullscreen(app::App& app) {
  const bool now_in_front = app.platform.desktop().fullscreen_in_front().value_or(false);
  // exchange stores the new state and returns the old one; an unchanged state returns without
  // logging or events.
  if (app.FULLSCREEN_IN_FRONT.exchange(now_in_front) == now_in_front) return;
  settings::log_line(now_in_front ? "full-screen app in front" : "full-screen app gone");
  const settings::Settings record = settings::current_settings(app.store);
  if (record.pause_fullscreen) {
    if (now_in_front) app::hide_toast(app);
    app.apply_shortcuts(record);
  }
  (void)app::emit_fullscreen_changed(app, now_in_front);
}

void request_fullscreen_check(app::App& app) {
  app.timers.schedule(std::chrono::milliseconds(0), [&app] { check_fullscreen(app); });
}

void poll_fullscreen(app::App& app) {
  app.timers.schedule(std::chrono::milliseconds(0), [&app] {
    check_fullscreen(app);
    // The next poll is scheduled only after this check finishes, so the period counts from the end
    // of each check.
    app.timers.schedule(FULLSCREEN_POLL_PERIOD, [&app] { poll_fullscreen(app); });
  });
}

}  // namespace qado::watch
