/*
 * Stands in for the platform application object in tests. run ends at once with code 0 when
 * set_other_instance_running marked another instance. Otherwise it runs on_ready on main_, then
 * blocks until quit stores an exit code and wakes it through exit_signal_. launch_second_instance
 * and deliver_quit_signal post work to the same loop; they copy handlers under mutex_ and call
 * them outside it.
 */
#include "fake/fake_application.h"

#include <utility>

namespace qado::fake {

platform::Result<int> FakeApplication::run(
    std::string_view app_id, const std::vector<std::string>& args,
    std::function<platform::Status()> on_ready,
    std::function<void(std::vector<std::string> args, std::string cwd)> on_second_instance) {
  bool remote = false;
  {
    std::lock_guard lock(mutex_);
    core_.log("app.run " + std::string(app_id) + " args=" + std::to_string(args.size()));
    remote = other_instance_;
    if (!remote) {
      on_second_instance_ = std::move(on_second_instance);
      running_ = true;
    }
  }
  if (remote) {
    main_.end();  // the arguments went to the other instance; this one's loop never runs
    return 0;
  }
  platform::Status ready;
  if (on_ready) {
    // A failure of the loop call itself replaces the ready status.
    if (auto done = main_.invoke([&] { ready = on_ready(); }); !done) ready = done;
  }
  int code = 1;
  {
    std::unique_lock lock(mutex_);
    // A failed on_ready skips the wait, and run returns its error.
    if (ready) {
      exit_signal_.wait(lock, [&] { return exit_code_.has_value(); });
      // The code is cleared, so a later run waits for a new quit.
      code = *std::exchange(exit_code_, std::nullopt);
    }
    running_ = false;
  }
  // As on a desktop, the main loop does not outlive the run: tasks still queued never run.
  main_.end();
  if (!ready) {
    core_.log("app.run failed: " + ready.error());
    return platform::fail(ready.error());
  }
  return code;
}

void FakeApplication::quit(int exit_code) {
  {
    std::lock_guard lock(mutex_);
    core_.log("app.quit " + std::to_string(exit_code));
    exit_code_ = exit_code;
  }
  exit_signal_.notify_all();
}

void FakeApplication::set_other_instance_running(bool running) {
  std::lock_guard lock(mutex_);
  other_instance_ = running;
}

void FakeApplication::launch_second_instance(std::vector<std::string> args, std::string cwd) {
  (void)main_.invoke([&] {
    std::function<void(std::vector<std::string>, std::string)> handler;
    {
      std::lock_guard lock(mutex_);
      handler = on_second_instance_;
    }
    // Called outside the lock, so the handler may call back into quit or running.
    if (handler) handler(std::move(args), std::move(cwd));
  });
}

void FakeApplication::set_quit_request_handler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  quit_request_ = std::move(handler);
}

void FakeApplication::deliver_quit_signal() {
  (void)main_.invoke([&] {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      core_.log("app.quit_signal");
      handler = quit_request_;
    }
    if (handler) {
      handler();
    } else {
      // Without a handler, a quit signal ends the run with code 0.
      quit(0);
    }
  });
}

bool FakeApplication::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace qado::fake
