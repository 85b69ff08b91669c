#include "config/permissions.h"

#include <algorithm>
#include <array>

namespace qado::config {
namespace {

// Exactly what the pages call: the version query, start at log-on, the window's theme and events.
constexpr std::array<std::string_view, 7> GRANTED_COMMANDS{
    "framework/app/version",       "framework/autostart/is_enabled", "framework/autostart/enable",
    "framework/autostart/disable", "framework/window/set_theme",     "framework/event/listen",
    "framework/event/unlisten",
};

PageCallDecision refuse(std::string reason) {
  return {PageCallRoute::Refused, std::move(reason)};
}

}  // namespace

PermissionTable build_permission_table(std::span<const std::string_view> window_labels) {
  PermissionTable table;
  const PermissionEntry entry{{window_labels.begin(), window_labels.end()}};
  for (std::string_view command : GRANTED_COMMANDS) table.allowed.emplace(command, entry);
  return table;
}

bool is_own_page(std::string_view page_address) {
  return page_address.starts_with(OWN_PAGE_PREFIX);
}

PageCallDecision decide_page_call(const PermissionTable& table, std::string_view command,
                                  std::string_view page_address, std::string_view window_label) {
  // A page from anywhere else (a link followed inside a web view) reaches no native code at all.
  if (!is_own_page(page_address))
    return refuse("commands are open only to the program's own pages");
  if (!command.starts_with(FRAMEWORK_COMMAND_PREFIX)) return {PageCallRoute::Dispatch, {}};

  const std::string not_allowed = "command not allowed: " + std::string(command);
  if (table.denied.contains(command)) return refuse(not_allowed);
  auto granted = table.allowed.find(command);
  if (granted == table.allowed.end()) return refuse(not_allowed);
  const std::vector<std::string>& windows = granted->second.windows;
  if (std::find(windows.begin(), windows.end(), window_label) == windows.end()) {
    return refuse(not_allowed + " (from window \"" + std::string(window_label) + "\")");
  }
  return {PageCallRoute::Framework, {}};
}

}  // namespace qado::config
