#include "shell/report.h"

#include <deque>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/utf8.h"
#include "config/app_config.h"
#include "settings/log.h"

namespace qado::shell {
namespace {

constexpr std::size_t TAIL_MAX_LINES = 20;
constexpr std::size_t TAIL_MAX_BYTES = 900;
// A single line is kept even when longer than TAIL_MAX_BYTES, but no longer than this: the link
// goes to the mail program as one process argument, which the system caps at 128 KiB.
constexpr std::size_t LONE_LINE_MAX_BYTES = 4096;

constexpr std::string_view PROMPT_ENGLISH = "What went wrong? (write here)";
constexpr std::string_view PROMPT_ARABIC = "وش صار؟ (اكتب هنا)";

#if defined(__x86_64__)
constexpr std::string_view ARCHITECTURE = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view ARCHITECTURE = "aarch64";
#else
#error "unknown processor architecture"
#endif

#if defined(_WIN32)
constexpr std::string_view SYSTEM_NAME = "Windows";
#else
constexpr std::string_view SYSTEM_NAME = "Linux";
#endif

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto decoded = base::utf8::decode(text, i);
    if (decoded.cp == base::utf8::kInvalid) return false;
    i += decoded.len;
  }
  return true;
}

// The whole log as text; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_log(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !valid_utf8(text)) return std::nullopt;
  return text;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cut_at_char(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string percent_encode_byte(unsigned char byte) {
  bool unreserved = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                    (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '.' || byte == '_' ||
                    byte == '~';
  if (unreserved) return std::string(1, static_cast<char>(byte));
  if (byte == '\n') return "%0D%0A";
  constexpr char HEX[] = "0123456789ABCDEF";
  return {'%', HEX[byte >> 4], HEX[byte & 0x0F]};
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) out += percent_encode_byte(static_cast<unsigned char>(c));
  return out;
}

std::string log_tail(std::string_view log_text) {
  std::deque<std::string_view> lines;
  std::size_t start = 0;
  while (start < log_text.size()) {
    std::size_t end = log_text.find('\n', start);
    std::size_t next = end == std::string_view::npos ? log_text.size() : end + 1;
    std::string_view line =
        log_text.substr(start, (end == std::string_view::npos ? next : end) - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (lines.size() > TAIL_MAX_LINES) lines.pop_front();
    start = next;
  }
  // Joined length: the lines plus one separator between each two.
  std::size_t joined = lines.empty() ? 0 : lines.size() - 1;
  for (auto line : lines) joined += line.size();
  while (lines.size() > 1 && joined > TAIL_MAX_BYTES) {
    joined -= lines.front().size() + 1;
    lines.pop_front();
  }
  if (lines.size() == 1) return std::string(cut_at_char(lines.front(), LONE_LINE_MAX_BYTES));
  std::string tail;
  tail.reserve(joined);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

std::string problem_report_link(std::string_view lang, std::string_view log_text) {
  std::string body(lang == "en" ? PROMPT_ENGLISH : PROMPT_ARABIC);
  body += "\n\n\n---\nQado ";
  body += config::VERSION;
  body += " \u00B7 ";
  body += SYSTEM_NAME;
  body += ' ';
  body += ARCHITECTURE;
  body += "\n\n";
  body += log_tail(log_text);
  std::string subject = "Qado " + std::string(config::VERSION) + ": problem report";
  std::string link = "mailto:" + std::string(config::CONTACT_ADDRESS);
  link += "?subject=" + percent_encode(subject);
  link += "&body=" + percent_encode(body);
  return link;
}

platform::Status report_problem(app::App& app, platform::LaunchDone done) {
  std::string lang = settings::current_settings(app.store).lang;
  std::string log = read_log(settings::log_path()).value_or(std::string());
  return app.platform.launcher().open_mail_link(problem_report_link(lang, log), std::move(done));
}

}  // namespace qado::shell
