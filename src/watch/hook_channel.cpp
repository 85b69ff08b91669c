/*
 * Converts one desktop input event into at most one HookEvent for the keyboard watcher.
 * hook_event_for picks the procedure by kind of event, and run_hook_thread starts the input watch
 * with a callback that sends each result through HOOK_SENDER.
 */
#include "watch/hook_channel.h"

#include "app/notice.h"
#include "settings/log.h"

namespace qado::watch {

std::optional<HookEvent> keyboard_hook_proc(const platform::InputEvent& event) {
  const std::uint32_t code = event.vk;
  // Plain key releases are dropped; a release is kept only for a modifier or when marked repeated.
  if (!event.down && !event.repeated && !is_shift(code) && !is_ctrl(code) && !is_alt(code) &&
      !is_win(code))
    return std::nullopt;
  HookEvent out;
  out.time = event.time;
  out.code = event.vk;
  out.down = event.down;
  out.secure = event.secure;
  out.repeated = !event.down && event.repeated;
  // Text and language are copied only for presses; a release keeps their defaults.
  if (event.down) {
    out.text = event.text;
    out.language = event.language;
  }
  return out;
}

std::optional<HookEvent> mouse_hook_proc(app::App& app, const platform::InputEvent& event) {
  HookEvent out;
  out.time = event.time;
  // A busy hit area (the shell is writing it) counts as a click outside the card, and so does a
  // click whose own position the desktop does not tell.
  const auto at = event.position;
  if (const auto area = app.TOAST_HIT_AREA.try_get();
      at && area && area->mode != app::HIT_INACTIVE && area->card.contains(*at)) {
    // On the card a release or a non-left button sends nothing, so one click gives one event.
    if (!event.down || event.button != platform::MouseButton::Left) return std::nullopt;
    out.code = area->mode == app::HIT_CARD_AND_IGNORE && area->ignore.contains(*at)
                   ? HINT_IGNORE_CODE
                   : HINT_FIX_CODE;
    return out;
  }
  // Outside the card only presses are sent, as MOUSE_BUTTON_CODE, whichever button.
  if (!event.down) return std::nullopt;
  out.code = MOUSE_BUTTON_CODE;
  return out;
}

HookEvent foreground_event_proc(const platform::InputEvent& event) {
  HookEvent out;
  out.time = event.time;
  out.code = FOREGROUND_CODE;
  out.hwnd = event.window;
  return out;
}

std::optional<HookEvent> hook_event_for(app::App& app, const platform::InputEvent& event) {
  using Kind = platform::InputEvent::Kind;
  switch (event.kind) {
    case Kind::Key:
      return keyboard_hook_proc(event);
    case Kind::Foreground:
      return foreground_event_proc(event);
    case Kind::Button:
      break;
  }
  return mouse_hook_proc(app, event);
}

void run_hook_thread(app::App& app) {
  // The input watch is stopped before the application goes.
  auto parts = app.platform.input_watch().start([&app](const platform::InputEvent& event) {
    if (auto hook_event = hook_event_for(app, event)) app.HOOK_SENDER.send(std::move(*hook_event));
  });
  // A failed keyboard watch stops here; a failed mouse or foreground part is only logged and the
  // rest runs on.
  if (!parts) {
    settings::log_line("keyboard watcher failed: " + parts.error());
    return;
  }
  if (!parts->mouse) settings::log_line("mouse watcher failed: " + parts->mouse.error());
  if (!parts->foreground) settings::log_line("foreground watcher failed");
  settings::log_line("keyboard watcher on");
}

}  // namespace qado::watch
