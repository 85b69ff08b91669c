#include "settings/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/unique_fd.h"
#include "base/user_folders.h"
#include "base/utf8.h"

namespace qado::settings {
using base::UniqueFd;
namespace {

// The temporary folder may be shared with other users: never follow a link planted at the log's
// name, never block on a FIFO, and write only to a regular file of our own.
constexpr int LOG_OPEN_FLAGS =
    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool is_own_regular_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// A second name would let the lines reach another file, and a file that others may write is not
// the program's log, whoever owns it.
bool is_own_log_file(const struct stat& st) {
  return is_own_regular_file(st) && st.st_nlink == 1 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::filesystem::path temp_dir() {
  return base::temp_dir();
}

std::filesystem::path log_path() {
  return temp_dir() / LOG_FILE_NAME;
}

std::string clip_for_log(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  // Never end inside a character: step back over continuation bytes to the start of the one cut.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += "\xE2\x80\xA6 (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string escape_for_log(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = base::utf8::decode(text, i);
    const auto byte = static_cast<unsigned char>(text[i]);
    if (cp == base::utf8::kInvalid || cp < 0x20 || cp == 0x7F) {
      if (cp == '\n') {
        out += "\\n";
      } else if (cp == '\r') {
        out += "\\r";
      } else if (cp == '\t') {
        out += "\\t";
      } else {
        out += "\\x";
        out += HEX[byte >> 4];
        out += HEX[byte & 0xF];
      }
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(cp >> shift) & 0xF];
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string format_log_line(std::chrono::system_clock::time_point at, std::string_view message) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(at - seconds).count();  // truncated
  const std::time_t whole = std::chrono::system_clock::to_time_t(seconds);
  std::tm local{};
  ::localtime_r(&whole, &local);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis));
  std::string line(stamp);
  // A line break from outside would start a line of its own: a forged one for whoever reads the
  // log, or the tail the problem report sends.
  line += escape_for_log(message);
  line += '\n';
  return line;
}

void log_line(std::string_view message) {
  try {
    log_line_in(temp_dir(), message);
  } catch (...) {
    // The log never fails its caller; the line is lost.
  }
}

void log_line_in(const std::filesystem::path& dir, std::string_view message) {
  try {
    const std::filesystem::path path = dir / LOG_FILE_NAME;
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && is_own_regular_file(existing) &&
        static_cast<std::uintmax_t>(existing.st_size) > LOG_MAX_BYTES) {
      ::unlink(path.c_str());
    }
    UniqueFd fd(::open(path.c_str(), LOG_OPEN_FLAGS, 0600));
    if (!fd) return;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !is_own_log_file(opened)) return;
    const std::string line = format_log_line(std::chrono::system_clock::now(),
                                             clip_for_log(message, LOG_MESSAGE_MAX_BYTES));
    // One write on an append descriptor, so lines from different threads never interleave.
    if (::write(fd.get(), line.data(), line.size()) < 0) return;
  } catch (...) {
    // The log never fails its caller; the line is lost.
  }
}

}  // namespace qado::settings
