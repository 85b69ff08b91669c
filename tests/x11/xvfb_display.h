#pragma once
// The one display of an X11 test program, shared by all its suites: registered once at namespace
// scope,
//
//   [[maybe_unused]] const auto* const test_display =
//       qado::testing::use_display({.window_manager = false});
//
// started before the first test and ended after the last, and reached with display().
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xvfb_session.h"

namespace qado::testing {

struct DisplayOptions {
  bool window_manager = true;
  std::string screen = "1280x800x24";  // width x height x depth
  std::vector<std::string> layouts{};  // the keyboard layouts (setxkbmap), when given
  // Runs once the display is up, on the main thread (GTK's set-up); false fails the program.
  std::function<bool()> prepare{};
};

// The program's display: up before its first test, ended after its last.
class XvfbEnvironment final : public ::testing::Environment {
 public:
  explicit XvfbEnvironment(DisplayOptions options) : options_(std::move(options)) {}
  void SetUp() override;
  void TearDown() override;
  static XvfbSession* session() { return session_.get(); }

 private:
  DisplayOptions options_;
  static inline std::unique_ptr<XvfbSession> session_;
};

// Registers the display for this program; gtest owns the environment.
const XvfbEnvironment* use_display(DisplayOptions options = {});
// The display registered with use_display; aborts when there is none.
XvfbSession& display();

}  // namespace qado::testing
