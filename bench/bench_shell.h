#pragma once
// The shell on the in-memory desktop for the benchmarks: a settings store in a folder of its own,
// the two web windows with the page permissions, and page calls handed to the program's handler.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "config/permissions.h"
#include "fake/fake_desktop.h"
#include "settings/settings.h"
#include "shell/commands.h"

namespace qado::bench {

struct Shell {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qado-shell-bench-" + std::to_string(getpid()));
  fake::FakeDesktop desktop;
  settings::Store store{(std::filesystem::create_directories(folder), folder / "settings.json"),
                        settings::default_settings()};
  config::AppContext context;
  app::App app{store, desktop, context};

  Shell() {
    const std::string_view labels[] = {"main", "toast"};
    context.permissions = config::build_permission_table(labels);
    std::vector<platform::WebWindowOptions> windows(2);
    windows[0].label = "main";
    windows[0].page = "index.html";
    windows[1].label = "toast";
    windows[1].page = "toast.html";
    windows[1].size = {360, 132};
    windows[1].popup = true;
    platform::WebHandlers handlers;
    handlers.scheme = [](std::string_view) { return platform::SchemeResponse{}; };
    handlers.command = [this](platform::PageCall call, platform::PageReply reply) {
      shell::handle_page_call(app, std::move(call), std::move(reply));
    };
    (void)desktop.web_windows().create(windows, std::move(handlers), std::nullopt);
  }
  ~Shell() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

}  // namespace qado::bench
