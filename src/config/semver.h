#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"

namespace qado::config {

// Longer version texts are refused: no release needs one, and the text reaches the settings file
// and the notices.
inline constexpr std::size_t MAX_VERSION_BYTES = 256;

// A semantic version 2.0.0: three numbers, then optionally a pre-release ("-beta.1") and a build
// part ("+build.7"). The build part takes no part in the order, so it is not kept.
struct Version {
  SemVer core;
  std::vector<std::string> pre_release;  // the dot-separated identifiers, empty for a release
};

// Nothing unless the text follows the grammar of semantic versions (no leading zeros in numbers,
// identifiers of ASCII letters, digits and hyphens) and is at most `MAX_VERSION_BYTES` long.
std::optional<Version> parse_version(std::string_view text);

// Precedence: the numbers in order; then a pre-release comes before its release; two pre-releases
// compare identifier by identifier (numbers numerically and before words, words by ASCII order, a
// shorter list first when all shared identifiers are equal).
std::strong_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace qado::config
