#pragma once
// Which of the five global shortcuts are registered, as the shell last applied them.
#include <mutex>

namespace qado::app {

// Whether each shortcut field is registered; true also when it was not attempted (empty field, or
// the program off, paused, or paused for a full-screen application).
struct ShortcutStatus {
  bool smart = false;
  bool ar = false;
  bool en = false;
  bool undo = false;
  bool num = false;
  bool operator==(const ShortcutStatus&) const = default;
};

// The last status `apply_shortcuts` stored; all false until the first call. Readers hold the lock
// only for the copy.
class ShortcutFlags {
 public:
  ShortcutStatus get() const;
  void set(const ShortcutStatus& status);

 private:
  mutable std::mutex mutex_;
  ShortcutStatus status_;
};

}  // namespace qado::app
