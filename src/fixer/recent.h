#pragma once
// The recent fixes: newest first, at most ten, in memory only.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "platform/result.h"

namespace qado::fixer {

inline constexpr std::size_t RECENT_MAX = 10;

struct RecentFix {
  std::string before;
  std::string after;
  std::int64_t at = 0;    // Unix seconds
  std::string_view kind;  // "ar", "en" or "num"
  bool operator==(const RecentFix&) const = default;
};

inline constexpr std::string_view RECENT_KIND_ARABIC = "ar";
inline constexpr std::string_view RECENT_KIND_ENGLISH = "en";
inline constexpr std::string_view RECENT_KIND_DIGITS = "num";

// Every reader holds the lock only for its copy.
class RecentList {
 public:
  // Puts the fix at the head, drops what lies beyond ten, returns a copy of the list.
  std::vector<RecentFix> push_front(RecentFix fix);
  std::vector<RecentFix> snapshot() const;
  std::vector<std::string> after_texts() const;
  std::optional<std::string> after_at(std::size_t index) const;
  void reset();  // tests only

 private:
  mutable std::mutex mutex_;
  std::vector<RecentFix> fixes_;
};
extern RecentList RECENT_LIST;

// The compact JSON array [{"before":..,"after":..,"at":..,"kind":..}, ...] in list order.
std::string write_recent_fixes_json(const std::vector<RecentFix>& fixes);

// "recent-changed" with the current recent fixes, newest first.
platform::Status emit_recent_changed(app::App& app);

}  // namespace qado::fixer
