#pragma once
// The recent fixes (the application's `RECENT_LIST`) as the pages receive them.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/recent_list.h"
#include "platform/result.h"

namespace qado::fixer {

using app::RECENT_MAX;
using app::RecentFix;
using app::RecentList;

inline constexpr std::string_view RECENT_KIND_ARABIC = "ar";
inline constexpr std::string_view RECENT_KIND_ENGLISH = "en";
inline constexpr std::string_view RECENT_KIND_DIGITS = "num";

// The compact JSON array [{"before":..,"after":..,"at":..,"kind":..}, ...] in list order.
std::string write_recent_fixes_json(const std::vector<RecentFix>& fixes);

// "recent-changed" with the current recent fixes, newest first.
platform::Status emit_recent_changed(app::App& app);

}  // namespace qado::fixer
