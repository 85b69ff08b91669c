#pragma once
// The recent fixes: newest first, at most ten, in memory only.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qado::app {

inline constexpr std::size_t RECENT_MAX = 10;

struct RecentFix {
  std::string before;
  std::string after;
  std::int64_t at = 0;    // Unix seconds
  std::string_view kind;  // "ar", "en" or "num"
  bool operator==(const RecentFix&) const = default;
};

// Every reader holds the lock only for its copy.
class RecentList {
 public:
  // Puts the fix at the head, drops what lies beyond ten, returns a copy of the list.
  std::vector<RecentFix> push_front(RecentFix fix);
  std::vector<RecentFix> snapshot() const;
  std::vector<std::string> after_texts() const;
  std::optional<std::string> after_at(std::size_t index) const;
  void reset();

 private:
  mutable std::mutex mutex_;
  std::vector<RecentFix> fixes_;
};

}  // namespace qado::app
