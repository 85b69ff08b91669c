// The error trap of the X connections: a trap reports the errors of its own requests, however many
// errors came before it outside any trap.
#include <gtest/gtest.h>

#include <functional>

#include "xvfb_display.h"
// Xlib's macros (None, Bool, Status) come last.
#include <X11/keysym.h>

#include "platform/x11/x11_connection.h"

namespace {

[[maybe_unused]] const auto* const test_display =
    qado::testing::use_display({.window_manager = false});

namespace x11 = qado::platform::x11;

constexpr Window NO_SUCH_WINDOW = 0x3fffff0;

struct StrayErrors {
  const char* name;
  std::function<void(Display*)> raise_one;
};

void PrintTo(const StrayErrors& stray, std::ostream* out) {
  *out << stray.name;
}

class ErrorTrapTest : public ::testing::TestWithParam<StrayErrors> {};

// A key grab held by another client is refused with BadAccess, and the trap must still see it.
TEST_P(ErrorTrapTest, GrabHeldByAnotherClientIsRefusedAfterManyStrayErrors) {
  auto holder = x11::open_display(nullptr);
  auto ours = x11::open_display(nullptr);
  ASSERT_TRUE(holder && ours);
  const int keycode = XKeysymToKeycode(holder.get(), XK_k);
  XGrabKey(holder.get(), keycode, ControlMask | Mod1Mask, DefaultRootWindow(holder.get()), False,
           GrabModeAsync, GrabModeAsync);
  XSync(holder.get(), False);

  for (int i = 0; i < 200; ++i) GetParam().raise_one(ours.get());
  XSync(ours.get(), False);

  x11::ErrorTrap trap(ours.get());
  XGrabKey(ours.get(), keycode, ControlMask | Mod1Mask, DefaultRootWindow(ours.get()), False,
           GrabModeAsync, GrabModeAsync);
  EXPECT_EQ(trap.error(), BadAccess);

  // A request that succeeds after them is no error.
  x11::ErrorTrap clean(ours.get());
  XNoOp(ours.get());
  EXPECT_EQ(clean.error(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stray, ErrorTrapTest,
    ::testing::Values(StrayErrors{"OutsideAnyTrap",
                                  [](Display* d) { XMapWindow(d, NO_SUCH_WINDOW); }},
                      // A trap that ends before the server has answered never sees its error.
                      StrayErrors{"FromTrapsThatNeverSync",
                                  [](Display* d) {
                                    x11::ErrorTrap trap(d);
                                    XMapWindow(d, NO_SUCH_WINDOW);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
