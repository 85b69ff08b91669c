/*
 * Tests the embedded page assets. An AssetTable maps request keys to Brotli-compressed streams,
 * and get decompresses them on demand. answer_request picks which key serves a path, with
 * fallbacks, and attaches the policy only to HTML answers. content_security_header merges script
 * hashes into the policy. The embedded table is checked against the staged page directory file by
 * file, while SmallTable builds hand-made tables to pin the fallback order and the refusal of
 * damaged streams.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config/assets.h"

namespace qado::config {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads in binary mode so the bytes compare exactly with decompressed assets on every platform.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

Bytes compress(std::string_view text) {
  Bytes out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  // Unlike a bare call, a failed compression here fails the current test.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A small table of our own whose backing buffers live as long as the fixture.
class SmallTable : public ::testing::Test {
 protected:
  void add(std::string key, std::string_view text) { add_stream(std::move(key), compress(text)); }
  void add_stream(std::string key, Bytes stream) {
    // Each key and stream sits behind its own unique_ptr, so the storage an entry was built from
    // stays where it is when the vectors grow.
    keys_.push_back(std::make_unique<std::string>(std::move(key)));
    streams_.push_back(std::make_unique<Bytes>(std::move(stream)));
    entries_.push_back({*keys_.back(), *streams_.back()});
  }
  AssetTable table() const { return AssetTable(entries_); }

 private:
  std::vector<std::unique_ptr<std::string>> keys_;
  std::vector<std::unique_ptr<Bytes>> streams_;
  std::vector<AssetEntry> entries_;
};

TEST(EmbeddedAssets, EveryStagedFileComesBackByteForByte) {
  const fs::path staged = QADO_STAGED_PAGES_DIR;
  const AssetTable table = embedded_assets();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(staged)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys are the path under the staged directory, with forward slashes and a leading slash:
    // assets/app.js becomes /assets/app.js.
    const std::string key = "/" + fs::relative(entry.path(), staged).generic_string();
    std::optional<Bytes> bytes = table.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_file(entry.path())) << key;
  }
  // Equal counts mean the table holds no key without a staged file behind it.
  EXPECT_EQ(table.size(), files);
  EXPECT_TRUE(table.get("/index.html"));
  EXPECT_TRUE(table.get("/toast.html"));
}

TEST(EmbeddedAssets, PolicyIsTheTextOfThePolicyFile) {
  const Bytes file =
      read_file(fs::path(QADO_SOURCE_DIR) / "src/config/content_security_policy.txt");
  EXPECT_EQ(content_security_policy(), text_of(file));
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
}

TEST(EmbeddedAssets, RequestsAreAnsweredWithFallbacksAndThePolicyOnPagesOnly) {
  const AssetTable table = embedded_assets();
  const std::string_view policy = content_security_policy();
  const Bytes index = *table.get("/index.html");

  struct Case {
    std::string_view path;
    std::string_view served;
  };
  // Empty and root paths, extensionless page names, unknown assets and paths climbing out with ..
  // all end at an HTML page, and every one of them carries the policy.
  for (const Case& c :
       {Case{"/", "/index.html"}, Case{"", "/index.html"}, Case{"/index.html", "/index.html"},
        Case{"/toast", "/toast.html"}, Case{"/toast.html", "/toast.html"},
        Case{"/assets/mian.js", "/index.html"}, Case{"/../../etc/passwd", "/index.html"}}) {
    std::optional<AssetResponse> answer = answer_request(table, policy, c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->key, c.served) << c.path;
    EXPECT_EQ(answer->content_type, "text/html") << c.path;
    ASSERT_TRUE(answer->content_security_policy) << c.path;
    EXPECT_EQ(*answer->content_security_policy, policy) << c.path;
  }
  // An unknown path is answered with the settings page's own bytes.
  EXPECT_EQ(answer_request(table, policy, "/nope")->bytes, index);

  // Every non-HTML key is served as itself, byte for byte, with no policy and a non-HTML type.
  for (std::string_view key : table.keys()) {
    if (key.ends_with(".html")) continue;
    std::optional<AssetResponse> answer = answer_request(table, policy, key);
    ASSERT_TRUE(answer) << key;
    EXPECT_EQ(answer->key, key);
    EXPECT_FALSE(answer->content_security_policy) << key;
    EXPECT_NE(answer->content_type, "text/html") << key;
    EXPECT_EQ(answer->bytes, *table.get(key)) << key;
  }
}

TEST_F(SmallTable, FallbacksAreTriedInOrder) {
  add("/index.html", "settings");
  add("/guide", "plain guide");
  add("/guide.html", "guide page");
  add("/help.html", "help page");
  add("/docs/index.html", "docs index");
  add("/assets/app.js", "js");
  const AssetTable t = table();

  struct Case {
    std::string_view path;
    std::string_view served;
  };
  // An exact key wins over its .html form, a bare name finds name.html and a folder finds its
  // index.html. Matching is case-sensitive, so /Help falls back to /index.html.
  for (const Case& c :
       {Case{"/guide", "/guide"}, Case{"/help", "/help.html"}, Case{"/docs", "/docs/index.html"},
        Case{"/Help", "/index.html"}, Case{"/assets/app.js", "/assets/app.js"}}) {
    std::optional<AssetResponse> answer = answer_request(t, "default-src 'self'", c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->key, c.served) << c.path;
    // The policy rides along only when the served key is an HTML page.
    EXPECT_EQ(answer->content_security_policy.has_value(), c.served.ends_with(".html")) << c.path;
  }
}

TEST_F(SmallTable, DamagedStreamsAreNotServed) {
  add("/index.html", "settings");
  Bytes stream = compress("a page whose stream is cut short, long enough to need some bytes");
  // Halving the stream cuts it off in the middle of its data.
  stream.resize(stream.size() / 2);
  add_stream("/cut.html", stream);
  Bytes trailing = compress("whole");
  // One extra byte after a complete stream also makes it unusable.
  trailing.push_back(0);
  add_stream("/trailing.html", trailing);
  add_stream("/garbage.js", {0xff, 0xff, 0xff, 0xff});
  const AssetTable t = table();

  EXPECT_FALSE(t.get("/cut.html"));
  EXPECT_FALSE(t.get("/trailing.html"));
  EXPECT_FALSE(t.get("/garbage.js"));
  // /cut.html exists but cannot be decompressed, so the fallback skips it and serves the settings
  // page.
  EXPECT_EQ(answer_request(t, "p", "/cut")->key, "/index.html");
}

TEST_F(SmallTable, WithoutTheSettingsPageAnUnknownPathGetsNoAnswer) {
  add("/toast.html", "toast");
  // With no /index.html to fall back on, an unmatched path gets nothing, and an empty table does
  // not answer even the root.
  EXPECT_FALSE(answer_request(table(), "p", "/missing"));
  EXPECT_FALSE(answer_request(AssetTable{}, "p", "/"));
}

TEST(AssetDecompression, GrowsPastTheStoredSize) {
  // 3 << 20 is 3,145,728 bytes of one letter, which compresses to very little, so the decompressor
  // must keep growing its output far beyond its input.
  const std::string big(3 << 20, 'q');
  std::optional<Bytes> out = brotli_decompress(compress(big));
  ASSERT_TRUE(out);
  EXPECT_EQ(text_of(*out), big);
  // An empty text decompresses to an empty buffer, not to a failure.
  EXPECT_EQ(brotli_decompress(compress("")), Bytes{});
}

TEST(ContentSecurityHeader, ScriptHashesJoinTheScriptSources) {
  const std::string_view policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
  const std::vector<std::string_view> none;
  // With no hashes the policy passes through unchanged.
  EXPECT_EQ(content_security_header(policy, none), policy);

  const std::vector<std::string_view> two{"'sha256-AAA='", "'sha256-BBB='"};
  // Without a script-src directive, one is appended holding 'self' and then the hashes.
  EXPECT_EQ(content_security_header(policy, two),
            std::string(policy) + "; script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
  // An existing script-src keeps its place and gets the hashes after its own sources.
  EXPECT_EQ(content_security_header("default-src 'self'; script-src 'self'; img-src data:", two),
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; img-src data:");
  // A directive whose name only begins with "script-src" is not the script sources.
  EXPECT_EQ(content_security_header("script-src-elem 'self'", two),
            "script-src-elem 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
}

TEST(ContentTypes, FollowTheFileKind) {
  const std::map<std::string_view, std::string_view> expected{
      {"/index.html", "text/html"},
      {"/assets/main-9kxz0EVp.css", "text/css"},
      {"/assets/main-9kxz0EVp.js", "text/javascript"},
      {"/assets/figtree-latin-wght-normal-D_ZTVpCC.woff2", "font/woff2"},
      {"/assets/logo-vgzjvs8c.png", "image/png"},
      {"/assets/mark-lwlTt9Ja.svg", "image/svg+xml"},
      {"/assets/readme", "application/octet-stream"},
  };
  // The type follows the extension; a key without one gets application/octet-stream.
  for (const auto& [key, type] : expected) EXPECT_EQ(content_type_for(key), type) << key;
}

TEST(ScriptHashes, NoPageNeedsAny) {
  const AssetTable table = embedded_assets();
  // The shipped pages need no hashes, so content_security_header leaves their policy as it is.
  EXPECT_TRUE(table.script_hashes("/index.html").empty());
  EXPECT_TRUE(table.script_hashes("/toast.html").empty());
}

}  // namespace
}  // namespace qado::config
