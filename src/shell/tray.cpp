/*
 * Builds the tray icon's menu and tooltip from a copy of the settings, the recent-fix list and the
 * shortcut and full-screen flags, and handles the icon's clicks. Labels come in two fixed sets
 * chosen by the language. refresh_tray rebuilds everything from the current settings on each call
 * instead of patching the menu. Recent items carry their list index in their id, and
 * on_tray_menu_event parses that index back to copy the fix.
 */
#include "shell/tray.h"

#include <charconv>

#include "app/notice.h"
#include "fixer/fix.h"
#include "fixer/recent.h"
#include "shell/pause.h"
#include "shell/run.h"
#include "shell/shortcuts.h"
#include "watch/watch.h"

namespace qado::shell {

namespace {

// One field per menu text; the two instances must fill every field, since the menu reads whichever
// set labels_for picks.
struct Labels {
  std::string_view open, undo, recent, nothing_yet, resume, pause60, quit, copied;
};

constexpr Labels ARABIC{"فتح قدو",
                        "تراجع عن آخر تصحيح",
                        "آخر التصحيحات (اضغط للنسخ)",
                        "ما فيه شيء للحين",
                        "تشغيل قدو",
                        "إيقاف لمدة ساعة",
                        "إنهاء",
                        "انتسخ"};
constexpr Labels ENGLISH{"Open Qado",   "Undo last fix", "Recent fixes (click to copy)",
                         "Nothing yet", "Resume Qado",   "Pause for 1 hour",
                         "Quit",        "Copied"};

// Only "en" selects English; any other value, including an empty one, gets the Arabic labels.
const Labels& labels_for(std::string_view lang) {
  return lang == "en" ? ENGLISH : ARABIC;
}

platform::MenuItem item(std::string_view id, std::string_view label, bool enabled = true) {
  platform::MenuItem entry;
  entry.id = std::string(id);
  entry.label = std::string(label);
  entry.enabled = enabled;
  return entry;
}

platform::MenuItem separator() {
  platform::MenuItem entry;
  entry.kind = platform::MenuItem::Kind::Separator;
  return entry;
}

// The tray's own pause test only; the full-screen pause does not switch the menu to "resume",
// while it does change the tooltip.
bool off_or_paused(const settings::Settings& record, std::int64_t now) {
  return !record.enabled || now < record.paused_until;
}

// "recent:{n}" with n an unsigned decimal number (one leading "+" allowed).
std::optional<std::size_t> recent_position(std::string_view id) {
  if (!id.starts_with(ITEM_RECENT_PREFIX)) return std::nullopt;
  std::string_view digits = id.substr(ITEM_RECENT_PREFIX.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::size_t position = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), position);
  // Examples: "recent:12" gives 12 and "recent:+3" gives 3. "recent:", "recent:3x", "recent:-1"
  // and a number too large for size_t all give nothing.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
    return std::nullopt;
  return position;
}

// Positions are those of the menu's last build. When after_at has nothing at that position,
// nothing is copied or announced.
void copy_recent(app::App& app, std::size_t position) {
  const std::optional<std::string> after = app.RECENT_LIST.after_at(position);
  if (!after) return;
  // The fix stays on the clipboard; a refused write still gets the notice.
  (void)app.platform.clipboard().write_text(*after, true);
  // The notice uses the language of the current settings, not the one the menu was built in.
  const Labels& text = labels_for(settings::current_settings(app.store).lang);
  notify(app, app::NoticeKind::Ok, text.copied, "", "", app::shorten_preview(*after));
}

}  // namespace

platform::Result<Menu> recent_menu_items(app::App&, const std::vector<std::string>& after_texts) {
  Menu items;
  items.reserve(after_texts.size());
  for (std::size_t i = 0; i < after_texts.size(); ++i) {
    std::string label;
    // Each "&" is doubled so the menu shows it literally; for example "A&B" becomes "A&&B".
    for (char c : app::shorten_preview(after_texts[i])) {
      if (c == '&') label += '&';
      label += c;
    }
    items.push_back(item(std::string(ITEM_RECENT_PREFIX) + std::to_string(i), label));
  }
  return items;
}

platform::Result<Menu> build_tray_menu(app::App& app, const settings::Settings& record) {
  const Labels& text = labels_for(record.lang);
  Menu menu;
  menu.push_back(item(ITEM_OPEN, text.open));
  menu.push_back(item(ITEM_UNDO, text.undo));

  Menu recent;
  const std::vector<std::string> afters = app.RECENT_LIST.after_texts();
  // An empty list still shows the submenu, holding one disabled "recent-none" item.
  if (afters.empty()) {
    recent.push_back(item(ITEM_RECENT_NONE, text.nothing_yet, false));
  } else {
    auto items = recent_menu_items(app, afters);
    if (!items) return platform::fail(items.error());
    recent = std::move(*items);
  }
  // The submenu entry has an empty id; clicking it reaches on_tray_menu_event, which matches no
  // branch and does nothing.
  platform::MenuItem submenu = item("", text.recent);
  submenu.kind = platform::MenuItem::Kind::Submenu;
  submenu.children = std::move(recent);
  menu.push_back(std::move(submenu));

  menu.push_back(separator());
  // Exactly one of "resume" and "pause60" appears, depending on the state when the menu was built.
  menu.push_back(off_or_paused(record, settings::now_secs()) ? item(ITEM_RESUME, text.resume)
                                                             : item(ITEM_PAUSE60, text.pause60));
  menu.push_back(separator());
  menu.push_back(item(ITEM_QUIT, text.quit));
  return menu;
}

// The checks run in order and the first match wins. For example, when the app is enabled and
// paused_until is ten seconds ahead, the result is "Qado · paused" even if the main shortcut is
// taken.
std::string tray_tooltip(const settings::Settings& record, bool main_shortcut_registered,
                         bool fullscreen_in_front, std::int64_t now) {
  if (!record.enabled) return "Qado · off";
  if (now < record.paused_until) return "Qado · paused";
  if (record.pause_fullscreen && fullscreen_in_front) return "Qado · paused for full-screen app";
  if (!main_shortcut_registered) return "Qado · " + record.shortcut + " is taken by another app";
  if (record.double_shift) return "Qado · Shift ×2 or " + record.shortcut;
  return "Qado · " + record.shortcut;
}

// Comparing addresses keeps the direction tied to the label set that labels_for picks, so the two
// cannot disagree.
platform::TextDirection tray_text_direction(std::string_view lang) {
  return &labels_for(lang) == &ARABIC ? platform::TextDirection::RightToLeft
                                      : platform::TextDirection::LeftToRight;
}

void refresh_tray(app::App& app) {
  const settings::Settings record = settings::current_settings(app.store);
  auto& tray = app.platform.tray();
  // Without an icon, for example before setup made it or once it is gone, the call does nothing.
  if (!tray.exists(TRAY_ID)) return;
  // When the menu cannot be built, the old menu and direction stay, but the tooltip below is still
  // refreshed.
  if (auto menu = build_tray_menu(app, record)) {
    (void)tray.set_menu(TRAY_ID, *menu);
    (void)tray.set_text_direction(TRAY_ID, tray_text_direction(record.lang));
  }
  (void)tray.set_tooltip(
      TRAY_ID, tray_tooltip(record, app.SHORTCUT_FLAGS.get().smart, app.FULLSCREEN_IN_FRONT.load(),
                            settings::now_secs()));
}

void on_tray_menu_event(app::App& app, std::string_view item_id) {
  if (item_id == ITEM_OPEN) {
    show_main_window(app);
  } else if (item_id == ITEM_UNDO) {
    fixer::start_fix(app, fixer::FixMode::Undo);
  } else if (item_id == ITEM_RESUME) {
    (void)apply_pause(app, 0);
  } else if (item_id == ITEM_PAUSE60) {
    (void)apply_pause(app, 60);
  } else if (item_id == ITEM_QUIT) {
    request_quit(app);
  } else if (auto position = recent_position(item_id)) {
    // Any other id, including "recent-none" and the submenu's empty id, ends here, and nothing
    // happens unless it parses as a recent position.
    copy_recent(app, *position);
  }
}

void on_tray_icon_event(app::App& app, const platform::TrayIconEvent& event) {
  using Event = platform::TrayIconEvent;
  // Only the release of a left click opens the window; presses and other buttons are ignored.
  if (event.kind == Event::Kind::Click && event.button == Event::Button::Left &&
      event.state == Event::State::Up)
    show_main_window(app);
}

}  // namespace qado::shell
