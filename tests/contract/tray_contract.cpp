// The tray icon: made once per id from a well-formed image, its menu and tooltip replaced, and
// every call on an icon that does not exist refused.
#include "contract/harness.h"

namespace qado::contract {
namespace {

using platform::MenuItem;
using platform::RgbaImage;

// Four items: a normal entry with the given label, a separator, a "Pause" submenu whose second
// child has its flag false, and "quit".
std::vector<MenuItem> menu_with(const std::string& label) {
  return {{MenuItem::Kind::Normal, "open", label, true, {}},
          {MenuItem::Kind::Separator, "", "", true, {}},
          {MenuItem::Kind::Submenu,
           "",
           "Pause",
           true,
           {{MenuItem::Kind::Normal, "pause_30", "30 min", true, {}},
            {MenuItem::Kind::Normal, "pause_60", "1 h", false, {}}}},
          {MenuItem::Kind::Normal, "quit", "Quit", true, {}}};
}

// 32 by 32 pixels at 4 bytes each: 4096 bytes, all 0x80, matching the stated width and height.
const RgbaImage ICON{std::vector<std::uint8_t>(32 * 32 * 4, 0x80), 32, 32};

TEST_P(TrayContract, IconIsMadeOnceAndItsMenuAndTooltipReplaced) {
  auto& tray = h().tray();
  EXPECT_FALSE(tray.exists("main"));
  const auto made = tray.create(
      "main", ICON, "Qado", menu_with("Open && settings"), [](std::string_view) {},
      [](const platform::TrayIconEvent&) {});
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(tray.exists("main"));
  // A second create with an id already in use fails, even with an empty menu and no handlers.
  EXPECT_FALSE(tray.create("main", ICON, "Qado", {}, {}, {}).ok());

  // Replaces the menu three times, idling between them so each replacement is handled before the
  // next arrives.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(tray.set_menu("main", menu_with("Open " + std::to_string(i))).ok());
    h().idle();
  }
  EXPECT_TRUE(tray.set_tooltip("main", "Qado: paused").ok());
}

TEST_P(TrayContract, MalformedImagesAndUnknownIconsAreRefused) {
  auto& tray = h().tray();
  struct Case {
    const char* what;
    RgbaImage image;
  };
  // "too few pixels" gives 3 bytes where 4 × 4 × 4 = 64 are needed.
  const Case bad[] = {{"empty", RgbaImage{}},
                      {"too few pixels", RgbaImage{{1, 2, 3}, 4, 4}},
                      {"negative size", RgbaImage{{}, -1, 2}}};
  for (const auto& c : bad) {
    EXPECT_FALSE(tray.create("bad", c.image, "Qado", {}, {}, {}).ok()) << c.what;
    // A refused create must leave no icon behind under that id.
    EXPECT_FALSE(tray.exists("bad")) << c.what;
  }
  // "other" was never created, so both calls must be refused.
  EXPECT_FALSE(tray.set_menu("other", menu_with("Open")).ok());
  EXPECT_FALSE(tray.set_tooltip("other", "x").ok());
}

}  // namespace
}  // namespace qado::contract
