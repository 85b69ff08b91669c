// Payloads of the events the shell sends, and the recent-fixes list they carry.
#include <gtest/gtest.h>

#include "app/events.h"
#include "fixer/recent.h"
#include "settings/settings_file.h"
#include "shell_test_support.h"

namespace qado::shell {
namespace {

TEST(RecentFixesJson, CompactWithJsonEscapes) {
  EXPECT_EQ(fixer::write_recent_fixes_json({}), "[]");
  EXPECT_EQ(fixer::write_recent_fixes_json({{"hgs", "الس", 1700000000, "ar"}}),
            R"([{"before":"hgs","after":"الس","at":1700000000,"kind":"ar"}])");
  EXPECT_EQ(fixer::write_recent_fixes_json({{"a\"\\\b\t\n\f\r\x01\x1f", "1", -5, "num"}}),
            R"([{"before":"a\"\\\b\t\n\f\r\u0001\u001f","after":"1","at":-5,"kind":"num"}])");
}

// Pushing fixes 0 to 11 to the front keeps only the ten newest, so 11 is first and 2 is last, with
// 0 and 1 dropped. after_at counts from the newest, so index 9 is "2" and index 10 is past the
// end.
TEST(RecentList, NewestFirstAtMostTen) {
  fixer::RecentList list;
  for (int i = 0; i < 12; ++i) list.push_front({"", std::to_string(i), i, "en"});
  const auto fixes = list.snapshot();
  ASSERT_EQ(fixes.size(), 10u);
  EXPECT_EQ(fixes.front().after, "11");
  EXPECT_EQ(fixes.back().after, "2");
  EXPECT_EQ(list.after_at(9), "2");
  EXPECT_EQ(list.after_at(10), std::nullopt);
}

class EventsTest : public testing::ShellTest {};

// Events are recorded in call order. The settings payload is the serialized stored settings after
// total is set to 7, fullscreen is a bare JSON boolean, and recent-changed carries RECENT_LIST
// written by the same writer tested above.
TEST_F(EventsTest, PayloadsOfTheShellsEvents) {
  app.RECENT_LIST.push_front({"hgs", "الس", 1700000000, "ar"});
  change([](auto& s) { s.total = 7; });
  EXPECT_TRUE(emit_settings_changed(app, stored()).ok());
  EXPECT_TRUE(emit_fullscreen_changed(app, true).ok());
  EXPECT_TRUE(fixer::emit_recent_changed(app).ok());
  const auto emitted = fake.emitted();
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0].event, "settings-changed");
  EXPECT_EQ(emitted[0].payload_json, settings::serialize_settings(stored()));
  EXPECT_EQ(emitted[1].event, "fullscreen-changed");
  EXPECT_EQ(emitted[1].payload_json, "true");
  EXPECT_EQ(emitted[2].event, "recent-changed");
  EXPECT_EQ(emitted[2].payload_json,
            R"([{"before":"hgs","after":"الس","at":1700000000,"kind":"ar"}])");
}

}  // namespace
}  // namespace qado::shell
