/*
 * Each call is logged and, unless `set_failure` is on, recorded as a `LaunchCall`. A failing call
 * is not recorded and returns an error. `reveal_file` and `open_mail_link` then pass through
 * `tell`, which hands the outcome stored by `set_outcome` to `done` at once, on the caller's
 * thread, before returning. A fresh launcher's outcome is a default `Status`.
 */
#include "fake/fake_launcher.h"

namespace qado::fake {

using platform::Status;

Status FakeLauncher::reveal_file(const std::filesystem::path& file, platform::LaunchDone done) {
  return tell(launch(LaunchCall::Kind::RevealFile, "launcher.reveal_file", file.string()), done);
}

Status FakeLauncher::open_mail_link(std::string_view link, platform::LaunchDone done) {
  return tell(launch(LaunchCall::Kind::MailLink, "launcher.open_mail_link", std::string(link)),
              done);
}

Status FakeLauncher::tell(Status launched, const platform::LaunchDone& done) {
  // When the launch failed, `done` is never called.
  if (!launched) return launched;
  Status outcome;
  {
    std::lock_guard lock(mutex_);
    // The outcome is copied under the lock and handed over after it is released, so `done` may
    // call back into the launcher.
    outcome = outcome_;
  }
  // An empty `done` is skipped, and the call still returns the launch's success.
  if (done) done(std::move(outcome));
  return launched;
}

Status FakeLauncher::open_web_link(std::string_view url) {
  return launch(LaunchCall::Kind::WebLink, "launcher.open_web_link", std::string(url));
}

Status FakeLauncher::start_installer(const std::filesystem::path& package) {
  return launch(LaunchCall::Kind::Installer, "launcher.start_installer", package.string());
}

Status FakeLauncher::launch(LaunchCall::Kind kind, std::string_view name, std::string argument) {
  std::lock_guard lock(mutex_);
  core_.log(std::string(name) + " " + argument);
  // A failing call is still logged but never appears in `launches()`.
  if (fails_) return platform::fail("cannot start " + argument);
  launches_.push_back(LaunchCall{kind, std::move(argument)});
  return Status();
}

std::vector<LaunchCall> FakeLauncher::launches() const {
  std::lock_guard lock(mutex_);
  return launches_;
}

void FakeLauncher::set_failure(bool fail) {
  std::lock_guard lock(mutex_);
  fails_ = fail;
}

void FakeLauncher::set_outcome(Status outcome) {
  std::lock_guard lock(mutex_);
  outcome_ = std::move(outcome);
}

}  // namespace qado::fake
