#include "fixer/recent.h"

#include <nlohmann/json.hpp>

#include "app/events.h"

namespace qado::fixer {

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
  const std::string payload = write_recent_fixes_json(app.RECENT_LIST.snapshot());
  return app::event_sent(app.emit_json(app::EVENT_RECENT_CHANGED, payload),
                         app::EVENT_RECENT_CHANGED);
}

}  // namespace qado::fixer
