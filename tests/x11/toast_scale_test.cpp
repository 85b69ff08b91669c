// The notice on a desktop scaled by its font resolution alone (Xft.dpi 120, a scale of 1.25, GTK's
// window scale staying 1): the program places it 12 × 1.25 pixels from the work area's corner, and
// the hit area it makes of the page's report is the card the page draws (WebKitGTK zooms the page
// by the same 1.25: the 360-pixel window holds 288 page pixels).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.h"
#include "app/notice.h"
#include "config/assets.h"
#include "platform/linux/toolkit.h"
#include "platform/x11/x11_factories.h"
#include "program_toast.h"
#include "settings/settings.h"
#include "toolkit_loop.h"
#include "xvfb_display.h"

namespace {

using namespace std::chrono_literals;
using namespace qado;
using namespace qado::platform;
using nlohmann::json;
using qado::testing::pump_until;

constexpr const char* ROOT_COLOUR = "#2a6f97";

// Before the toolkit starts: it reads the font resolution from the server's resources once.
[[maybe_unused]] const auto* const test_display = qado::testing::use_display({.prepare = [] {
  auto& session = qado::testing::display();
  const auto resources = std::filesystem::temp_directory_path() / "qado-scale-resources";
  if (FILE* file = std::fopen(resources.c_str(), "w")) {
    std::fputs("Xft.dpi: 120\n", file);
    std::fclose(file);
  }
  const bool merged = session.run({"xrdb", "-merge", resources.string()}).exit_code == 0;
  std::filesystem::remove(resources);
  return merged && session.run({"xsetroot", "-solid", ROOT_COLOUR}).exit_code == 0;
}});

std::filesystem::path make_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qado-scale-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// The program's notice window with its own page, and the program's notices on it.
class ToastScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    platform_ = x11::make_platform(&error);
    ASSERT_TRUE(platform_) << error;
    const auto opened = platform_->open_display_services();
    ASSERT_TRUE(opened.ok()) << opened.error();
    app_ = std::make_unique<app::App>(store_, *platform_, context_);
    WebHandlers handlers;
    handlers.scheme = qado::testing::program_pages(assets_);
    handlers.command = [this](const PageCall& call, PageReply reply) {
      if (call.command == "framework/event/listen") {
        std::lock_guard lock(mutex_);
        listening_ = true;
        return reply(true, "1");
      }
      if (call.command != "toast_layout") return reply(false, "not here: " + call.command);
      const json args = json::parse(call.args_json);
      const auto rect = [](const json& r) {
        return app::PageRect{r[0].get<double>(), r[1].get<double>(), r[2].get<double>(),
                             r[3].get<double>()};
      };
      std::optional<app::PageRect> ignore;
      if (args.contains("ignore") && !args["ignore"].is_null()) ignore = rect(args["ignore"]);
      app::toast_layout(*app_, rect(args["card"]), ignore);
      reply(true, "null");
    };
    ASSERT_TRUE(platform_->web_windows()
                    .create({qado::testing::program_toast_window()}, handlers, std::nullopt)
                    .ok());
    ASSERT_TRUE(pump_until([this] {
      std::lock_guard lock(mutex_);
      return listening_;
    }));
  }

  void TearDown() override {
    app_.reset();
    platform_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  app::Notice hint() {
    return app::Notice{.kind = app::NoticeKind::Hint,
                       .title = "Wrong layout?",
                       .before = "hgsghl",
                       .after = "السلام",
                       .lang = "en",
                       .theme = "dark",
                       .ms = 60000,
                       .fix = "Fix it",
                       .ignore = "Don't warn me"};
  }

  const std::filesystem::path folder_ = make_folder();
  settings::Store store_{folder_ / "settings.json", settings::default_settings()};
  config::AppContext context_;
  config::AssetTable assets_ = config::embedded_assets();
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<app::App> app_;
  std::mutex mutex_;
  bool listening_ = false;
};

}  // namespace

// Xlib after the platform's types: its macros (None, Bool, Status) would rewrite them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

unsigned long pixel_at(Display* x, int px, int py) {
  XSync(x, False);
  XImage* image = XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

TEST_F(ToastScaleTest, MarginFollowsTheFontResolutionAndTheHitAreaTheDrawnCard) {
  auto& web = platform_->web_windows();
  EXPECT_DOUBLE_EQ(web.scale_factor("toast").value_or(0), 1.25);

  // From a worker, as the watcher shows a hint; the main loop runs here meanwhile.
  std::thread worker([this] { app::show_notice(*app_, hint()); });
  worker.join();
  const Rect area = platform_->desktop().monitor_of_window(0)->work_area;
  const Point expected{area.right - (360 + 15), area.bottom - (132 + 15)};
  EXPECT_TRUE(pump_until([&] { return web.outer_position("toast").value_or(Point{}) == expected; }))
      << web.outer_position("toast").value_or(Point{}).x;
  ASSERT_TRUE(pump_until([this] { return app_->TOAST_HIT_AREA.get().mode != app::HIT_INACTIVE; }));

  // Without a compositor the card fills its window: the hit area is the window's rectangle, the
  // card's colour just inside each of its edges and the desktop's just outside.
  const Rect card = app_->TOAST_HIT_AREA.get().card;
  EXPECT_EQ(card.left, expected.x);
  EXPECT_EQ(card.top, expected.y);
  EXPECT_EQ(card.right, expected.x + 360);
  EXPECT_EQ(card.bottom, expected.y + 132);
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const unsigned long desktop = 0x2a6f97;
  const int mid_x = (card.left + card.right) / 2;
  const int mid_y = (card.top + card.bottom) / 2;
  EXPECT_TRUE(pump_until([&] { return pixel_at(x, card.left, mid_y) != desktop; }));
  EXPECT_NE(pixel_at(x, card.right - 1, mid_y), desktop);
  EXPECT_NE(pixel_at(x, mid_x, card.top), desktop);
  EXPECT_NE(pixel_at(x, mid_x, card.bottom - 1), desktop);
  EXPECT_EQ(pixel_at(x, card.left - 1, mid_y), desktop);
  EXPECT_EQ(pixel_at(x, card.right, mid_y), desktop);
  EXPECT_EQ(pixel_at(x, mid_x, card.top - 1), desktop);
  EXPECT_EQ(pixel_at(x, mid_x, card.bottom), desktop);
  XCloseDisplay(x);
}

}  // namespace
