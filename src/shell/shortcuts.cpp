/*
 * Keeps the system's global shortcuts in line with the settings and turns their presses into
 * fixes. The FIELDS table ties each settings text to a status flag and a fix mode. apply_shortcuts
 * walks that table to register the shortcuts, and fix_mode_for walks it in the same order to match
 * a press, so when two texts parse to the same combination the earlier field wins. The status that
 * apply_shortcuts builds is stored in SHORTCUT_FLAGS, sent as JSON and read back by the tray
 * tooltip.
 */
#include "shell/shortcuts.h"

#include <array>
#include <utility>

#include "app/events.h"
#include "fixer/fix.h"
#include "settings/log.h"
#include "shell/tray.h"
#include "watch/watch.h"

namespace qado::shell {

namespace {

// Pointers to members let one table drive both registration and press matching without a branch
// per field.
struct Field {
  std::string settings::Settings::*text;
  bool ShortcutStatus::*flag;
  fixer::FixMode mode;
};

// In the order of registration and of matching a press.
constexpr std::array<Field, 5> FIELDS = {{
    {&settings::Settings::shortcut, &ShortcutStatus::smart, fixer::FixMode::Auto},
    {&settings::Settings::shortcut_ar, &ShortcutStatus::ar, fixer::FixMode::ToArabic},
    {&settings::Settings::shortcut_en, &ShortcutStatus::en, fixer::FixMode::ToEnglish},
    {&settings::Settings::shortcut_undo, &ShortcutStatus::undo, fixer::FixMode::Undo},
    {&settings::Settings::shortcut_num, &ShortcutStatus::num, fixer::FixMode::Digits},
}};

// Uses the same pause test as the tray (paused while paused_until is later than now), plus the
// full-screen pause read from FULLSCREEN_IN_FRONT.
bool registration_skipped(app::App& app, const settings::Settings& record) {
  return !record.enabled || record.paused_until > settings::now_secs() ||
         (record.pause_fullscreen && app.FULLSCREEN_IN_FRONT.load());
}

}  // namespace

std::string serialize_shortcut_status(const ShortcutStatus& status) {
  const auto b = [](bool value) { return value ? "true" : "false"; };
  return std::string("{\"smart\":") + b(status.smart) + ",\"ar\":" + b(status.ar) +
         ",\"en\":" + b(status.en) + ",\"undo\":" + b(status.undo) + ",\"num\":" + b(status.num) +
         "}";
}

void apply_shortcuts(app::App& app, const settings::Settings& record) {
  // Every call runs whole on the main thread: the main loop serialises them without a lock that a
  // main-thread handler could wait for while a registration waits for the main thread.
  // Refused only once the main loop has ended: the program is quitting, nothing is left to apply.
  (void)app.platform.main_thread().invoke([&app, &record] {
    auto& service = app.platform.shortcuts();
    // Clearing first means a field that was emptied or changed does not keep its old combination.
    service.unregister_all();
    // The flags start true, so a skipped registration reports nothing as taken by another app. An
    // empty field also stays true, because register_shortcut succeeds on it.
    ShortcutStatus status{true, true, true, true, true};
    if (!registration_skipped(app, record)) {
      // A refused field does not stop the later ones; each field's flag records only its own
      // result.
      for (const Field& field : FIELDS)
        status.*field.flag = register_shortcut(app, record.*field.text).ok();
    }
    app.SHORTCUT_FLAGS.set(status);
    app.emit_json(app::EVENT_SHORTCUT_STATUS, serialize_shortcut_status(status));
    refresh_tray(app);
  });
}

platform::Status register_shortcut(app::App& app, std::string_view text) {
  if (text.empty()) return {};
  auto& service = app.platform.shortcuts();
  const platform::Result<platform::Combination> parsed = service.parse(text);
  if (!parsed) return platform::fail(parsed.error());
  platform::Status registered = service.register_combination(*parsed);
  if (!registered)
    settings::log_line("register " + settings::clip_for_log(text) +
                       " failed: " + settings::clip_for_log(registered.error()));
  return registered;
}

std::optional<fixer::FixMode> fix_mode_for(const settings::Settings& record,
                                           const platform::GlobalShortcuts& service,
                                           const platform::Combination& combination) {
  for (const Field& field : FIELDS) {
    const std::string& text = record.*field.text;
    // Empty fields are skipped and texts the parser rejects never match, so neither can claim a
    // press.
    if (text.empty()) continue;
    const auto parsed = service.parse(text);
    if (parsed && *parsed == combination) return field.mode;
  }
  return std::nullopt;
}

void on_global_shortcut(app::App& app, const platform::Combination& combination,
                        platform::ShortcutState state, std::chrono::steady_clock::time_point when) {
  // Releases and any other state are ignored; one press asks for one fix.
  if (state != platform::ShortcutState::Pressed) return;
  const auto mode =
      fix_mode_for(settings::current_settings(app.store), app.platform.shortcuts(), combination);
  if (mode) fixer::start_fix(app, *mode, combination, when);
}

}  // namespace qado::shell
