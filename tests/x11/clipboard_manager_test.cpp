// Handing the clipboard on to the desktop's clipboard manager before the program ends: with none
// running, with one that keeps every form once our connection has gone (MATE's settings daemon,
// whose clipboard plugin answers SAVE_TARGETS, on a session bus of its own), and with nothing of
// ours to hand on. A display of its own: the manager takes part in every clipboard change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/image_formats.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"
// Xlib's macros come last.
#include <X11/Xlib.h>

#include "platform/x11/x11_connection.h"
#undef Status

namespace {

[[maybe_unused]] const auto* const test_display =
    qado::testing::use_display({.window_manager = false});

using namespace std::chrono_literals;
using qado::platform::ClipboardContent;
using qado::testing::wait_until;
namespace x11 = qado::platform::x11;

std::vector<std::uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

class ClipboardManagerTest : public ::testing::Test {
 protected:
  Window owner_of(const char* selection) {
    return XGetSelectionOwner(observer_.get(), x11::intern(observer_.get(), selection));
  }
  std::string xclip_get(const std::string& target) {
    auto r =
        qado::testing::display().run({"xclip", "-selection", "clipboard", "-o", "-t", target}, 10s);
    return r.exit_code == 0 ? r.out : "<failed>";
  }

  x11::DisplayPtr observer_ = x11::open_display(nullptr);
};

// What we own, the text, a PNG and HTML, stays readable from the manager after we have gone.
TEST_F(ClipboardManagerTest, HandOverKeepsEveryFormAfterTheProgramEnds) {
  if (!qado::testing::have_program("mate-settings-daemon"))
    GTEST_SKIP() << "no mate-settings-daemon";
  ASSERT_TRUE(observer_);
  const std::string text = "mine \u0645\u0631\u062D\u0628\u0627";
  const auto png = *x11::encode_png({{1, 2, 3, 255, 4, 5, 6, 128}, 2, 1});
  const std::string html = "<meta charset=\"utf-8\"><b>mine</b>";
  const ClipboardContent content{{{"UTF8_STRING", "UTF8_STRING", 8, bytes_of(text)},
                                  {"image/png", "image/png", 8, png},
                                  {"text/html", "text/html", 8, bytes_of(html)}}};

  auto clipboard = x11::make_clipboard();
  ASSERT_NE(clipboard, nullptr);
  // Nothing of ours on the clipboard: nothing to hand on, whether or not a manager runs.
  ASSERT_EQ(owner_of("CLIPBOARD"), 0u);
  auto nothing = clipboard->hand_over(1s);
  ASSERT_TRUE(nothing.ok()) << nothing.error();
  EXPECT_FALSE(*nothing);

  ASSERT_TRUE(clipboard->restore(content));
  ASSERT_EQ(owner_of("CLIPBOARD_MANAGER"), 0u);
  auto alone = clipboard->hand_over(1s);
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.error(), "no clipboard manager");

  auto& session = qado::testing::display();
  // Its settings in memory only: nothing of the user's is read or written.
  const pid_t manager = session.spawn({"dbus-run-session", "--", "mate-settings-daemon"},
                                      {"GSETTINGS_BACKEND=memory"});
  ASSERT_TRUE(wait_until([&] { return owner_of("CLIPBOARD_MANAGER") != 0; }));
  // The manager may take a copy of its own on start: the forms are ours again before the handover.
  ASSERT_TRUE(clipboard->restore(content));
  const Window ours = owner_of("CLIPBOARD");
  auto handed = clipboard->hand_over(5s);
  ASSERT_TRUE(handed.ok()) << handed.error();
  EXPECT_TRUE(*handed);
  clipboard.reset();  // the program ends: its connections close
  ASSERT_TRUE(wait_until([&] {
    Window now = owner_of("CLIPBOARD");
    return now != 0 && now != ours;
  }));
  EXPECT_EQ(xclip_get("UTF8_STRING"), text);
  EXPECT_EQ(xclip_get("text/html"), html);
  EXPECT_TRUE(xclip_get("image/png") == std::string(png.begin(), png.end()));
  session.stop(manager);
}

}  // namespace
