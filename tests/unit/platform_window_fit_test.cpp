#include "platform/window_fit.h"

#include <gtest/gtest.h>

namespace qado::platform {
namespace {

TEST(WindowFit, TheFrameIsShrunkAndMovedIntoTheWorkArea) {
  // 1366x768 with a 28-pixel panel at the bottom, and the same at 2x in logical units.
  const Rect work{0, 0, 1366, 740};
  const Rect work_2x{0, 0, 683, 370};
  struct Case {
    Rect frame;
    Rect area;
    Rect fitted;
  };
  const Case cases[] = {
      // The settings window centred, 1040x720 with a 30-pixel title bar: the bottom was off.
      {{163, 9, 1203, 759}, work, {163, 0, 1203, 740}},
      {{163, 9, 1203, 759}, work_2x, {0, 0, 683, 370}},
      // Fits already: unchanged.
      {{100, 100, 500, 400}, work, {100, 100, 500, 400}},
      // Off to the left and above, and past the right: moved the least distance.
      {{-50, -20, 350, 180}, work, {0, 0, 400, 200}},
      {{1200, 600, 1400, 700}, work, {1166, 600, 1366, 700}},
      // A panel on the left and one at the top.
      {{0, 0, 1040, 750}, {48, 24, 1366, 768}, {48, 24, 1088, 768}},
      // An empty area (unknown) changes nothing.
      {{0, 0, 2000, 2000}, {0, 0, 0, 0}, {0, 0, 2000, 2000}},
  };
  for (const auto& c : cases) {
    const Rect got = fit_into(c.frame, c.area);
    EXPECT_EQ(got, c.fitted) << c.frame.left << "," << c.frame.top << " " << c.frame.right << ","
                             << c.frame.bottom << " -> " << got.left << "," << got.top << " "
                             << got.right << "," << got.bottom;
  }
}

}  // namespace
}  // namespace qado::platform
