#include "watch/watch.h"

#include <utility>

#include "shell/notice.h"

namespace qado::watch {

std::atomic<bool> FULLSCREEN_IN_FRONT{false};

// The watcher is not part of the program yet; it has no state to copy into.
void sync_watch_flags(const settings::Settings&) {}

void show_layout_hint(shell::App& app, std::string as_typed, std::string meant) {
  const settings::Settings record = settings::current_settings(app.store);
  const bool english = record.lang == "en";
  // Isolated, so that the label reads the same inside right-to-left text.
  const std::string double_shift = "\u2066Shift \u00D72\u2069";
  shell::Notice hint;
  hint.kind = shell::NoticeKind::Hint;
  hint.title = english ? "Wrong keyboard layout?" : "الكيبورد على لغة غلط؟";
  hint.before = shell::shorten_preview(as_typed);
  hint.after = shell::shorten_preview(meant);
  hint.lang = record.lang;
  hint.theme = record.theme;
  hint.ms = HINT_MS;
  hint.fix = std::string(english ? "Fix it" : "صحّحها") + "  " +
             (record.double_shift ? double_shift : record.shortcut);
  hint.ignore = english ? "Don't warn me" : "لا تنبهني عليها";
  shell::show_notice(app, std::move(hint));
}

// The full-screen watch is not part of the program yet: the state stays "not in front".
void check_fullscreen(shell::App&) {}
void poll_fullscreen(shell::App&) {}

}  // namespace qado::watch
