#pragma once
// The application: the one object through which every subsystem reaches the settings store, the
// desktop and the embedded configuration, and sends events to the pages. `run` makes it on the
// heap before any thread starts; it owns the timer service and every other thread the program
// starts, and its destruction ends them all before anything they use goes. A thread may therefore
// hold a reference to it, and to nothing else that can go first.
#include <atomic>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/threads.h"
#include "app/timers.h"
#include "config/app_config.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace qado::shell {

class App {
  // Declared first: the references below are bound to them when the application owns them.
  std::unique_ptr<settings::Store> owned_store_;
  std::unique_ptr<const config::AppContext> owned_context_;

 public:
  // Borrows the store and the configuration, which must outlive it.
  App(settings::Store& store, platform::Platform& platform, const config::AppContext& context,
      app::TimerService::Clock clock = app::TimerService::Clock::Real);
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

  app::TimerService timers;
  app::ThreadGroup threads;
  // Set when the program begins to quit: no fix is admitted any more.
  std::atomic<bool> quitting{false};
  // The notice's auto-hide and the pause's expiry: a newer one cancels the one before.
  std::atomic<app::TimerId> toast_timer{app::NO_TIMER};
  std::atomic<app::TimerId> pause_timer{app::NO_TIMER};

  // Sends the event with its JSON payload to both pages; false when it could not be sent. Events
  // are never retried and a failure is not logged: the pages read the state again on their own.
  bool emit(std::string_view event, const nlohmann::json& payload) const;
  // The same with the payload already written as JSON text.
  bool emit_json(std::string_view event, std::string_view payload_json) const;
};

}  // namespace qado::shell
