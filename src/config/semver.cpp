/*
 * Parses semantic version text into a Version and ranks two versions. parse_version checks and
 * drops the build part after '+', collects the pre-release after '-', and checks the three numbers
 * before handing the core to parse_semver. compare_precedence orders by those numbers, then by the
 * pre-release identifiers.
 */
#include "config/semver.h"

#include <algorithm>

namespace qado::config {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_number(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// A number without leading zeros ("0" itself is one).
bool is_plain_number(std::string_view s) {
  return is_number(s) && (s.size() == 1 || s.front() != '0');
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    // Each separator yields a part, so empty pieces are kept: "1..2" gives three parts with an
    // empty middle one, which the callers refuse.
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Identifiers of a pre-release or build part: none empty, only the allowed characters.
bool valid_identifiers(const std::vector<std::string_view>& identifiers) {
  return std::all_of(identifiers.begin(), identifiers.end(), [](std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), is_identifier_char);
  });
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_number = is_number(a);
  const bool b_number = is_number(b);
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  // Numbers have no leading zeros, so the longer one is the larger; any length is compared.
  if (a_number && a.size() != b.size()) return a.size() <=> b.size();
  // Equal-length numbers compare by bytes, which for digits is numeric order, e.g. "19" before
  // "21".
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.size() > MAX_VERSION_BYTES) return std::nullopt;
  // The build part is cut off before the '-' search, so a '-' in build text such as "1.0.0+a-b" is
  // never read as a pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!valid_identifiers(split(text.substr(plus + 1), '.'))) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version version;
  const std::size_t minus = text.find('-');
  if (minus != std::string_view::npos) {
    const auto identifiers = split(text.substr(minus + 1), '.');
    if (!valid_identifiers(identifiers)) return std::nullopt;
    for (std::string_view id : identifiers) {
      // A numeric identifier with a leading zero such as "01" is refused, while "0a" passes as a
      // word.
      if (is_number(id) && !is_plain_number(id)) return std::nullopt;
      version.pre_release.emplace_back(id);
    }
    text = text.substr(0, minus);
  }
  const auto numbers = split(text, '.');
  // Checked here because parse_semver itself accepts leading zeros, e.g. "01.2.3".
  if (numbers.size() != 3 || !std::all_of(numbers.begin(), numbers.end(), is_plain_number))
    return std::nullopt;
  auto core = parse_semver(text);
  if (!core) return std::nullopt;
  version.core = *core;
  return version;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = a.core.major <=> b.core.major; c != 0) return c;
  if (auto c = a.core.minor <=> b.core.minor; c != 0) return c;
  if (auto c = a.core.patch <=> b.core.patch; c != 0) return c;
  // A release ranks above every pre-release of its numbers.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // With all shared identifiers equal, the longer list ranks higher, e.g. 1.0.0-alpha before
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace qado::config
