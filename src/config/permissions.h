#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qado::config {

// Commands of the web-view framework and its plug-ins carry this prefix; every other name is one of
// the program's own commands.
inline constexpr std::string_view FRAMEWORK_COMMAND_PREFIX = "framework/";

// Addresses of the program's own pages, served from the embedded asset table.
inline constexpr std::string_view OWN_PAGE_PREFIX = "qado://localhost/";

// The right to call one framework command: from the program's own pages only, from a window whose
// label is in `windows` (matched exactly).
struct PermissionEntry {
  std::vector<std::string> windows;
};

struct PermissionTable {
  std::map<std::string, PermissionEntry, std::less<>> allowed;
  std::map<std::string, PermissionEntry, std::less<>> denied;
};

// The framework commands the pages use, each open to every one of the given windows.
PermissionTable build_permission_table(std::span<const std::string_view> window_labels);

enum class PageCallRoute {
  Dispatch,   // one of the program's own commands: hand it to the command dispatcher
  Framework,  // a granted framework command: carry it out
  Refused,    // answer the page with an error and run nothing
};

struct PageCallDecision {
  PageCallRoute route;
  std::string reason;  // the error text of a refusal; empty otherwise
};

bool is_own_page(std::string_view page_address);

// Decides a command a page sends: `page_address` is the calling page's address, `window_label` the
// label of its window.
PageCallDecision decide_page_call(const PermissionTable& table, std::string_view command,
                                  std::string_view page_address, std::string_view window_label);

}  // namespace qado::config
