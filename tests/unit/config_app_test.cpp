/*
 * Checks the application context and the fixed configuration around it. build_app_context turns an
 * asset table and an image codec into an AppContext. Its window icon is the logo PNG decoded at
 * the codec's reported system size, and it also carries identity fields, the content security
 * policy, the permission table and the window list. FakeCodec stands in for the platform codec and
 * records each decode, so tests can see which PNG bytes reached it and whether it was called at
 * all. The remaining tests pin the WINDOWS and UPDATER constants and the two version parsers:
 * parse_semver for plain three-number cores, and parse_version with compare_precedence for full
 * semantic versions.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <string>

#include "config/app_config.h"
#include "config/semver.h"

namespace qado::config {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Answers every PNG with a solid image of the asked size; records what it was given.
class FakeCodec : public platform::ImageCodec {
 public:
  int icon_size = 32;
  bool fail = false;
  int shrink = 0;  // answer this many pixels smaller than asked
  // Mutable because decode_png_rgba is const; it keeps the bytes of the most recent call only.
  mutable Bytes last_png;
  mutable int decodes = 0;

  int system_icon_size() const override { return icon_size; }
  std::optional<platform::RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png, int width,
                                                     int height) const override {
    ++decodes;
    last_png.assign(png.begin(), png.end());
    if (fail) return std::nullopt;
    width -= shrink;
    height -= shrink;
    // The buffer holds width*height*4 bytes after the shrink: asked 32 with shrink 1 gives a 31x31
    // image of 3844 bytes.
    return platform::RgbaImage{Bytes(static_cast<std::size_t>(width * height) * 4, 0x7f), width,
                               height};
  }
};

Bytes compress(std::string_view text) {
  // The output starts at Brotli's worst-case size plus some slack. size is in-out: the capacity
  // goes in, the written length comes out, and the resize keeps only that.
  Bytes out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

class AppContextTest : public ::testing::Test {
 protected:
  // index_ and logo_ are declared before entries_, so member initialization order has them built
  // before entries_ is made from them.
  const Bytes index_ = compress("<!doctype html>");
  const Bytes logo_ = compress("\x89PNG not really");
  const std::array<AssetEntry, 2> entries_{
      {{"/index.html", index_}, {"/assets/logo-x1.png", logo_}}};
  AssetTable with_logo() const { return AssetTable(entries_); }
  // Only the first entry, /index.html, so this table has no logo key.
  AssetTable without_logo() const { return AssetTable(std::span(entries_).first(1)); }
};

TEST_F(AppContextTest, IconIsTheLogoAtTheSystemSize) {
  struct Case {
    int system;
    int expected;
  };
  // A system size of 0 or below gives a 32-pixel icon, while positive sizes are used as reported.
  for (const Case c : {Case{48, 48}, Case{32, 32}, Case{0, 32}, Case{-4, 32}}) {
    FakeCodec codec;
    codec.icon_size = c.system;
    const AppContext context = build_app_context(with_logo(), codec);
    ASSERT_TRUE(context.default_window_icon) << c.system;
    EXPECT_EQ(context.default_window_icon->width, c.expected);
    EXPECT_EQ(context.default_window_icon->height, c.expected);
    // The codec receives the stored logo after decompression, which is the same text compress was
    // given.
    EXPECT_EQ(std::string(codec.last_png.begin(), codec.last_png.end()), "\x89PNG not really");
  }
}

TEST_F(AppContextTest, WithoutAUsableLogoTheContextHasNoIcon) {
  FakeCodec failing;
  failing.fail = true;
  FakeCodec wrong_size;
  wrong_size.shrink = 1;
  FakeCodec fine;
  // Three ways to lose the icon: the decode fails, the decode answers 31x31 for an asked 32x32, or
  // the table has no logo entry. The rest of the context is still built each time.
  for (auto [table, codec] : {std::pair{with_logo(), &failing}, std::pair{with_logo(), &wrong_size},
                              std::pair{without_logo(), &fine}}) {
    const AppContext context = build_app_context(table, *codec);
    EXPECT_FALSE(context.default_window_icon);
    EXPECT_EQ(context.assets.size(), table.size());
    // Seven is the number of framework commands the permission tests expect to be granted.
    EXPECT_EQ(context.permissions.allowed.size(), 7u);
  }
  // With no logo key the codec is never asked to decode.
  EXPECT_EQ(fine.decodes, 0);
}

TEST_F(AppContextTest, CarriesIdentityPolicyAndTables) {
  FakeCodec codec;
  const AppContext context = build_app_context(with_logo(), codec);
  EXPECT_EQ(context.product_name, "Qado");
  EXPECT_EQ(context.version, "1.2.5");
  EXPECT_EQ(context.identifier, "com.velmor.qado");
  EXPECT_EQ(context.package.version, (SemVer{1, 2, 5}));
  EXPECT_EQ(context.content_security_policy, content_security_policy());
  EXPECT_EQ(context.content_security_policy.size(), 74u);
  EXPECT_TRUE(context.assets.get("/index.html"));
  // window looks labels up exactly, so only the two WINDOWS entries answer.
  ASSERT_TRUE(context.window("main"));
  ASSERT_TRUE(context.window("toast"));
  EXPECT_FALSE(context.window("other"));
}

TEST(Windows, SettingsWindowAndNoticeWindow) {
  ASSERT_EQ(WINDOWS.size(), 2u);
  const WindowConfig& main = WINDOWS[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Qado");
  EXPECT_EQ(main.size.width, 1040);
  EXPECT_EQ(main.size.height, 720);
  ASSERT_TRUE(main.min_size);
  EXPECT_EQ(main.min_size->width, 900);
  EXPECT_EQ(main.min_size->height, 600);
  EXPECT_TRUE(main.center && main.resizable && main.decorations && main.shadow && main.focus);
  EXPECT_FALSE(main.visible || main.transparent || main.always_on_top || main.skip_taskbar);
  EXPECT_EQ(main.theme, WindowTheme::Dark);
  ASSERT_TRUE(main.background_color);
  EXPECT_EQ(main.background_color->red, 11);
  EXPECT_EQ(main.background_color->blue, 12);
  EXPECT_EQ(main.background_color->alpha, 255);

  const WindowConfig& toast = WINDOWS[1];
  EXPECT_EQ(toast.label, "toast");
  EXPECT_EQ(toast.page, "toast.html");
  EXPECT_EQ(toast.size.width, 360);
  EXPECT_EQ(toast.size.height, 132);
  EXPECT_FALSE(toast.min_size);
  EXPECT_TRUE(toast.transparent && toast.always_on_top && toast.skip_taskbar && toast.focusable);
  EXPECT_FALSE(toast.visible || toast.focus || toast.decorations || toast.shadow ||
               toast.resizable || toast.center);
  EXPECT_FALSE(toast.theme);
  EXPECT_FALSE(toast.background_color);
  for (const WindowConfig& window : WINDOWS) {
    EXPECT_TRUE(window.create && window.drag_drop && window.link_previews) << window.label;
    EXPECT_FALSE(window.incognito || window.javascript_disabled || window.zoom_hotkeys)
        << window.label;
  }
}

TEST(Updater, KeyIsAMinisignPublicKeyFileAndNotTheTestKey) {
  EXPECT_EQ(UPDATER.endpoints[0], "https://updates.qado.app/latest.json");
  EXPECT_EQ(UPDATER.windows_install_mode, "passive");

  // Decoded base64 is never longer than its text, so a buffer of the key's length is enough;
  // length receives the decoded size.
  std::string file(UPDATER.pubkey.size(), '\0');
  std::size_t length = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(),
                              UPDATER.pubkey.data(), UPDATER.pubkey.size(), nullptr, &length,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  file.resize(length);
  const std::size_t newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key "));
  // Everything after the first newline is the key line itself.
  const std::string key_line = file.substr(newline + 1);
  EXPECT_EQ(key_line.size(), 57u);  // 56 base64 characters and the line end
  EXPECT_TRUE(key_line.starts_with("RW"));

  // The test key is read from the source tree. An empty read means the file was not found, and it
  // fails the test rather than letting the inequality below pass.
  std::ifstream test_key(std::string(QADO_SOURCE_DIR) + "/tests/data/minisign/test-update.pub");
  const std::string test_file{std::istreambuf_iterator<char>(test_key), {}};
  ASSERT_FALSE(test_file.empty());
  EXPECT_NE(test_file, file);
}

TEST(Version, ParsesOnlyThreeNumbers) {
  EXPECT_EQ(parse_semver("1.2.5"), (SemVer{1, 2, 5}));
  EXPECT_EQ(parse_semver("10.0.12"), (SemVer{10, 0, 12}));
  // Each of these is refused: missing or extra parts, empty parts, non-digits, a prefix or suffix,
  // and a first number of eleven digits.
  for (std::string_view bad : {"", "1.2", "1.2.", ".1.2", "1..2", "1.2.5.6", "1.2.x", "v1.2.5",
                               "1.2.5-beta", "99999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(Version, SemanticVersionsWithPreReleaseAndBuild) {
  const auto parsed = parse_version("1.3.0-beta.11+build.7");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->core, (SemVer{1, 3, 0}));
  EXPECT_EQ(parsed->pre_release, (std::vector<std::string>{"beta", "11"}));
  EXPECT_TRUE(parse_version("1.2.6+build.007"));  // a build part may have leading zeros
  EXPECT_TRUE(parse_version("1.0.0-x-y.0"));
  // Unlike build parts, numeric parts of the core and of the pre-release may not have leading
  // zeros. Empty parts, an underscore, a second plus and a trailing space are refused too.
  for (std::string_view bad :
       {"", "1.2", "v1.2.5", "01.2.5", "1.02.5", "1.2.5-", "1.2.5+", "1.2.5-beta..1", "1.2.5-01",
        "1.2.5-be_ta", "1.2.5+build+7", "1.2.5 ", "99999999999.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
  // The prefix 1.2.5- is 6 bytes, so the first string is exactly MAX_VERSION_BYTES long and
  // accepted, while the second is one byte over and refused.
  EXPECT_TRUE(parse_version("1.2.5-" + std::string(MAX_VERSION_BYTES - 6, 'a')));
  EXPECT_FALSE(parse_version("1.2.5-" + std::string(MAX_VERSION_BYTES - 5, 'a')));
}

TEST(Version, PrecedenceOfSemanticVersions) {
  // Each lower than the next, as semantic versioning orders them.
  const std::vector<std::string_view> ascending = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.1-0",
      "1.0.1",       "1.2.0",         "1.10.0",
      "2.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto a = parse_version(ascending[i]);
      const auto b = parse_version(ascending[j]);
      ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
      // Every ordered pair is checked, the diagonal included. Index order must therefore match
      // precedence in both directions, and each version must compare equal to itself.
      EXPECT_TRUE(compare_precedence(*a, *b) == (i <=> j)) << ascending[i] << " " << ascending[j];
    }
  }
  // The build part takes no part; numbers of any length compare numerically.
  EXPECT_TRUE(compare_precedence(*parse_version("1.2.6+build.7"), *parse_version("1.2.6")) == 0);
  EXPECT_TRUE(compare_precedence(*parse_version("1.0.0-9"), *parse_version("1.0.0-10")) < 0);
  // Both numbers exceed the 64-bit unsigned range, yet the twenty-digit one still ranks below the
  // twenty-one-digit one.
  EXPECT_TRUE(compare_precedence(*parse_version("1.0.0-99999999999999999999"),
                                 *parse_version("1.0.0-100000000000000000000")) < 0);
}

}  // namespace
}  // namespace qado::config
