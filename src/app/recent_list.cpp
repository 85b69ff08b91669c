#include "app/recent_list.h"

#include <utility>

namespace qado::app {

std::vector<RecentFix> RecentList::push_front(RecentFix fix) {
  std::lock_guard lock(mutex_);
  fixes_.insert(fixes_.begin(), std::move(fix));
  if (fixes_.size() > RECENT_MAX) fixes_.resize(RECENT_MAX);
  return fixes_;
}

std::vector<RecentFix> RecentList::snapshot() const {
  std::lock_guard lock(mutex_);
  return fixes_;
}

std::vector<std::string> RecentList::after_texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  texts.reserve(fixes_.size());
  for (const RecentFix& fix : fixes_) texts.push_back(fix.after);
  return texts;
}

std::optional<std::string> RecentList::after_at(std::size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= fixes_.size()) return std::nullopt;
  return fixes_[index].after;
}

void RecentList::reset() {
  std::lock_guard lock(mutex_);
  fixes_.clear();
}

}  // namespace qado::app
