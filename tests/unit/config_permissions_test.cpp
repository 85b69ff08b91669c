/*
 * Tests how calls from pages are routed. decide_page_call takes a permission table, the command,
 * the calling page's address and the window label. It answers Dispatch for the program's own
 * commands, Framework for granted framework commands, or Refused with a reason. The table comes
 * from build_permission_table over the two labels in WINDOWS. The tests pin both its contents and
 * the rules around it: pages at any other address are refused whatever the command, and a denied
 * entry outweighs a grant.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "config/app_config.h"
#include "config/permissions.h"

namespace qado::config {
namespace {

// Addresses of the program's two pages under its own scheme and host.
constexpr std::string_view SETTINGS_PAGE = "qado://localhost/index.html";
constexpr std::string_view TOAST_PAGE = "qado://localhost/toast.html";

PermissionTable program_table() {
  // Labels are taken from WINDOWS, so the table follows the window configuration.
  const std::array<std::string_view, 2> labels{WINDOWS[0].label, WINDOWS[1].label};
  return build_permission_table(labels);
}

struct Call {
  std::string_view command;
  std::string_view page;
  std::string_view window;
  PageCallRoute route;
};

TEST(PagePermissions, DecidesEachCall) {
  const PermissionTable table = program_table();
  // Names without the framework/ prefix are dispatched whether or not the program knows them. The
  // prefix is case-sensitive, so Framework/app/exit is dispatched rather than checked, while
  // framework/ on its own is refused.
  const std::array<Call, 24> calls{{
      // The program's own commands go to the dispatcher from either window.
      {"get_settings", SETTINGS_PAGE, "main", PageCallRoute::Dispatch},
      {"toast_layout", TOAST_PAGE, "toast", PageCallRoute::Dispatch},
      {"toast_layout", SETTINGS_PAGE, "main", PageCallRoute::Dispatch},
      {"no_such_command", SETTINGS_PAGE, "main", PageCallRoute::Dispatch},
      // Granted framework commands run from both windows.
      {"framework/window/set_theme", SETTINGS_PAGE, "main", PageCallRoute::Framework},
      {"framework/window/set_theme", TOAST_PAGE, "toast", PageCallRoute::Framework},
      {"framework/app/version", SETTINGS_PAGE, "main", PageCallRoute::Framework},
      {"framework/autostart/enable", TOAST_PAGE, "toast", PageCallRoute::Framework},
      {"framework/event/listen", TOAST_PAGE, "toast", PageCallRoute::Framework},
      {"framework/event/unlisten", SETTINGS_PAGE, "main", PageCallRoute::Framework},
      // Window changes, exit, shortcuts and the updater are never granted.
      {"framework/window/set_size", SETTINGS_PAGE, "main", PageCallRoute::Refused},
      {"framework/window/close", TOAST_PAGE, "toast", PageCallRoute::Refused},
      {"framework/app/exit", SETTINGS_PAGE, "main", PageCallRoute::Refused},
      {"framework/shortcut/register", SETTINGS_PAGE, "main", PageCallRoute::Refused},
      {"framework/shortcut/register", TOAST_PAGE, "toast", PageCallRoute::Refused},
      {"framework/updater/check", SETTINGS_PAGE, "main", PageCallRoute::Refused},
      {"framework/updater/download_and_install", TOAST_PAGE, "toast", PageCallRoute::Refused},
      {"framework/", SETTINGS_PAGE, "main", PageCallRoute::Refused},
      {"Framework/app/exit", SETTINGS_PAGE, "main", PageCallRoute::Dispatch},
      // Labels match exactly; any other window gets no framework command.
      {"framework/window/set_theme", SETTINGS_PAGE, "settings", PageCallRoute::Refused},
      {"framework/window/set_theme", SETTINGS_PAGE, "Main", PageCallRoute::Refused},
      {"framework/window/set_theme", SETTINGS_PAGE, "", PageCallRoute::Refused},
      // Pages from anywhere else reach nothing, not even the program's own commands.
      {"framework/app/version", "https://example.com/", "main", PageCallRoute::Refused},
      {"get_settings", "qado://localhost.example.com/index.html", "main", PageCallRoute::Refused},
  }};
  for (const Call& call : calls) {
    const PageCallDecision decision = decide_page_call(table, call.command, call.page, call.window);
    EXPECT_EQ(decision.route, call.route)
        << call.command << " from " << call.window << " at " << call.page;
    // A reason is given exactly when the call is refused.
    EXPECT_EQ(decision.reason.empty(), call.route != PageCallRoute::Refused) << call.command;
  }
}

TEST(PagePermissions, GrantsExactlyWhatThePagesUseToBothWindows) {
  const PermissionTable table = program_table();
  std::vector<std::string> granted;
  // Every granted command is open to both windows, listed in label order.
  for (const auto& [command, entry] : table.allowed) {
    granted.push_back(command);
    EXPECT_EQ(entry.windows, (std::vector<std::string>{"main", "toast"})) << command;
  }
  // Listed in sorted order, which the table's iteration must reproduce. The seven commands match
  // the count the app context test expects.
  EXPECT_EQ(granted,
            (std::vector<std::string>{"framework/app/version", "framework/autostart/disable",
                                      "framework/autostart/enable",
                                      "framework/autostart/is_enabled", "framework/event/listen",
                                      "framework/event/unlisten", "framework/window/set_theme"}));
  EXPECT_TRUE(table.denied.empty());
}

TEST(PagePermissions, DeniedEntriesWin) {
  PermissionTable table = program_table();
  // A denial for the main window, on a command that is also granted.
  table.denied.emplace("framework/app/version", PermissionEntry{{"main"}});
  // The denial wins even though the grant still lists main.
  EXPECT_EQ(decide_page_call(table, "framework/app/version", SETTINGS_PAGE, "main").route,
            PageCallRoute::Refused);
}

}  // namespace
}  // namespace qado::config
