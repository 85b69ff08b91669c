// The clipboard as other applications see it: text and images both ways, the change counter, the
// history mark, clearing, whole snapshots put back, and another application's selection.
#include "contract/harness.h"

#include <functional>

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

// Reads that must succeed; a failed one fails the test.
std::optional<std::string> text_of(platform::Clipboard& clipboard) {
  auto r = clipboard.read_text();
  EXPECT_TRUE(r.ok()) << r.error();
  return r.value_or(std::nullopt);
}
std::optional<platform::RgbaImage> image_of(platform::Clipboard& clipboard) {
  auto r = clipboard.read_image();
  EXPECT_TRUE(r.ok()) << r.error();
  return r.value_or(std::nullopt);
}

TEST_P(ClipboardContract, TextGoesBothWaysWithAnotherApplication) {
  const std::string ours = "مرحبا hello 😀 «x»";
  ASSERT_TRUE(h().clipboard().write_text(ours, false));
  EXPECT_EQ(h().other_app_clipboard_text(), ours);

  const std::string theirs = "من تطبيق آخر\nsecond line";
  h().other_app_set_clipboard_text(theirs);
  EXPECT_TRUE(eventually(h(), [&] { return text_of(h().clipboard()) == theirs; }));
  EXPECT_FALSE(image_of(h().clipboard()).has_value());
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
    read = image_of(h().clipboard());
    return read && same_pixels(*read, theirs);
  }));
  EXPECT_FALSE(text_of(h().clipboard()).has_value());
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
  EXPECT_FALSE(text_of(h().clipboard()).has_value());
  EXPECT_FALSE(h().other_app_clipboard_text().has_value());
}

struct UserContent {
  const char* name;
  std::function<void(Harness&)> set;
  std::function<bool(Harness&)> is_back;
};

const std::string FILE_LIST = "file:///home/user/a%20b.txt\r\nfile:///home/user/c.png\r\n";

const UserContent USER_CONTENTS[] = {
    {"Text", [](Harness& h) { h.other_app_set_clipboard_text("نص المستخدم"); },
     [](Harness& h) { return h.other_app_clipboard_text() == "نص المستخدم"; }},
    {"Image", [](Harness& h) { h.other_app_set_clipboard_image(sample_image()); },
     [](Harness& h) {
       auto seen = h.other_app_clipboard_image();
       return seen && same_pixels(*seen, sample_image());
     }},
    {"FileList", [](Harness& h) { h.other_app_set_clipboard_form("text/uri-list", FILE_LIST); },
     [](Harness& h) { return h.other_app_clipboard_form("text/uri-list") == FILE_LIST; }},
};

TEST_P(ClipboardContract, SnapshotComesBackWholeAndUnmarked) {
  for (const auto& content : USER_CONTENTS) {
    SCOPED_TRACE(content.name);
    const auto before = h().clipboard().sequence_number();
    content.set(h());
    ASSERT_TRUE(eventually(h(), [&] { return h().clipboard().sequence_number() != before; }));
    auto snapshot = h().clipboard().snapshot();
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    ASSERT_TRUE(h().clipboard().write_text("the fixed text", true));
    ASSERT_TRUE(h().clipboard().restore(*snapshot));
    EXPECT_TRUE(content.is_back(h()));
    EXPECT_FALSE(h().other_app_sees_history_exclusion());
  }
}

TEST_P(ClipboardContract, SnapshotOfOurMarkedTextComesBackUnmarked) {
  ASSERT_TRUE(h().clipboard().write_text("an earlier fix", true));
  auto snapshot = h().clipboard().snapshot();
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_TRUE(h().clipboard().write_text("the fixed text", true));
  ASSERT_TRUE(h().clipboard().restore(*snapshot));
  EXPECT_EQ(h().other_app_clipboard_text(), "an earlier fix");
  EXPECT_FALSE(h().other_app_sees_history_exclusion());
}

TEST_P(ClipboardContract, SnapshotOfAnEmptyClipboardEmptiesItAgain) {
  ASSERT_TRUE(h().clipboard().clear());
  auto snapshot = h().clipboard().snapshot();
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_TRUE(h().clipboard().write_text("the fixed text", true));
  ASSERT_TRUE(h().clipboard().restore(*snapshot));
  EXPECT_FALSE(h().other_app_clipboard_text().has_value());
}

TEST_P(ClipboardContract, AnotherApplicationsSelectionIsReadWithItsOwner) {
  h().other_app_select("ls -l شسي");
  std::optional<platform::SelectionText> selection;
  EXPECT_TRUE(eventually(h(), [&] {
    auto r = h().clipboard().read_primary();
    if (r.ok()) selection = *r;
    return selection.has_value();
  }));
  ASSERT_TRUE(selection.has_value());
  EXPECT_EQ(selection->text, "ls -l شسي");
  EXPECT_NE(selection->owner, platform::NO_WINDOW);
}

}  // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClipboardContract);

}  // namespace qado::contract
