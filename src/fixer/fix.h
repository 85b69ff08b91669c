#pragma once
// Fix requests: what a shortcut, the tray, a double Shift or the hint asks of the fix worker, and
// the worker that repairs the text just typed or selected in the foreground window.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "platform/shortcuts.h"
#include "settings/settings.h"

namespace qado::fixer {

enum class FixMode : std::uint8_t { Auto = 0, ToArabic = 1, ToEnglish = 2, Undo = 3, Digits = 4 };

// The application's FIX_BUSY is set from the moment a request is admitted until its worker has
// given the user's clipboard back (or ended without touching it); a request meanwhile is dropped,
// and logged once per fix. What the worker does after (statistics, events, the tray and the notice)
// runs with the flag clear, in the order the fixes were admitted.

// A notice the worker shows once the busy flag is clear. `before` and `after` are the whole texts.
struct FixNotice {
  std::string kind, title, detail, before, after;
};

// What the worker hands back to the shell: by default the shell's notice, events and tray
// refresh. Tests put their own in to watch them.
struct FixOutlets {
  // A notice of kind "ok" or "info" (2100 ms, only when `show_toast` is on). `before` and `after`
  // are the whole texts; the notice shortens them.
  std::function<void(app::App&, std::string_view kind, std::string_view title,
                     std::string_view detail, std::string before, std::string after)>
      notify;
  // "settings-changed" with the record after the fix was counted.
  std::function<void(app::App&, const settings::Settings&)> settings_changed;
  // "recent-changed" with the recent fixes as JSON text.
  std::function<void(app::App&, const std::string& recent_json)> recent_changed;
  // The tray menu, whose recent submenu shows the new fix.
  std::function<void(app::App&)> refresh_tray;
};
// An empty member keeps the shell's own.
void set_fix_outlets(FixOutlets outlets);

// Starts a fix of this mode on a thread of the application's and returns at once; nothing once the
// program is quitting. Any thread. `pressed` is the shortcut that asked for it: the worker also
// waits for its key to come up before it injects. `asked_at` is the time of the event that asked
// for it (the shortcut's press, the Shift release, the click), on the clock of the input watch's
// events: no key pressed after it is converted or erased, however late the request is taken.
// Without it, the keys the watcher counts from the call on are the later ones.
void start_fix(app::App& app, FixMode mode,
               std::optional<platform::Combination> pressed = std::nullopt,
               std::optional<std::chrono::steady_clock::time_point> asked_at = std::nullopt);

// The worker's body; start_fix runs it. FIX_BUSY is cleared by the time it returns.
void run_fix(app::App& app, FixMode mode, std::optional<platform::Combination> pressed,
             std::optional<std::chrono::steady_clock::time_point> asked_at = std::nullopt);

// How long the worker waits for the keyboard watcher to have taken every event up to the
// request's time before it reads the keys just typed.
inline constexpr std::chrono::milliseconds WATCHER_CATCH_UP_MAX{500};

// How start_fix starts the worker's thread; it may throw (std::system_error, std::bad_alloc), and
// FIX_BUSY is then cleared. Tests only; an empty function restores a thread of the application's.
using ThreadStarter = std::function<void(std::function<void()>)>;
void set_thread_starter_for_tests(ThreadStarter starter);

// How long the previous run of keys stays eligible for retyping after it ended (whole seconds).
inline constexpr std::int64_t PREVIOUS_RUN_SECS = 2;

}  // namespace qado::fixer
