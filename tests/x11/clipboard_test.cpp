// The clipboard against xclip as the other application: text both ways, the history marking,
// images in both forms (large ones through INCR), emptying, and the change counter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/image_formats.h"
#include "platform/x11/x11_factories.h"
#include "xvfb_display.h"

namespace {

[[maybe_unused]] const auto* const test_display =
    qado::testing::use_display({.window_manager = false});

using namespace std::chrono_literals;
using qado::platform::Clipboard;
using qado::platform::RgbaImage;
using qado::testing::wait_until;
using qado::testing::XvfbSession;
namespace x11 = qado::platform::x11;

RgbaImage pattern(int width, int height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  std::uint32_t seed = 12345;
  for (int i = 0; i < width * height; ++i) {
    seed = seed * 1103515245 + 12345;  // noise, so PNG cannot shrink it much
    image.rgba.push_back(static_cast<std::uint8_t>(seed >> 24));
    image.rgba.push_back(static_cast<std::uint8_t>(seed >> 16));
    image.rgba.push_back(static_cast<std::uint8_t>(i % 251));
    image.rgba.push_back(static_cast<std::uint8_t>(i % 2 ? 255 : 128));
  }
  return image;
}

bool same_pixels(const RgbaImage& a, const RgbaImage& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

class ClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = &qado::testing::display();
    std::string error;
    clipboard_ = x11::make_clipboard(&error);
    ASSERT_NE(clipboard_, nullptr) << error;
  }
  static void TearDownTestSuite() { clipboard_.reset(); }

  // xclip stays behind to serve the content; its output goes nowhere so that run() returns.
  void xclip_set(const std::string& file, const std::string& target) {
    ASSERT_EQ(
        session_
            ->run({"sh", "-c",
                   "xclip -selection clipboard -t " + target + " -i " + file + " >/dev/null 2>&1"})
            .exit_code,
        0);
  }
  std::string xclip_get(const std::string& target) {
    auto r = session_->run({"xclip", "-selection", "clipboard", "-o", "-t", target}, 10s);
    return r.exit_code == 0 ? r.out : "<failed>";
  }
  std::string temp_file(const std::string& name, const std::string& content) {
    std::string path = testing::TempDir() + "/" + name + "-" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static inline XvfbSession* session_ = nullptr;
  static inline std::unique_ptr<Clipboard> clipboard_;
};

TEST_F(ClipboardTest, TextSetByAnotherApplicationIsReadAndEveryChangeCounts) {
  auto before = clipboard_->sequence_number();
  xclip_set(temp_file("text", "hello \u0645\u0631\u062D\u0628\u0627"), "UTF8_STRING");
  EXPECT_TRUE(wait_until([&] { return clipboard_->sequence_number() > before; }));
  EXPECT_EQ(clipboard_->read_text(), "hello \u0645\u0631\u062D\u0628\u0627");
  auto after_first = clipboard_->sequence_number();
  xclip_set(temp_file("text2", "second"), "UTF8_STRING");
  EXPECT_TRUE(wait_until([&] { return clipboard_->sequence_number() > after_first; }));
  EXPECT_EQ(clipboard_->read_text(), "second");
}

TEST_F(ClipboardTest, OwnTextIsServedWithTheHistoryMarkingWhenAsked) {
  auto before = clipboard_->sequence_number();
  ASSERT_TRUE(clipboard_->write_text("\u0644\u0627 secret text", true));
  EXPECT_GT(clipboard_->sequence_number(), before);
  EXPECT_EQ(xclip_get("UTF8_STRING"), "\u0644\u0627 secret text");
  std::string targets = xclip_get("TARGETS");
  EXPECT_NE(targets.find("x-kde-passwordManagerHint"), std::string::npos) << targets;
  EXPECT_EQ(xclip_get("x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(clipboard_->read_text(), "\u0644\u0627 secret text");

  ASSERT_TRUE(clipboard_->write_text("plain", false));
  EXPECT_EQ(xclip_get("TARGETS").find("x-kde-passwordManagerHint"), std::string::npos);
  EXPECT_EQ(xclip_get("STRING"), "plain");
}

TEST_F(ClipboardTest, ClearedClipboardHoldsNoText) {
  ASSERT_TRUE(clipboard_->write_text("something", false));
  auto before = clipboard_->sequence_number();
  ASSERT_TRUE(clipboard_->clear());
  EXPECT_GT(clipboard_->sequence_number(), before);
  EXPECT_EQ(clipboard_->read_text(), std::nullopt);
  EXPECT_EQ(clipboard_->read_image(), std::nullopt);
}

TEST_F(ClipboardTest, ImagesRoundTripAsPngAndBmpSmallAndLarge) {
  for (auto [w, h] : {std::pair{7, 5}, std::pair{800, 700}}) {  // the large one needs INCR
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    RgbaImage image = pattern(w, h);
    ASSERT_TRUE(clipboard_->write_image(image));
    auto png = xclip_get("image/png");
    auto from_png =
        x11::decode_png({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
    ASSERT_TRUE(from_png.has_value());
    EXPECT_TRUE(same_pixels(*from_png, image));
    auto bmp = xclip_get("image/bmp");
    auto from_bmp =
        x11::decode_bmp({reinterpret_cast<const std::uint8_t*>(bmp.data()), bmp.size()});
    ASSERT_TRUE(from_bmp.has_value());
    EXPECT_TRUE(same_pixels(*from_bmp, image));

    // Back from another owner: a PNG file given to xclip (above 2 MB xclip itself uses INCR).
    auto encoded = x11::encode_png(image);
    ASSERT_TRUE(encoded.has_value());
    auto before = clipboard_->sequence_number();
    xclip_set(temp_file("image", std::string(encoded->begin(), encoded->end())), "image/png");
    ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > before; }));
    auto read = clipboard_->read_image();
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(same_pixels(*read, image));
    EXPECT_EQ(clipboard_->read_text(), std::nullopt);
  }
}

TEST_F(ClipboardTest, BmpFromAnotherApplicationIsReadWhenNoPngIsOffered) {
  RgbaImage image = pattern(4, 3);
  auto bmp = x11::encode_bmp(image);
  ASSERT_TRUE(bmp.has_value());
  auto before = clipboard_->sequence_number();
  xclip_set(temp_file("bmp", std::string(bmp->begin(), bmp->end())), "image/bmp");
  ASSERT_TRUE(wait_until([&] { return clipboard_->sequence_number() > before; }));
  auto read = clipboard_->read_image();
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(same_pixels(*read, image));
}

TEST(ClipboardImageForms, MalformedImagesAreRefused) {
  std::vector<std::uint8_t> junk = {'B', 'M', 1, 2, 3};
  EXPECT_EQ(x11::decode_bmp(junk), std::nullopt);
  auto bmp = *x11::encode_bmp(pattern(3, 3));
  bmp.resize(bmp.size() - 5);  // truncated pixel rows
  EXPECT_EQ(x11::decode_bmp(bmp), std::nullopt);
  auto png = *x11::encode_png(pattern(3, 3));
  png.resize(png.size() / 2);
  EXPECT_EQ(x11::decode_png(png), std::nullopt);
  EXPECT_EQ(x11::encode_png(RgbaImage{{1, 2, 3}, 2, 2}), std::nullopt);
}

}  // namespace
