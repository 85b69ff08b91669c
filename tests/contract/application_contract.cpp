// The application: one running instance. A second launch hands its arguments and its folder to the
// first, on the first's main thread, and ends; the first runs until it quits, with its code.
#include <filesystem>
#include <thread>

#include "contract/harness.h"

namespace qado::contract {
namespace {

TEST_P(ApplicationContract, SecondLaunchHandsItsArgumentsToTheFirstAndEnds) {
  const std::string app_id = "com.example.QadoContract";
  const std::string folder = std::filesystem::temp_directory_path().string();
  auto& app = h().application();
  auto& main = h().main_thread();

  std::vector<std::string> received;
  std::string received_folder;
  bool on_main = false;
  int second_code = -1;
  std::thread second;
  const auto code = app.run(
      app_id, {"--minimized"},
      [&]() -> platform::Status {
        second = std::thread([&] {
          second_code = h().launch_again(app_id, {"--show", "two words"}, folder);
        });
        return {};
      },
      [&](std::vector<std::string> args, std::string cwd) {
        received = std::move(args);
        received_folder = std::move(cwd);
        on_main = main.is_main_thread();
        app.quit(7);
      });
  second.join();
  EXPECT_EQ(code.value_or(-1), 7) << code.error();
  EXPECT_EQ(second_code, 0);
  EXPECT_EQ(received, (std::vector<std::string>{"--show", "two words"}));
  EXPECT_EQ(std::filesystem::path(received_folder), std::filesystem::path(folder));
  EXPECT_TRUE(on_main);
}

TEST_P(ApplicationContract, AFailedReadyStepEndsTheRunWithItsError) {
  const auto run =
      h().application().run("com.example.QadoContractFails", {},
                            [] { return platform::Status(platform::fail("no tray")); }, {});
  EXPECT_EQ(run.error(), "no tray");
}

}  // namespace
}  // namespace qado::contract
