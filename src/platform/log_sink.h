#pragma once
// Where the platform layer reports failures that it handles itself (a refused option, a script that
// did not run, an X request that failed in the background). The program points it at its diagnostic
// log at start-up; until then, and in tests that set nothing, messages are dropped.
#include <functional>
#include <string_view>

namespace qado::platform {

using LogSink = std::function<void(std::string_view message)>;

// Replaces the sink; callable from any thread. An empty function drops messages again.
void set_log_sink(LogSink sink);

// Hands one message to the sink; never fails its caller and never throws.
void log_platform(std::string_view message);

}  // namespace qado::platform
