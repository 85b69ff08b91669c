#pragma once
// A connection of its own to the test display, for measurements that need the X server's own
// moments: the shortcut pressed through XTest with the time the server took its last release, and
// the time a window's title changed.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qado::testing {

class TitleProbe {
 public:
  using Clock = std::chrono::steady_clock;
  TitleProbe();
  ~TitleProbe();
  TitleProbe(const TitleProbe&) = delete;
  TitleProbe& operator=(const TitleProbe&) = delete;

  bool ok() const;
  // Ctrl+Alt+K pressed and released; the moment the server has taken the release.
  Clock::time_point press_ctrl_alt_k();
  // The same keys sent without waiting for the server, for presses repeated at a steady pace
  // that a busy server must not slow down.
  void send_ctrl_alt_k();
  // Locks the keyboard's layout group (0 for the first layout, 1 for the second), as a desktop's
  // layout switch does.
  void lock_group(int group);
  // The window that owns the selection (PRIMARY, CLIPBOARD), 0 for none.
  unsigned long selection_owner(const char* selection);
  // Title changes of the window are followed from here on; those before are dropped.
  void follow(unsigned long window);
  std::string title(unsigned long window);
  // When the followed window's title next started with the prefix, by the X server's time of the
  // change on the steady clock (within a millisecond), waiting up to the timeout.
  std::optional<Clock::time_point> wait_title_prefix(unsigned long window,
                                                     const std::string& prefix,
                                                     std::chrono::milliseconds timeout);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace qado::testing
