#pragma once
// The hook procedures that turn the desktop's input events into events on the application's hook
// channel (app/hook_channel.h), and the thread bodies at its two ends.
#include <cstdint>
#include <optional>

#include "app/app.h"
#include "app/hook_channel.h"
#include "platform/input_watch.h"

namespace qado::watch {

// Codes that are not virtual keys. Keys never arrive as code 1, so a mouse press stays apart.
inline constexpr std::uint32_t MOUSE_BUTTON_CODE = 1;
inline constexpr std::uint32_t HINT_FIX_CODE = 0x1000;
inline constexpr std::uint32_t HINT_IGNORE_CODE = 0x1001;
inline constexpr std::uint32_t FOREGROUND_CODE = 0x1002;

inline bool is_shift(std::uint32_t code) {
  return code == platform::vk::SHIFT || code == platform::vk::LSHIFT ||
         code == platform::vk::RSHIFT;
}
inline bool is_ctrl(std::uint32_t code) {
  return code == platform::vk::CONTROL || code == platform::vk::LCONTROL ||
         code == platform::vk::RCONTROL;
}
inline bool is_alt(std::uint32_t code) {
  return code == platform::vk::MENU || code == platform::vk::LMENU || code == platform::vk::RMENU;
}
inline bool is_win(std::uint32_t code) {
  return code == platform::vk::LWIN || code == platform::vk::RWIN;
}

using app::HookChannel;
using app::HookEvent;
using app::HookReceiver;
using app::HookSender;
using app::HookSenderCell;
using app::make_hook_channel;

// What one event of the desktop's input watch becomes on the channel; none when nothing is sent.
// A button on the card of an actionable notice is the hint's click (left press only; the desktop
// keeps such clicks from the window below); the hit area is only tried, never waited for.
std::optional<HookEvent> hook_event_for(app::App& app, const platform::InputEvent& event);
// Its three parts, by kind of event: they stamp and forward. Of the key releases only those the
// watcher reads are sent (a modifier's, a key's held into its repeats), so a keystroke wakes it
// once.
std::optional<HookEvent> keyboard_hook_proc(const platform::InputEvent& event);
std::optional<HookEvent> mouse_hook_proc(app::App& app, const platform::InputEvent& event);
HookEvent foreground_event_proc(const platform::InputEvent& event);

// The thread bodies the setup step starts: the keyboard watcher reads the channel until every
// sender is gone; the hook thread starts the desktop's input watch, which sends through the
// application's HOOK_SENDER, and returns.
void run_key_watcher(HookReceiver receiver, app::App& app);
void run_hook_thread(app::App& app);

}  // namespace qado::watch
