#pragma once
// The page commands: every call a page makes arrives here, is checked against the page permissions,
// and is answered exactly once, by the framework's own commands or by `dispatch_command`.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "platform/web_windows.h"

namespace qado::shell {

// The longest text `convert_text` takes (UTF-8 bytes): far beyond any text a person types or
// pastes to try, small enough that the conversion and its reply stay light.
inline constexpr std::size_t MAX_CONVERT_TEXT_BYTES = 1 << 20;
// A page call whose arguments are this large has its freed memory given back to the system once
// it is answered.
inline constexpr std::size_t LARGE_PAGE_CALL_BYTES = 256 << 10;

// The invalid-arguments error of the framework, for a missing or mistyped argument.
std::string invalid_argument_error(std::string_view command, std::string_view argument);

// Runs one of the program's own commands and answers through `reply`. Returns false, leaving
// `reply` unanswered, when `command` is not one of them. Any thread (the page-command worker);
// `check_update` and `install_update` answer later, from a thread of their own.
bool dispatch_command(app::App& app, std::string_view command, const nlohmann::json& args,
                      const platform::PageReply& reply);

// The web windows' command handler (main thread): the permission decision, then, on the
// application's page-command worker in the order the calls came, the framework's own commands or
// `dispatch_command`; an unknown or refused command gets an error reply.
void handle_page_call(app::App& app, platform::PageCall call, platform::PageReply reply);

// Executable names left out of the running-applications list: the program's own and the desktop's
// shell processes.
bool is_listed_app(std::string_view name);

}  // namespace qado::shell
