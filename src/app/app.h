#pragma once
// The application: the one object through which every subsystem reaches the settings store, the
// desktop and the embedded configuration, and sends events to the pages. `run` makes it on the
// heap before any thread starts; it owns the timer service and every other thread the program
// starts, and its destruction ends them all before anything they use goes. A thread may therefore
// hold a reference to it, and to nothing else that can go first.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/fix_admission.h"
#include "app/hint_words.h"
#include "app/hook_channel.h"
#include "app/ignored_words.h"
#include "app/recent_list.h"
#include "app/shortcut_flags.h"
#include "app/threads.h"
#include "app/timers.h"
#include "app/toast_hit_area.h"
#include "app/typing_record.h"
#include "app/undo_slot.h"
#include "config/app_config.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace qado::app {

// The window labels of the settings page and the toast.
inline constexpr std::string_view MAIN_WINDOW = "main";
inline constexpr std::string_view TOAST_WINDOW = "toast";

class App {
  // Declared first: the references below are bound to them when the application owns them.
  std::unique_ptr<settings::Store> owned_store_;
  std::unique_ptr<const config::AppContext> owned_context_;

 public:
  // Borrows the store and the configuration, which must outlive it.
  App(settings::Store& store, platform::Platform& platform, const config::AppContext& context,
      TimerService::Clock clock = TimerService::Clock::Real);
  // Owns the store and the configuration.
  App(std::unique_ptr<settings::Store> store, platform::Platform& platform,
      std::unique_ptr<const config::AppContext> context);
  // Stops the timers and waits for every thread the application started.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  settings::Store& store;
  platform::Platform& platform;
  const config::AppContext& context;

  // The program's process-wide state, each part lock-guarded or atomic. Declared before the
  // timers and the threads, so that it goes only after them.
  // Set from the moment a fix request is admitted until its worker ends; a request meanwhile is
  // dropped.
  std::atomic<bool> FIX_BUSY{false};
  FixAdmission fix_admission;
  // The keys just typed in the foreground window: the keyboard watcher fills it, the fix worker
  // retypes from it.
  TypingRecord TYPING_STATE;
  UndoSlot UNDO_SLOT;
  RecentList RECENT_LIST;
  // Copies of the settings the keyboard watcher reads on every key; relaxed loads and stores
  // suffice.
  std::atomic<bool> DOUBLE_SHIFT_ON{true};
  std::atomic<bool> LAYOUT_HINTS_ON{true};
  IgnoredWords WATCH_IGNORED;
  HintWords HINT_WORDS;
  // Whether a full-screen application is in front, whatever `pause_fullscreen` says; written only
  // by the full-screen check.
  std::atomic<bool> FULLSCREEN_IN_FRONT{false};
  // The sending end of the hook channel once the input watch is set up.
  HookSenderCell HOOK_SENDER;
  // Where the notice on screen takes clicks; the generation moves with every notice shown, and
  // the notice is actionable while it offers the hint's buttons.
  ToastHitAreaCell TOAST_HIT_AREA;
  std::atomic<std::uint64_t> TOAST_GENERATION{0};
  std::atomic<bool> TOAST_ACTIONABLE{false};
  // Which shortcuts took at their last registration.
  ShortcutFlags SHORTCUT_FLAGS;

  TimerService timers;
  ThreadGroup threads;
  // The pages' commands, in the order they came, off the main thread.
  SerialWorker page_commands{threads, "a page command"};
  // Set when the program begins to quit: no fix is admitted any more.
  std::atomic<bool> quitting{false};
  // The notice's auto-hide and the pause's expiry: a newer one cancels the one before.
  std::atomic<TimerId> toast_timer{NO_TIMER};
  std::atomic<TimerId> pause_timer{NO_TIMER};

  // Sends the event with its JSON payload to both pages; false when it could not be sent. Events
  // are never retried and a failure is not logged: the pages read the state again on their own.
  bool emit(std::string_view event, const nlohmann::json& payload) const;
  // The same with the payload already written as JSON text.
  bool emit_json(std::string_view event, std::string_view payload_json) const;

  // What the shell installs at setup, so that the fixer and the watch below it can reach it.
  struct Outlets {
    // Rebuilds the tray's menu and tooltip.
    std::function<void(App&)> refresh_tray;
    // Registers or suspends the shortcuts for this copy of the settings.
    std::function<void(App&, const settings::Settings&)> apply_shortcuts;
  };
  void set_outlets(Outlets outlets);
  // Through the installed outlets; nothing when none is installed. Any thread.
  void refresh_tray();
  void apply_shortcuts(const settings::Settings& record);

 private:
  mutable std::mutex outlets_mutex_;
  Outlets outlets_;
};

}  // namespace qado::app
