#include "shell/setup.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "app/notice.h"
#include "settings/settings.h"
#include "shell/pause.h"
#include "shell/run.h"
#include "shell/shortcuts.h"
#include "shell/tray.h"
#include "shell/update.h"
#include "watch/hook_channel.h"
#include "watch/watch.h"

namespace qado::shell {

namespace {

void complete_first_run(app::App& app) {
  if (settings::current_settings(app.store).first_run_done) return;
  // Tried once: a refusal is not retried at the next start.
  (void)app.platform.autostart().enable({std::string(MINIMIZED_ARG)});
  settings::update_settings(app.store, [](auto& s) { s.first_run_done = true; });
}

platform::Status create_tray(app::App& app) {
  const settings::Settings record = settings::current_settings(app.store);
  auto menu = build_tray_menu(app, record);
  if (!menu) return platform::fail(menu.error());
  const platform::RgbaImage icon = app.context.default_window_icon.value_or(platform::RgbaImage{});
  auto& tray = app.platform.tray();
  if (auto made = tray.create(
          TRAY_ID, icon, "Qado", *menu,
          [&app](std::string_view id) { on_tray_menu_event(app, id); },
          [&app](const platform::TrayIconEvent& event) { on_tray_icon_event(app, event); });
      !made)
    return made;
  (void)tray.set_text_direction(TRAY_ID, tray_text_direction(record.lang));
  return {};
}

// When the program is on and the main shortcut is held elsewhere, the first free candidate
// becomes the main shortcut.
void register_shortcuts_with_fallback(app::App& app) {
  const settings::Settings start = settings::current_settings(app.store);
  apply_shortcuts(app, start);
  if (!start.enabled || start.paused_until > settings::now_secs() || app.SHORTCUT_FLAGS.get().smart)
    return;
  for (std::string_view candidate : FALLBACK_SHORTCUTS) {
    if (candidate == start.shortcut) continue;
    settings::Settings trial = start;
    trial.shortcut = std::string(candidate);
    apply_shortcuts(app, trial);
    if (!app.SHORTCUT_FLAGS.get().smart) continue;
    settings::update_settings(app.store, [&](auto& s) { s.shortcut = std::string(candidate); });
    refresh_tray(app);
    app.timers.schedule(SHORTCUT_CHANGED_DELAY, [&app, lang = start.lang, old_text = start.shortcut,
                                                 new_text = std::string(candidate)]() mutable {
      notify_shortcut_changed(app, std::move(lang), std::move(old_text), std::move(new_text));
    });
    return;
  }
  apply_shortcuts(app, start);
}

platform::Status start_input_watch(app::App& app) {
  auto [sender, receiver] = watch::make_hook_channel();
  if (!app.HOOK_SENDER.set(std::move(sender))) return {};
  try {
    app.threads.start("the keyboard watcher", [&app, receiver = std::move(receiver)]() mutable {
      watch::run_key_watcher(std::move(receiver), app);
    });
    app.threads.start("the hook thread", [&app] { watch::run_hook_thread(app); });
  } catch (const std::exception& error) {
    return platform::fail(std::string("unable to start a thread: ") + error.what());
  }
  return {};
}

void park_toast(app::App& app) {
  auto& web = app.platform.web_windows();
  if (!web.exists(TOAST_WINDOW)) return;
  (void)web.set_ignore_cursor_events(TOAST_WINDOW, true);
  (void)web.move_to(TOAST_WINDOW, TOAST_PARKED);
}

}  // namespace

settings::Settings starting_record(settings::LoadedSettings loaded) {
  if (loaded.found && !loaded.from_file) loaded.record.first_run_done = true;
  return std::move(loaded.record);
}

void install_outlets(app::App& app) {
  app.set_outlets(
      {[](app::App& a) { refresh_tray(a); },
       [](app::App& a, const settings::Settings& record) { apply_shortcuts(a, record); }});
}

platform::Status setup_app(app::App& app, const std::vector<std::string>& launch_args) {
  install_outlets(app);
  complete_first_run(app);
  if (auto status = create_tray(app); !status) return status;
  register_shortcuts_with_fallback(app);
  schedule_pause_expiry(app);
  schedule_update_checks(app);
  watch::poll_fullscreen(app);
  watch::sync_watch_flags(app, settings::current_settings(app.store));
  if (auto status = start_input_watch(app); !status) return status;
  park_toast(app);
  if (std::find(launch_args.begin(), launch_args.end(), MINIMIZED_ARG) == launch_args.end())
    show_main_window(app);
  return {};
}

void notify_shortcut_changed(app::App& app, std::string lang, std::string old_shortcut,
                             std::string new_shortcut) {
  const bool english = lang == "en";
  const std::string title = english ? "Shortcut changed" : "تغيّر الاختصار";
  const std::string detail = english
                                 ? old_shortcut + " is used by another app. Now: " + new_shortcut
                                 : old_shortcut + " مستخدم في برنامج ثاني. الجديد: " + new_shortcut;
  notify(app, app::NoticeKind::Info, title, detail, "", "");
}

}  // namespace qado::shell
