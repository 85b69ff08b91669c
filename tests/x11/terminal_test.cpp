// Terminals and window clients as the fix worker needs them, and the layout lock, against xterm
// and xmessage under openbox on a private display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log_sink.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"

namespace {

// Calling use_display() at namespace scope runs it before any test in this file; the pointer
// itself is unused.
[[maybe_unused]] const auto* const test_display = qado::testing::use_display();

using namespace std::chrono_literals;
using qado::platform::Clipboard;
using qado::platform::Desktop;
using qado::platform::LANG_ARABIC;
using qado::testing::wait_until;
using qado::testing::XvfbSession;

class TerminalTest : public ::testing::Test {
 protected:
  // Spawns three windows once per suite: term-one prints hello and sleeps so the word stays on
  // screen, term-two is a plain xterm, and xmessage is the non-terminal.
  static void SetUpTestSuite() {
    session_ = &qado::testing::display();
    session_->spawn({"xterm", "-T", "term-one", "-e", "sh", "-c", "echo hello; sleep 600"});
    session_->spawn({"xterm", "-T", "term-two"});
    session_->spawn({"xmessage", "-title", "not-a-terminal", "plain"});
    auto one = session_->wait_for_window("^term-one$");
    auto two = session_->wait_for_window("^term-two$");
    auto plain = session_->wait_for_window("^not-a-terminal$");
    ASSERT_TRUE(one && two && plain);
    one_ = *one;
    two_ = *two;
    plain_ = *plain;
    std::string error;
    desktop_ = qado::platform::x11::make_desktop(&error);
    ASSERT_NE(desktop_, nullptr) << error;
    clipboard_ = qado::platform::x11::make_clipboard(&error);
    ASSERT_NE(clipboard_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    clipboard_.reset();
    desktop_.reset();
  }

  // The ids of the window's children, as xwininfo lists them.
  static std::vector<unsigned long> children(unsigned long window) {
    const auto listing = session_->run({"xwininfo", "-children", "-id", std::to_string(window)});
    std::vector<unsigned long> ids;
    std::istringstream in(listing.out);
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find("0x");
      if (at == std::string::npos || line.find("child") != std::string::npos) continue;
      ids.push_back(std::stoul(line.substr(at), nullptr, 16));
    }
    return ids;
  }

  static inline XvfbSession* session_ = nullptr;
  static inline std::unique_ptr<Desktop> desktop_;
  static inline std::unique_ptr<Clipboard> clipboard_;
  static inline unsigned long one_ = 0, two_ = 0, plain_ = 0;
};

TEST_F(TerminalTest, XtermIsATerminalAndXmessageIsNot) {
  EXPECT_TRUE(desktop_->is_terminal_window(one_));
  EXPECT_TRUE(desktop_->is_terminal_window(two_));
  EXPECT_FALSE(desktop_->is_terminal_window(plain_));
  EXPECT_FALSE(desktop_->is_terminal_window(qado::platform::NO_WINDOW));
  // An id with no window behind it must give false, not an error.
  EXPECT_FALSE(desktop_->is_terminal_window(0x7ffffff0));  // no such window
}

TEST_F(TerminalTest, WindowsOfOneClientAreTold) {
  const auto inner = children(one_);
  ASSERT_FALSE(inner.empty());
  // A child window of term-one belongs to the same client as term-one, but not to term-two's.
  EXPECT_TRUE(desktop_->same_client(inner.front(), one_));
  EXPECT_FALSE(desktop_->same_client(inner.front(), two_));
  EXPECT_FALSE(desktop_->same_client(one_, plain_));
  EXPECT_FALSE(desktop_->same_client(one_, qado::platform::NO_WINDOW));
}

TEST_F(TerminalTest, SelectionInXtermIsOwnedByItsClient) {
  // Activating first makes the double click land on term-one's text.
  session_->run({"xdotool", "windowactivate", "--sync", std::to_string(one_)});
  // A double click on the first word of the first line selects "hello".
  session_->run({"xdotool", "mousemove", "--window", std::to_string(one_), "12", "8", "click",
                 "--repeat", "2", "1"});
  std::optional<qado::platform::SelectionText> selected;
  // The selection counts only when both the outer and inner values are present; polling goes on
  // until the owner has answered.
  ASSERT_TRUE(wait_until([&] {
    auto primary = clipboard_->read_primary();
    if (primary && *primary) selected = **primary;
    return selected.has_value();
  }));
  EXPECT_EQ(selected->text, "hello");
  // Compared by client rather than by id, so the owner may be any window of that xterm.
  EXPECT_TRUE(desktop_->same_client(selected->owner, one_));
  EXPECT_FALSE(desktop_->same_client(selected->owner, two_));
}

TEST_F(TerminalTest, LayoutLockIsForTheWholeDisplayAndAManagerIsLoggedOnce) {
  // With us and ara loaded, group 1 is the Arabic layout.
  ASSERT_EQ(session_->run({"setxkbmap", "-layout", "us,ara"}).exit_code, 0);
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink appends under a mutex in case it is called from another thread.
  qado::platform::set_log_sink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
  std::string error;
  // The desktop is made while XDG_CURRENT_DESKTOP names GNOME, which is what the expected log line
  // names.
  auto desktop = qado::platform::x11::make_desktop(&error);
  ASSERT_NE(desktop, nullptr) << error;
  desktop->request_layout(one_, 1);
  // Another window has the group too: XKB has one for the whole display.
  EXPECT_TRUE(wait_until([&] { return desktop->window_layout_language(two_) == LANG_ARABIC; }));
  // Back to group 0 so the remaining tests see the us layout.
  desktop->request_layout(one_, 0);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  // The sink is cleared before the vector and mutex it captures go out of scope.
  qado::platform::set_log_sink({});
  // Two layout requests, yet exactly one line about GNOME.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "keyboard layout: GNOME manages layouts itself and may put its own back "
                       "after a switch"}));
}

}  // namespace
