#pragma once
// Whether keyboard input now goes where nothing may be kept or shown: a password field has the
// focus (told by the accessibility bus), or another client holds the keyboard grab (told by the
// input watch). One tracker serves the process while anyone holds it; reading it never waits.
#include <atomic>
#include <memory>

namespace qado::platform::x11 {

class SecureInput {
 public:
  // The process's tracker, started on first use; it stops when the last holder lets go.
  static std::shared_ptr<SecureInput> shared();
  ~SecureInput();
  SecureInput(const SecureInput&) = delete;
  SecureInput& operator=(const SecureInput&) = delete;

  // A password field has the focus, or its role is still being asked for.
  bool password_focused() const { return password_.load(); }
  bool keyboard_grabbed() const { return grabbed_.load(); }
  void set_keyboard_grabbed(bool grabbed) { grabbed_.store(grabbed); }
  bool secure() const { return password_focused() || keyboard_grabbed(); }

  struct Bus;  // the accessibility bus, on the tracker's own thread

 private:
  SecureInput();
  friend struct Bus;

  std::atomic<bool> password_ = false;
  std::atomic<bool> grabbed_ = false;
  std::unique_ptr<Bus> bus_;
};

}  // namespace qado::platform::x11
