// The clipboard as other applications see it: text and images both ways, the change counter, the
// history mark and clearing.
#include "contract/harness.h"

namespace qado::contract {
namespace {

platform::RgbaImage sample_image() {
  // 2 x 2, every pixel different, one of them translucent.
  return platform::RgbaImage{
      {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 128}, 2, 2};
}

bool same_pixels(const platform::RgbaImage& a, const platform::RgbaImage& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

TEST_P(ClipboardContract, TextGoesBothWaysWithAnotherApplication) {
  const std::string ours = "مرحبا hello 😀 «x»";
  ASSERT_TRUE(h().clipboard().write_text(ours, false));
  EXPECT_EQ(h().other_app_clipboard_text(), ours);

  const std::string theirs = "من تطبيق آخر\nsecond line";
  h().other_app_set_clipboard_text(theirs);
  EXPECT_TRUE(eventually(h(), [&] { return h().clipboard().read_text() == theirs; }));
  EXPECT_FALSE(h().clipboard().read_image().has_value());
}

TEST_P(ClipboardContract, SequenceNumberMovesOnOurWritesAndOnAnotherApplications) {
  auto& clip = h().clipboard();
  const auto start = clip.sequence_number();
  ASSERT_TRUE(clip.write_text("one", false));
  const auto after_ours = clip.sequence_number();
  EXPECT_NE(after_ours, start);

  h().other_app_set_clipboard_text("two");
  EXPECT_TRUE(eventually(h(), [&] { return clip.sequence_number() != after_ours; }));
  const auto after_theirs = clip.sequence_number();

  ASSERT_TRUE(clip.write_text("two", false));  // the same text again is still a change
  EXPECT_NE(clip.sequence_number(), after_theirs);
}

TEST_P(ClipboardContract, ImagesGoBothWays) {
  ASSERT_TRUE(h().clipboard().write_image(sample_image()));
  const auto seen = h().other_app_clipboard_image();
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(same_pixels(*seen, sample_image()));

  platform::RgbaImage theirs = sample_image();
  theirs.rgba[0] = 7;
  h().other_app_set_clipboard_image(theirs);
  std::optional<platform::RgbaImage> read;
  EXPECT_TRUE(eventually(h(), [&] {
    read = h().clipboard().read_image();
    return read && same_pixels(*read, theirs);
  }));
  EXPECT_FALSE(h().clipboard().read_text().has_value());
}

TEST_P(ClipboardContract, HistoryMarkIsVisibleOnlyWhenAskedFor) {
  ASSERT_TRUE(h().clipboard().write_text("fixed text", true));
  EXPECT_EQ(h().other_app_clipboard_text(), "fixed text");
  EXPECT_TRUE(h().other_app_sees_history_exclusion());

  ASSERT_TRUE(h().clipboard().write_text("the user's text", false));
  EXPECT_FALSE(h().other_app_sees_history_exclusion());
}

TEST_P(ClipboardContract, ClearLeavesNoText) {
  ASSERT_TRUE(h().clipboard().write_text("to be cleared", true));
  const auto before = h().clipboard().sequence_number();
  ASSERT_TRUE(h().clipboard().clear());
  EXPECT_NE(h().clipboard().sequence_number(), before);
  EXPECT_FALSE(h().clipboard().read_text().has_value());
  EXPECT_FALSE(h().other_app_clipboard_text().has_value());
}

}  // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClipboardContract);

}  // namespace qado::contract
