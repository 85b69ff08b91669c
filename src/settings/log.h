#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qado::settings {

inline constexpr std::string_view LOG_FILE_NAME = "qado.log";
// A log larger than this is deleted before the next line is written.
inline constexpr std::uintmax_t LOG_MAX_BYTES = 262'144;

// The user's temporary folder (`base::temp_dir`).
std::filesystem::path temp_dir();
// `qado.log` in the temporary folder, computed anew on each call.
std::filesystem::path log_path();

// "HH:MM:SS.mmm message\n" in local time, milliseconds truncated.
std::string format_log_line(std::chrono::system_clock::time_point at, std::string_view message);

// Appends one time-stamped line to the log. Never fails its caller and takes no lock.
void log_line(std::string_view message);
// The same into `qado.log` inside `dir`.
void log_line_in(const std::filesystem::path& dir, std::string_view message);

}  // namespace qado::settings
