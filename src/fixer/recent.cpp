#include "fixer/recent.h"

#include <nlohmann/json.hpp>

#include "app/events.h"

namespace qado::fixer {

RecentList RECENT_LIST;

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

std::string write_recent_fixes_json(const std::vector<RecentFix>& fixes) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RecentFix& fix : fixes) {
    nlohmann::ordered_json entry;
    entry["before"] = fix.before;
    entry["after"] = fix.after;
    entry["at"] = fix.at;
    entry["kind"] = fix.kind;
    list.push_back(std::move(entry));
  }
  // Text taken from other applications may hold bytes that are not UTF-8.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

platform::Status emit_recent_changed(app::App& app) {
  const std::string payload = write_recent_fixes_json(RECENT_LIST.snapshot());
  return app::event_sent(app.emit_json(app::EVENT_RECENT_CHANGED, payload),
                         app::EVENT_RECENT_CHANGED);
}

}  // namespace qado::fixer
