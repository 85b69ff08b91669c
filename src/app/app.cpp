#include "app/app.h"

#include <utility>

namespace qado::app {

App::App(settings::Store& store_ref, platform::Platform& platform_ref,
         const config::AppContext& context_ref, TimerService::Clock clock)
    : store(store_ref), platform(platform_ref), context(context_ref), timers(clock) {}

App::App(std::unique_ptr<settings::Store> store_owned, platform::Platform& platform_ref,
         std::unique_ptr<const config::AppContext> context_owned)
    : owned_store_(std::move(store_owned)),
      owned_context_(std::move(context_owned)),
      store(*owned_store_),
      platform(platform_ref),
      context(*owned_context_) {}

App::~App() {
  quitting.store(true);
  // The timers first: a task may start a thread, none starts a timer once the service stopped.
  timers.stop();
  threads.join_all();
}

bool App::emit(std::string_view event, const nlohmann::json& payload) const {
  return emit_json(event, payload.dump());
}

bool App::emit_json(std::string_view event, std::string_view payload_json) const {
  return platform.web_windows().emit(event, payload_json).ok();
}

void App::set_outlets(Outlets outlets) {
  std::lock_guard lock(outlets_mutex_);
  outlets_ = std::move(outlets);
}

void App::refresh_tray() {
  std::function<void(App&)> outlet;
  {
    std::lock_guard lock(outlets_mutex_);
    outlet = outlets_.refresh_tray;
  }
  // Called without the lock: the outlet posts to the main thread.
  if (outlet) outlet(*this);
}

void App::apply_shortcuts(const settings::Settings& record) {
  std::function<void(App&, const settings::Settings&)> outlet;
  {
    std::lock_guard lock(outlets_mutex_);
    outlet = outlets_.apply_shortcuts;
  }
  if (outlet) outlet(*this, record);
}

}  // namespace qado::app
