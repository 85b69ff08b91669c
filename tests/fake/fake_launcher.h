#pragma once
// The launcher: what the program asked to open, in order, and a failure a test can set.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake/fake_core.h"
#include "platform/app_services.h"

namespace qado::fake {

struct LaunchCall {
  enum class Kind { RevealFile, MailLink, WebLink, Installer } kind = Kind::RevealFile;
  std::string argument{};
};

class FakeLauncher final : public platform::Launcher {
 public:
  explicit FakeLauncher(FakeCore& core) : core_(core) {}

  // The outcome goes to `done` at once: taken, or what a test set with `set_outcome`.
  platform::Status reveal_file(const std::filesystem::path& file,
                               platform::LaunchDone done) override;
  platform::Status open_mail_link(std::string_view link, platform::LaunchDone done) override;
  platform::Status open_web_link(std::string_view url) override;
  platform::Status start_installer(const std::filesystem::path& package) override;

  std::vector<LaunchCall> launches() const;
  void set_failure(bool fail);
  // What `done` is told after a handed-over file or link (a desktop with no program for it).
  void set_outcome(platform::Status outcome);

 private:
  platform::Status launch(LaunchCall::Kind kind, std::string_view name, std::string argument);
  platform::Status tell(platform::Status launched, const platform::LaunchDone& done);

  FakeCore& core_;
  mutable std::mutex mutex_;
  std::vector<LaunchCall> launches_;
  bool fails_ = false;
  platform::Status outcome_;
};

}  // namespace qado::fake
