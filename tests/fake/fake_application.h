#pragma once
// The application: run blocks until quit, a second launch reaches the first instance's handler on
// the main thread, another running instance makes run return at once, and "a signal" (SIGTERM or
// SIGINT on a desktop) reaches the quit request handler on the main thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_core.h"
#include "fake/fake_main_thread.h"
#include "platform/app_services.h"

namespace qado::fake {

class FakeApplication final : public platform::Application {
 public:
  FakeApplication(FakeCore& core, FakeMainThread& main) : core_(core), main_(main) {}

  platform::Result<int> run(std::string_view app_id, const std::vector<std::string>& args,
                            std::function<platform::Status()> on_ready,
                            std::function<void(std::vector<std::string> args, std::string cwd)>
                                on_second_instance) override;
  void quit(int exit_code) override;
  void set_quit_request_handler(std::function<void()> handler) override;

  void set_other_instance_running(bool running);
  void launch_second_instance(std::vector<std::string> args, std::string cwd);
  // As SIGTERM or SIGINT would: the quit request handler runs on the main thread, or without one
  // the run ends with 0. Returns once it has run.
  void deliver_quit_signal();
  bool running() const;

 private:
  FakeCore& core_;
  FakeMainThread& main_;
  mutable std::mutex mutex_;
  std::condition_variable exit_signal_;
  bool other_instance_ = false;
  bool running_ = false;
  std::optional<int> exit_code_;
  std::function<void(std::vector<std::string>, std::string)> on_second_instance_;
  std::function<void()> quit_request_;
};

}  // namespace qado::fake
