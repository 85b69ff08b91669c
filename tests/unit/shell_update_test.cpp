/*
 * Tests the update path from manifest to installer. parse_manifest reads a JSON manifest, compares
 * its semantic version with the running one, and picks the linux-x86_64 package. verify_minisign
 * checks a package file against a base64 minisign signature and public key. check_update and
 * install_update run both steps against the in-memory desktop and log each failure.
 * update_check_loop and schedule_update_checks announce a newer version once and then check again
 * every day. Signatures and keys are fixture files under tests/data/minisign, passed as base64 of
 * the whole file, the same way the manifest and the configuration carry them.
 */
#include "shell/update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fake/fake_desktop.h"
#include "settings/log.h"
#include "settings/settings_file.h"
#include "settings_test_support.h"

namespace qado::shell {
namespace {

using settings::testing::read_file;
using settings::testing::write_file;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// QADO_SOURCE_DIR is a macro given at build time, so the fixtures are read from the source tree,
// not from the build folder.
const std::filesystem::path DATA = QADO_SOURCE_DIR "/tests/data/minisign";
constexpr std::string_view ENDPOINT = "https://updates.test/latest.json";
constexpr std::string_view PACKAGE_URL = "https://updates.test/qado-1.3.0";
// Every case in VersionComparison is judged against this version: only versions that rank above
// 1.2.5 count as updates.
constexpr config::SemVer RUNNING{1, 2, 5};

// sodium_base64_ENCODED_LEN counts the terminating NUL, so the buffer is one character longer than
// the text. For 3 input bytes it allows 5 characters, sodium writes 4 characters and a NUL, and
// pop_back leaves 4.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Signatures are handed over as base64 of the whole .minisig file, comment lines included, not
// just the signature line.
std::string fixture_base64(const std::string& name) {
  return base64(read_file(DATA / name));
}

// The static reads the key file once, on first use, and every later call shares that copy.
const std::string& test_pubkey() {
  static const std::string key = fixture_base64("test-update.pub");
  return key;
}

// Both platform entries are filled, but only linux-x86_64 carries the given signature; windows
// always says "x". A test that sees its own signature therefore shows the linux package was
// chosen. `extra` is spliced in right after the version, so an empty `extra` drops the notes key
// entirely.
std::string manifest(std::string_view version, std::string_view signature,
                     std::string_view extra = R"(, "notes": "Faster fixes")") {
  return R"({"version": ")" + std::string(version) + "\"" + std::string(extra) +
         R"(, "pub_date": "2026-12-01T00:00:00Z", "platforms": {"windows-x86_64": {"url": "https://updates.test/setup.exe", "signature": "x"}, "linux-x86_64": {"url": ")" +
         std::string(PACKAGE_URL) + R"(", "signature": ")" + std::string(signature) + R"("}}})";
}

// The key order is fixed as version then notes, and empty notes are written as "" rather than left
// out.
TEST(UpdateInfoJson, BothKeysInOrderAndNotesNeverNull) {
  EXPECT_EQ(serialize_update_info({"1.3.0", "Faster fixes"}),
            R"({"version":"1.3.0","notes":"Faster fixes"})");
  EXPECT_EQ(serialize_update_info({"1.3.0", ""}), R"({"version":"1.3.0","notes":""})");
}

TEST(ParseManifest, VersionComparison) {
  struct Case {
    std::string_view version;
    bool update;
  };
  // Components compare as numbers, not text: "1.10.0" and "1.2.10" rank above 1.2.5. A pre-release
  // ranks below its release, so "1.2.5-rc.1" is no update. Build metadata is ignored, so
  // "1.2.5+build.7" equals the running version and is not newer.
  const Case cases[] = {
      {"1.2.6", true},
      {"1.3.0", true},
      {"2.0.0", true},
      {"1.10.0", true},
      {"1.2.10", true},
      {"1.2.5", false},
      {"1.2.4", false},
      {"1.1.9", false},
      {"0.9.9", false},
      {"1.0.10", false},
      // Pre-releases and build parts, by semantic-version precedence.
      {"1.3.0-beta.1", true},
      {"1.2.6+build.7", true},
      {"1.2.6-0", true},
      {"1.2.5-rc.1", false},
      {"1.2.5+build.7", false},
      {"1.2.4-rc.1+b", false},
  };
  // The result has two layers: the outer one fails only on a bad manifest, and the inner optional
  // holds a value only when the version is newer.
  for (const auto& c : cases) {
    auto parsed = parse_manifest(manifest(c.version, "sig"), RUNNING);
    ASSERT_TRUE(parsed) << c.version << ": " << parsed.error();
    EXPECT_EQ(parsed->has_value(), c.update) << c.version;
  }
}

// "c2ln" comes from the linux entry; the windows entry's "x" must not be taken.
TEST(ParseManifest, TakesThisPlatformsPackageAndTheNotes) {
  auto parsed = parse_manifest(manifest("1.3.0", "c2ln"), RUNNING);
  ASSERT_TRUE(parsed && parsed->has_value()) << parsed.error();
  const Update& update = **parsed;
  EXPECT_EQ(update.info, (UpdateInfo{"1.3.0", "Faster fixes"}));
  EXPECT_EQ(update.url, PACKAGE_URL);
  EXPECT_EQ(update.signature, "c2ln");
}

TEST(ParseManifest, MissingOrNullNotesAreEmptyText) {
  for (std::string_view extra : {"", R"(, "notes": null)"}) {
    auto parsed = parse_manifest(manifest("1.3.0", "s", extra), RUNNING);
    ASSERT_TRUE(parsed && parsed->has_value()) << extra << parsed.error();
    EXPECT_EQ((*parsed)->info.notes, "") << extra;
  }
}

// With no "platforms" key, url and signature are read from the top level of the manifest.
TEST(ParseManifest, WithoutPlatformsThePackageIsAtTheTopLevel) {
  auto parsed = parse_manifest(
      R"({"version": "1.3.0", "url": "https://updates.test/top", "signature": "top-sig"})",
      RUNNING);
  ASSERT_TRUE(parsed && parsed->has_value()) << parsed.error();
  EXPECT_EQ((*parsed)->url, "https://updates.test/top");
  EXPECT_EQ((*parsed)->signature, "top-sig");
}

// Only a substring of each error is checked. Truncated JSON reads as "not a JSON object".
// "1.3.0-01" fails because a numeric pre-release part may not start with zero. A url that is not
// text counts the same as a missing one.
TEST(ParseManifest, MalformedManifestsAreErrors) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  const Case cases[] = {
      {"", "not a JSON object"},
      {"[1, 2]", "not a JSON object"},
      {R"({"version": "1.3.0", "platforms": )", "not a JSON object"},
      {R"({"notes": "x"})", "has no version"},
      {R"({"version": 130})", "has no version"},
      {R"({"version": "v1.3.0"})", "not a semantic version: v1.3.0"},
      {R"({"version": "1.3"})", "not a semantic version"},
      {R"({"version": "1.3.0-"})", "not a semantic version: 1.3.0-"},
      {R"({"version": "1.3.0-01"})", "not a semantic version"},
      {R"({"version": "1.3.0", "notes": 5, "url": "u", "signature": "s"})", "notes are not text"},
      {R"({"version": "1.3.0", "platforms": []})", "platforms are not an object"},
      {R"({"version": "1.3.0", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})",
       "no package for linux-x86_64"},
      {R"({"version": "1.3.0", "platforms": {"linux-x86_64": {"url": "u"}}})",
       "no package url and signature"},
      {R"({"version": "1.3.0"})", "no package url and signature"},
      {R"({"version": "1.3.0", "url": 1, "signature": "s"})", "no package url and signature"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_manifest(c.json, RUNNING);
    ASSERT_FALSE(parsed) << c.json;
    EXPECT_THAT(parsed.error(), HasSubstr(std::string(c.error))) << c.json;
  }
}

// The version is 6 + 1,000,000 = 1,000,006 bytes long. The error quotes only its start and gives
// its length, and stays under 1000 bytes.
TEST(ParseManifest, AHugeVersionIsRefusedWithAShortError) {
  const std::string version = "1.3.0-" + std::string(1'000'000, 'a');
  auto parsed = parse_manifest(manifest(version, "sig"), RUNNING);
  ASSERT_FALSE(parsed);
  EXPECT_LT(parsed.error().size(), 1000u);
  EXPECT_THAT(parsed.error(), HasSubstr("not a semantic version: 1.3.0-aaa"));
  EXPECT_THAT(parsed.error(), HasSubstr(" (1000006 bytes)"));
}

// The version is compared before any package is looked up, so a release that is not newer passes
// even with no package for this platform.
TEST(ParseManifest, AnOlderReleaseNeedsNoPackageForThisPlatform) {
  auto parsed = parse_manifest(R"({"version": "1.2.5", "platforms": {}})", RUNNING);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_FALSE(parsed->has_value());
}

// Every test gets its own copy of the package in the temporary folder, so the tamper test never
// changes the fixture.
class Minisign : public settings::testing::TempFolder {
 protected:
  std::filesystem::path package() {
    auto copy = dir / "package.bin";
    std::filesystem::copy_file(DATA / "package.bin", copy);
    return copy;
  }
  // The signature fixture with one line replaced.
  std::string with_line(const std::string& name, std::size_t index, std::string_view line) {
    // Splits the text on '\n'. When the text ends in a newline, `start` reaches the end and no
    // empty last line is added. The join puts "\n" after every line, so a file that ends in a
    // newline comes back in the same shape.
    std::string text = read_file(DATA / name);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
      auto end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    // Going by the minisign layout, index 1 is the signature line, 2 the trusted comment and 3 the
    // global signature; at() throws if the file is shorter.
    lines.at(index) = line;
    std::string joined;
    for (const auto& l : lines) joined += l + "\n";
    return base64(joined);
  }
};

// One fixture uses the prehashed algorithm and one the legacy one; the same key must accept both.
TEST_F(Minisign, PrehashedAndLegacySignaturesVerify) {
  auto file = package();
  for (const char* name : {"package.bin.minisig", "package.bin.legacy.minisig"}) {
    auto verified = verify_minisign(file, fixture_base64(name), test_pubkey());
    EXPECT_TRUE(verified) << name << ": " << verified.error();
  }
}

// Each case breaks one part of an otherwise valid signature file.
TEST_F(Minisign, RefusesWhatTheKeyDidNotSign) {
  auto file = package();
  std::string good = fixture_base64("package.bin.minisig");
  std::string signature_file = read_file(DATA / "package.bin.minisig");

  struct Case {
    std::string name;
    std::string signature;
    std::string error;
  };
  // In the unknown-algorithm case the two-letter tag is not one the verifier knows. The expected
  // error names the algorithm, so the tag is checked before the key is compared.
  const std::vector<Case> cases = {
      {"other key", fixture_base64("package.bin.other-key.minisig"), "another key"},
      {"trusted comment changed",
       with_line("package.bin.minisig", 2, "trusted comment: qado test package 2.0"),
       "trusted comment is not signed"},
      {"truncated", base64(signature_file.substr(0, signature_file.size() / 2)),
       "not a minisign signature"},
      {"empty", "", "not a minisign signature"},
      {"not base64", "*** not base64 ***", "not base64"},
      {"no comment signature", with_line("package.bin.minisig", 3, ""), "not a minisign signature"},
      {"unknown algorithm",
       with_line("package.bin.minisig", 1,
                 base64("Xx" + std::string(8, '\0') + std::string(64, '\0'))),
       "unknown algorithm"},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign(file, c.signature, test_pubkey());
    ASSERT_FALSE(verified) << c.name;
    EXPECT_THAT(verified.error(), HasSubstr(c.error)) << c.name;
  }
  // The good signature still passes after the loop, so each failure came from its own change and
  // not from shared state.
  EXPECT_TRUE(verify_minisign(file, good, test_pubkey()));
}

// Flipping the lowest bit of the first byte must break both algorithms, and cutting the file to 5
// bytes must break it too.
TEST_F(Minisign, RefusesATamperedPackageWithEitherAlgorithm) {
  auto file = package();
  std::string content = read_file(file);
  content[0] ^= 0x01;
  write_file(file, content);
  for (const char* name : {"package.bin.minisig", "package.bin.legacy.minisig"}) {
    auto verified = verify_minisign(file, fixture_base64(name), test_pubkey());
    ASSERT_FALSE(verified) << name;
    EXPECT_THAT(verified.error(), HasSubstr("does not match the package")) << name;
  }
  write_file(file, content.substr(0, 5));
  EXPECT_FALSE(verify_minisign(file, fixture_base64("package.bin.minisig"), test_pubkey()));
}

// A missing package file fails with "cannot read". An empty key, or a key file whose key line is
// too short, is refused before any signature check.
TEST_F(Minisign, AMissingPackageOrAnUnusableKeyIsAnError) {
  std::string signature = fixture_base64("package.bin.minisig");
  EXPECT_THAT(verify_minisign(dir / "absent", signature, test_pubkey()).error(),
              HasSubstr("cannot read"));
  auto file = package();
  EXPECT_THAT(verify_minisign(file, signature, "").error(), HasSubstr("not a minisign public key"));
  EXPECT_THAT(verify_minisign(file, signature, base64("untrusted comment: x\nRWQ=\n")).error(),
              HasSubstr("not a minisign public key"));
}

// The commands and the loop against the in-memory desktop; the log goes to the test's folder.
class UpdateCommands : public settings::testing::TempFolderAsTmpdir {
 protected:
  // The base fixture makes the folder the temporary directory, so the log and the downloads land
  // in it. The store can only be built once the folder exists, which is why store and app are
  // optional and made here.
  void SetUp() override {
    TempFolderAsTmpdir::SetUp();
    store_.emplace(dir / "settings.json", settings::default_settings());
    app_.emplace(*store_, desktop_, context_, app::TimerService::Clock::Manual);
    desktop_.set_folders({dir / "data", dir});
    context_.updater.endpoints = {ENDPOINT};
    context_.updater.pubkey = test_pubkey();
  }

  // Sets the manifest answer and the package answer together; the manifest's linux signature is
  // the chosen fixture, in base64.
  void offer(std::string_view version, const std::string& signature_file = "package.bin.minisig") {
    desktop_.set_http_response(
        std::string(ENDPOINT),
        platform::HttpResponse{200, manifest(version, fixture_base64(signature_file))});
    desktop_.set_http_response(std::string(PACKAGE_URL),
                               platform::HttpResponse{200, read_file(DATA / "package.bin")});
  }
  std::string log() { return read_file(dir / "qado.log"); }
  // Files left in the temporary folder besides the log.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().filename() != "qado.log") names.push_back(entry.path().filename());
    return names;
  }

  fake::FakeDesktop desktop_;
  std::optional<settings::Store> store_;  // made once the folder exists
  config::AppContext context_;
  std::optional<app::App> app_;
};

// "1.2.5" equals the running version, so the answer is "none". That answer records no seen
// version, sends no event and writes nothing to the log.
TEST_F(UpdateCommands, CheckUpdateAnswersTheOfferedUpdateOrNone) {
  offer("1.3.0");
  auto found = check_update(*app_);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (UpdateInfo{"1.3.0", "Faster fixes"}));

  offer("1.2.5");
  auto none = check_update(*app_);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(settings::current_settings(*store_).update_seen, "");
  EXPECT_THAT(desktop_.emitted(), IsEmpty());
  EXPECT_EQ(log(), "");
}

// The log is removed each round, so the substring match can only find this case's line. A
// transport error passes through as it is, a bad status gets its own message, and a body that
// fails to parse is reported as a manifest error.
TEST_F(UpdateCommands, AFailedCheckIsLoggedAndAnswered) {
  struct Case {
    platform::Result<platform::HttpResponse> answer;
    std::string error;
  };
  const Case cases[] = {
      {platform::fail("Could not resolve host"), "Could not resolve host"},
      {platform::HttpResponse{404, "not here"}, "Manifest request failed with status: 404"},
      {platform::HttpResponse{200, "<html>"}, "the update manifest is not a JSON object"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "qado.log");
    desktop_.set_http_response(std::string(ENDPOINT), c.answer);
    auto checked = check_update(*app_);
    ASSERT_FALSE(checked) << c.error;
    EXPECT_EQ(checked.error(), c.error);
    EXPECT_THAT(log(), HasSubstr(" update check failed: " + c.error + "\n"));
  }
}

// The million-digit version must still give one short log line that quotes only the start of the
// version.
TEST_F(UpdateCommands, AHugeVersionWritesAShortLogLine) {
  desktop_.set_http_response(
      std::string(ENDPOINT),
      platform::HttpResponse{200, R"({"version": "v)" + std::string(1'000'000, '9') + "\"}"});
  ASSERT_FALSE(check_update(*app_));
  EXPECT_LT(log().size(), 1000u);
  EXPECT_THAT(log(), HasSubstr(" update check failed: the update manifest's version is not a "
                               "semantic version: v999"));
}

// Whatever the server puts in its version, the log gets one line of the program's own.
TEST_F(UpdateCommands, AVersionWithLineBreaksWritesOneLogLine) {
  desktop_.set_http_response(
      std::string(ENDPOINT),
      platform::HttpResponse{
          200,
          R"({"version": "99.0.0\r\n00:00:00.000 installing update 99.0.0 (forged)\u001b[1A\u0085"})"});
  ASSERT_FALSE(check_update(*app_));
  const std::string text = log();
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.substr(12),
            " update check failed: the update manifest's version is not a semantic version: "
            "99.0.0\\r\\n00:00:00.000 installing update 99.0.0 (forged)\\x1b[1A\\u0085\n");
}

// A plain-http endpoint and an unusable key are both refused before any request and without
// logging, and install fails the same way.
TEST_F(UpdateCommands, AnUnusableConfigurationFailsWithoutAskingOrLogging) {
  struct Case {
    std::string_view endpoint;
    std::string pubkey;
    std::string error;
  };
  const Case cases[] = {
      {"http://updates.test/latest.json", test_pubkey(), "not an HTTPS address"},
      {ENDPOINT, "bm90IGEga2V5", "not a minisign public key"},
  };
  for (const auto& c : cases) {
    context_.updater.endpoints = {c.endpoint};
    context_.updater.pubkey = c.pubkey;
    auto checked = check_update(*app_);
    ASSERT_FALSE(checked);
    EXPECT_THAT(checked.error(), HasSubstr(c.error));
    EXPECT_FALSE(install_update(*app_));
  }
  EXPECT_THAT(desktop_.http_requests(), IsEmpty());
  EXPECT_EQ(log(), "");
}

// With nothing newer, install fails with the fixed text "none" and launches nothing.
TEST_F(UpdateCommands, InstallWithNothingNewerFailsWithNone) {
  offer("1.2.5");
  auto installed = install_update(*app_);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "none");
  EXPECT_EQ(log(), "");
  EXPECT_THAT(desktop_.launches(), IsEmpty());
}

// The verified package is saved in the temporary folder, which is `dir` here, and its path goes to
// the installer launch.
TEST_F(UpdateCommands, InstallHandsTheVerifiedPackageToTheInstaller) {
  offer("1.3.0");
  auto installed = install_update(*app_);
  ASSERT_TRUE(installed) << installed.error();
  auto launches = desktop_.launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].kind, fake::LaunchCall::Kind::Installer);
  EXPECT_EQ(std::filesystem::path(launches[0].argument).parent_path(), dir);
  EXPECT_THAT(log(), HasSubstr(" installing update 1.3.0\n"));
  EXPECT_THAT(log(), ::testing::Not(HasSubstr("failed")));
}

// Every case gets as far as the "installing" log line, then logs the failure with the exact error
// it returned. The empty leftovers list shows the downloaded file is removed on each path. In
// "unsigned" the manifest's signature is empty, which reads as no minisign signature at all.
TEST_F(UpdateCommands, ARefusedPackageIsLoggedAndNeverInstalled) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"other key", [&] { offer("1.3.0", "package.bin.other-key.minisig"); }, "another key"},
      {"tampered",
       [&] {
         offer("1.3.0");
         desktop_.set_http_response(std::string(PACKAGE_URL),
                                    platform::HttpResponse{200, "qado test packagf\n"});
       },
       "does not match the package"},
      {"status",
       [&] {
         offer("1.3.0");
         desktop_.set_http_response(std::string(PACKAGE_URL), platform::HttpResponse{503, ""});
       },
       "Download request failed with status: 503"},
      {"transport",
       [&] {
         offer("1.3.0");
         desktop_.set_http_response(std::string(PACKAGE_URL), platform::fail("Connection reset"));
       },
       "Connection reset"},
      {"unsigned",
       [&] {
         desktop_.set_http_response(std::string(ENDPOINT),
                                    platform::HttpResponse{200, manifest("1.3.0", "")});
         desktop_.set_http_response(std::string(PACKAGE_URL),
                                    platform::HttpResponse{200, read_file(DATA / "package.bin")});
       },
       "not a minisign signature"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "qado.log");
    c.arrange();
    auto installed = install_update(*app_);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.name;
    EXPECT_THAT(log(), HasSubstr(" installing update 1.3.0\n")) << c.name;
    EXPECT_THAT(log(), HasSubstr(" update install failed: " + installed.error() + "\n")) << c.name;
    EXPECT_THAT(leftovers(), IsEmpty()) << c.name;
  }
  EXPECT_THAT(desktop_.launches(), IsEmpty());
}

// A launch failure is logged like a refused package, and the saved package is still removed.
TEST_F(UpdateCommands, AnInstallerThatCannotStartIsLogged) {
  offer("1.3.0");
  desktop_.set_launcher_failure(true);
  auto installed = install_update(*app_);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(), HasSubstr("cannot start"));
  EXPECT_THAT(log(), HasSubstr(" update install failed: " + installed.error() + "\n"));
  EXPECT_THAT(leftovers(), IsEmpty());
}

// The background pass and loop. Sleeps go through a scripted sleeper; the toast window exists so
// that notices reach the toast page.
class UpdateLoop : public UpdateCommands {
 protected:
  // The toast window must exist, or the notices sent by the loop would not reach a toast page.
  void SetUp() override {
    UpdateCommands::SetUp();
    platform::WebWindowOptions toast;
    toast.label = "toast";
    toast.page = "toast.html";
    toast.size = {360, 132};
    platform::WebHandlers handlers;
    handlers.scheme = [](std::string_view) { return platform::SchemeResponse{}; };
    ASSERT_TRUE(desktop_.web_windows().create({toast}, std::move(handlers), std::nullopt).ok());
  }
  void set(const std::function<void(settings::Settings&)>& change) {
    settings::update_settings(*store_, change);
  }
  std::vector<fake::EmittedEvent> events(std::string_view name) {
    std::vector<fake::EmittedEvent> found;
    for (auto& e : desktop_.emitted())
      if (e.event == name) found.push_back(e);
    return found;
  }
  // Moves the clock on and waits for the pass it started on a thread of its own.
  void pass(std::chrono::milliseconds by) {
    // The timer starts the check on a thread of its own, so the test waits for every thread, for
    // up to five minutes.
    app_->timers.advance(by);
    ASSERT_TRUE(app_->threads.wait_all(std::chrono::steady_clock::now() + std::chrono::minutes(5)));
  }
};

// 5300 ms is past the notice's 5000 ms, so the notice hides before the second pass. The second
// pass sends update-available again but no toast, because the first pass stored "1.3.0" as seen,
// both in memory and in the settings file.
TEST_F(UpdateLoop, AnUpdateIsAnnouncedOnceAndSentToThePagesAtEveryPass) {
  offer("1.3.0");
  set([](settings::Settings& s) { s.lang = "en"; });
  update_check_loop(*app_);
  app_->timers.advance(std::chrono::milliseconds(5300));  // the notice hides
  update_check_loop(*app_);

  auto available = events("update-available");
  ASSERT_EQ(available.size(), 2u);
  for (const auto& e : available)
    EXPECT_EQ(e.payload_json, R"({"version":"1.3.0","notes":"Faster fixes"})");
  auto toasts = events("toast");
  ASSERT_EQ(toasts.size(), 1u);
  auto notice = nlohmann::json::parse(toasts[0].payload_json);
  EXPECT_EQ(notice["kind"], "info");
  EXPECT_EQ(notice["title"], "Update available");
  EXPECT_EQ(notice["detail"], "Version 1.3.0 is ready. Open Qado to install it.");
  EXPECT_EQ(notice["before"], "");
  EXPECT_EQ(notice["after"], "");
  EXPECT_EQ(notice["ms"], 5000);
  EXPECT_EQ(settings::current_settings(*store_).update_seen, "1.3.0");
  EXPECT_EQ(settings::load_settings(dir / "settings.json").update_seen, "1.3.0");
}

// "fr" gets the Arabic text, as Arabic is what any language other than "en" gets. Notices are
// switched off and still shown. update_seen is set back to 1.2.9 each round, so every round
// announces again.
TEST_F(UpdateLoop, TheNoticeIsInTheInterfaceLanguageAndShownEvenWithNoticesOff) {
  struct Case {
    std::string lang;
    std::string title;
    std::string detail;
  };
  const Case cases[] = {
      {"ar", "فيه تحديث جديد", "الإصدار 1.3.0 جاهز. افتح قدو عشان تثبّته."},
      {"fr", "فيه تحديث جديد", "الإصدار 1.3.0 جاهز. افتح قدو عشان تثبّته."},
      {"en", "Update available", "Version 1.3.0 is ready. Open Qado to install it."},
  };
  offer("1.3.0");
  for (const auto& c : cases) {
    desktop_.clear_calls();
    set([&](settings::Settings& s) {
      s.lang = c.lang;
      s.show_toast = false;
      s.update_seen = "1.2.9";
    });
    std::size_t before = events("toast").size();
    update_check_loop(*app_);
    app_->timers.advance(std::chrono::milliseconds(5300));  // the notice hides
    auto toasts = events("toast");
    ASSERT_EQ(toasts.size(), before + 1) << c.lang;
    auto notice = nlohmann::json::parse(toasts.back().payload_json);
    EXPECT_EQ(notice["title"], c.title) << c.lang;
    EXPECT_EQ(notice["detail"], c.detail) << c.lang;
  }
}

// A version already seen is still sent to the pages but brings no toast.
TEST_F(UpdateLoop, AVersionAlreadySeenIsSentButNotAnnounced) {
  offer("1.3.0");
  set([](settings::Settings& s) { s.update_seen = "1.3.0"; });
  update_check_loop(*app_);
  EXPECT_EQ(events("update-available").size(), 1u);
  EXPECT_TRUE(events("toast").empty());
}

// Two requests are made while automatic updates are on, then none once the switch is off. The 500
// answer is logged, and no event or seen version comes from any of the three passes.
TEST_F(UpdateLoop, NothingIsSentForNoUpdateAnErrorOrWithAutomaticUpdatesOff) {
  offer("1.2.5");
  update_check_loop(*app_);
  desktop_.set_http_response(std::string(ENDPOINT), platform::HttpResponse{500, ""});
  update_check_loop(*app_);
  EXPECT_EQ(desktop_.http_requests().size(), 2u);
  offer("1.3.0");
  set([](settings::Settings& s) { s.auto_update = false; });
  update_check_loop(*app_);
  EXPECT_EQ(desktop_.http_requests().size(), 2u);
  EXPECT_TRUE(desktop_.emitted().empty());
  EXPECT_EQ(settings::current_settings(*store_).update_seen, "");
  EXPECT_THAT(log(), HasSubstr(" update check failed: Manifest request failed with status: 500\n"));
}

// The first check waits 45,000 ms: at 44,999 ms nothing fires, and 1 ms later it does. Each wake
// then sets the next one 86,400,000 ms (24 hours) ahead. The switch is read at each wake, so
// turning it on after the first wake counts from the next one.
TEST_F(UpdateLoop, FirstWakeAfterFortyFiveSecondsThenDailyAndTheSwitchIsReadAtEachWake) {
  using std::chrono::milliseconds;
  offer("1.2.5");
  set([](settings::Settings& s) { s.auto_update = false; });
  schedule_update_checks(*app_);
  EXPECT_EQ(app_->timers.pending(), std::vector<milliseconds>{milliseconds(45'000)});
  pass(milliseconds(44'999));
  pass(milliseconds(1));
  // Off at the first wake: no request.
  EXPECT_EQ(desktop_.http_requests().size(), 0u);
  EXPECT_EQ(app_->timers.pending(), std::vector<milliseconds>{milliseconds(86'400'000)});
  set([](settings::Settings& s) { s.auto_update = true; });
  // On from the second wake: one request per wake.
  for (std::size_t wake = 1; wake <= 2; ++wake) {
    pass(milliseconds(86'400'000));
    EXPECT_EQ(desktop_.http_requests().size(), wake);
    EXPECT_EQ(app_->timers.pending(), std::vector<milliseconds>{milliseconds(86'400'000)});
  }
}

}  // namespace
}  // namespace qado::shell
