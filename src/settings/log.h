#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qado::settings {

inline constexpr std::string_view LOG_FILE_NAME = "qado.log";
// A log larger than this is deleted before the next line is written.
inline constexpr std::uintmax_t LOG_MAX_BYTES = 262'144;

// A text from outside the program (a server's answer, a file, another process's error) keeps at
// most this many bytes in a log line; a whole message at most `LOG_MESSAGE_MAX_BYTES`. One line can
// then never grow the log far past its limit, which would wipe the earlier lines at the next one.
inline constexpr std::size_t LOG_TEXT_MAX_BYTES = 512;
inline constexpr std::size_t LOG_MESSAGE_MAX_BYTES = 4096;

// The text itself when it has at most `max_bytes` bytes; else its start, cut before a UTF-8
// character that would cross the limit, followed by "… (N bytes)" with the whole length.
std::string clip_for_log(std::string_view text, std::size_t max_bytes = LOG_TEXT_MAX_BYTES);

// The user's temporary folder (`base::temp_dir`).
std::filesystem::path temp_dir();
// `qado.log` in the temporary folder, computed anew on each call.
std::filesystem::path log_path();

// The text with every character that could break a log line, or make a text from outside look
// like a line of the program's own, written as an escape: a line feed as "\n", a carriage return
// as "\r", a tab as "\t", the other C0 controls and DEL as "\x1b", the C1 controls (U+0085 too)
// and the line and paragraph separators as "\u2028", and a byte that is not UTF-8 as "\xff".
// Everything else is kept as it is.
std::string escape_for_log(std::string_view text);

// "HH:MM:SS.mmm message\n" in local time, milliseconds truncated, the message escaped
// (`escape_for_log`): whatever the message holds, it is one line.
std::string format_log_line(std::chrono::system_clock::time_point at, std::string_view message);

// Appends one time-stamped line to the log, the message clipped to `LOG_MESSAGE_MAX_BYTES`, then
// escaped (the line may hold four times that). Never fails its caller and takes no lock.
void log_line(std::string_view message);
// The same into `qado.log` inside `dir`.
void log_line_in(const std::filesystem::path& dir, std::string_view message);

}  // namespace qado::settings
