#pragma once
// Application-level services of the desktop: the single running instance and the main loop, start
// at log-on, handing a file or a mail link to the desktop, and the per-user folders.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qado::platform {

class Application {
 public:
  virtual ~Application() = default;
  // Runs the main loop in the one running instance. When another instance already runs, hands it
  // this launch's arguments and working folder (its on_second_instance runs on its main thread) and
  // returns 0 at once; with or without a session bus, whatever bus each of them sees, and only to
  // an instance of the same user on the same display. When the running instance cannot be
  // reached, returns the error that says why, and nothing of this launch runs. on_ready runs on
  // the main thread before the loop; an error it returns ends the run with that error. Returns
  // the exit code given to quit(), or the error that kept the loop from running (an invalid id,
  // no registration, an unreachable running instance, on_ready's error).
  virtual Result<int> run(
      std::string_view app_id, const std::vector<std::string>& args,
      std::function<Status()> on_ready,
      std::function<void(std::vector<std::string> args, std::string cwd)> on_second_instance) = 0;
  // Ends the main loop with the exit code; callable from any thread.
  virtual void quit(int exit_code) = 0;
  // SIGTERM and SIGINT call the handler on the main thread instead of ending the loop, so the
  // program can quit in order; without a handler they end the loop with 0.
  virtual void set_quit_request_handler(std::function<void()> handler) = 0;
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Start at log-on for the current user, launching the program with the given arguments.
  virtual Status enable(const std::vector<std::string>& args) = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

// Told once, on the main thread, whether what was handed over was taken: an error names why not
// (no program on the desktop opens it, the one that does failed).
using LaunchDone = std::function<void(Status)>;

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens the file manager on the folder of the file with the file selected. Not waited for: a
  // failure known at once is returned (and `done` is not called), the outcome otherwise goes to
  // `done` (which may be empty).
  virtual Status reveal_file(const std::filesystem::path& file, LaunchDone done) = 0;
  // Hands a "mailto:" link to the user's mail program; not waited for, as `reveal_file`.
  virtual Status open_mail_link(std::string_view link, LaunchDone done) = 0;
  // Hands an "http:" or "https:" address to the user's web browser; not waited for.
  virtual Status open_web_link(std::string_view url) = 0;
  // Installs a verified update package and restarts the program with the same arguments; on
  // success the call does not return. On Linux the package is the new program file itself.
  virtual Status start_installer(const std::filesystem::path& package) = 0;
};

struct Folders {
  std::filesystem::path app_data_base;  // the per-user application-data folder; empty when unknown
  std::filesystem::path temp;           // the user's temporary folder
};

}  // namespace qado::platform
