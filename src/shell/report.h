#pragma once
// The problem report: a "mailto:" link to the maintainers with an English subject and a body
// holding a prompt, the version, the platform and the tail of the diagnostic log.
#include <string>
#include <string_view>

#include "app/app.h"

namespace qado::shell {

// One byte of UTF-8 text for a mailto: link: unreserved ASCII stays, a line feed becomes
// "%0D%0A", every other byte "%XX" in upper-case hex.
std::string percent_encode_byte(unsigned char byte);
std::string percent_encode(std::string_view text);

// The last lines of the log text (at most 20, joined with "\n", carriage returns of CRLF breaks
// dropped), the oldest dropped while more than one is left and they join to over 900 bytes.
std::string log_tail(std::string_view log_text);

// The whole link for the interface language `lang` and the text of the log.
std::string problem_report_link(std::string_view lang, std::string_view log_text);

// Command `report_problem`: hands the link to the user's mail program. A refusal known at once is
// returned; otherwise `done` hears whether the desktop took it.
platform::Status report_problem(app::App& app, platform::LaunchDone done);

}  // namespace qado::shell
