#pragma once
// The program's own pop-up windows (the notice), as the windows layer realises and destroys them.
// The input watch reads the presses on these windows, with the pointer's position at the press,
// and leaves every other client's windows alone: it learns of them here, not from the server.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/types.h"

namespace qado::platform {

class OwnPopups {
 public:
  using Added = std::function<void(WindowId window)>;

  // The windows are the process's, so there is one list for all its services.
  static OwnPopups& shared();

  // A window the server has (its id is known to every connection); adding one twice adds it once.
  void add(WindowId window);
  void remove(WindowId window);
  bool contains(WindowId window) const;

  // Calls added for each window there now, on the calling thread, then for each one added later,
  // on the adding thread before add returns, until the follower ends. Its end waits for a call
  // under way, so what the callback uses may go right after.
  class Follower {
   public:
    Follower() = default;
    Follower(Follower&& other) noexcept;
    Follower& operator=(Follower&& other) noexcept;
    ~Follower() { end(); }
    void end();

   private:
    friend class OwnPopups;
    Follower(OwnPopups* popups, std::uint64_t id) : popups_(popups), id_(id) {}
    OwnPopups* popups_ = nullptr;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] Follower follow(Added added);

 private:
  mutable std::mutex mutex_;
  std::vector<WindowId> windows_;
  std::map<std::uint64_t, Added> followers_;
  std::uint64_t next_follower_ = 1;
};

}  // namespace qado::platform
