/*
 * Builds the program's shared X display as a gtest global environment. SetUp starts an
 * XvfbSession, applies any keyboard layouts and runs the prepare hook; TearDown ends the session.
 * use_display hands the environment to gtest, and display() reaches the session through the static
 * pointer, aborting whenever no session is up.
 */
#include "xvfb_display.h"

#include <cstdio>
#include <cstdlib>

namespace qado::testing {

void XvfbEnvironment::SetUp() {
  session_ = std::make_unique<XvfbSession>(options_.window_manager, options_.screen);
  ASSERT_TRUE(session_->ok()) << "no X display could be started";
  if (!options_.layouts.empty()) {
    std::string list;
    // Joins the layouts with commas for setxkbmap, e.g. {"us","de"} becomes "us,de".
    for (const auto& layout : options_.layouts) list += (list.empty() ? "" : ",") + layout;
    ASSERT_EQ(session_->run({"setxkbmap", "-layout", list}).exit_code, 0) << list;
  }
  if (options_.prepare) {
    ASSERT_TRUE(options_.prepare()) << "the display could not be prepared";
  }
}

void XvfbEnvironment::TearDown() {
  session_.reset();
}

const XvfbEnvironment* use_display(DisplayOptions options) {
  auto environment = std::make_unique<XvfbEnvironment>(std::move(options));
  const auto* registered = environment.get();
  ::testing::AddGlobalTestEnvironment(environment.release());
  return registered;
}

XvfbSession& display() {
  XvfbSession* session = XvfbEnvironment::session();
  if (session == nullptr) {
    std::fprintf(stderr, "no test display: register one with qado::testing::use_display\n");
    std::abort();
  }
  return *session;
}

}  // namespace qado::testing
