// The error texts of the shortcut grammar, which the settings page shows as they stand. Which texts
// are accepted at all is checked against every implementation by the shortcut contract.
#include <gtest/gtest.h>

#include "platform/shortcut_text.h"

namespace qado::platform {
namespace {

TEST(ShortcutText, EachMistakeHasItsOwnError) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "empty shortcut"},
      {" \t", "empty shortcut"},
      {"Ctrl+Alt", "no key in shortcut \"Ctrl+Alt\""},
      {"Ctrl+Foo", "unknown key \"Foo\""},
      {"Ctrl+F25", "unknown key \"F25\""},
      {"Ctrl+F05", "unknown key \"F05\""},
      {"Hyper+K", "unknown modifier \"Hyper\""},
      {"Ctrl+K+L", "more than one key in shortcut \"Ctrl+K+L\""},
      {"K+Ctrl", "modifier \"Ctrl\" after the key in shortcut \"K+Ctrl\""},
      {"Ctrl+ctrl+K", "repeated modifier \"ctrl\""},
      {"Ctrl++K", "empty part in shortcut \"Ctrl++K\""},
      {"Ctrl+", "empty part in shortcut \"Ctrl+\""},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_shortcut_text(c.text);
    EXPECT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace qado::platform
