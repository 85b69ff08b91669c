// The test display itself: Xvfb and openbox come up, and a real client maps a window on it.
#include <gtest/gtest.h>

#include "xvfb_session.h"

using qado::testing::XvfbSession;

TEST(XvfbSession, StartsDisplayWindowManagerAndClients) {
  XvfbSession session;
  ASSERT_TRUE(session.ok());
  session.spawn({"xterm", "-T", "smoke-xterm"});
  EXPECT_TRUE(session.wait_for_window("^smoke-xterm$").has_value());
}
