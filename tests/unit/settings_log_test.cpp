/*
 * Checks the log writer: log_line_in(dir, text) adds one line of local HH:MM:SS.mmm time, a space
 * and the message to LOG_FILE_NAME in dir, with mode 0600. Messages have control characters and
 * invalid bytes escaped as escape_for_log does and are clipped when long. Links, other users'
 * files, files with a second name or writable by group or others are left alone, a file past
 * LOG_MAX_BYTES starts again, and an unusable folder or file drops the message quietly. The last
 * tests cover format_log_line, log_path and base::temp_dir choosing between TMPDIR,
 * XDG_RUNTIME_DIR and /tmp.
 */
#include "settings/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/user_folders.h"
#include "settings_test_support.h"

namespace qado::settings {
namespace {

using testing::read_file;
using testing::write_file;

// Splits on \n only and drops the empty piece after a final newline; a \r stays inside its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each line starts with a twelve-character time and a space, which is why tests compare
// substr(13).
const std::regex STAMPED(R"(\d\d:\d\d:\d\d\.\d\d\d .*)");

class LogTest : public testing::TempFolder {
 protected:
  std::filesystem::path log() const { return dir / LOG_FILE_NAME; }
};

TEST_F(LogTest, FirstCallCreatesAPrivateFileWithOneLine) {
  log_line_in(dir, "keyboard watcher on");
  const std::string text = read_file(log());
  // regex_match covers the whole text, so the file holds exactly this one line.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d keyboard watcher on\n)")))
      << text;
  struct stat st {};
  ASSERT_EQ(::stat(log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Texts from outside (an update server's version, the name another program gives a clipboard
// form) go into messages; a line break in them must not start a line that looks like one of the
// program's own.
TEST_F(LogTest, EveryMessageIsOneLine) {
  // The \r\n would start a new line looking like a stamped line of the program's own; the log
  // writes it as the four characters \r\n.
  const std::string forged_version =
      "update check failed: the update manifest's version is not a semantic version: "
      "99.0.0\r\n00:00:00.000 installing update 99.0.0 (forged)";
  const std::string forged_form =
      "clipboard: answering \"text/x-\x1b[2K\rform\n00:00:00.000 undo sent\" to window 1 failed";
  log_line_in(dir, forged_version);
  log_line_in(dir, forged_form);
  log_line_in(dir, "تم الإصلاح \"x\"");
  const auto lines = lines_of(read_file(log()));
  // Three messages give exactly three lines, so no embedded break got through.
  ASSERT_EQ(lines.size(), 3u) << read_file(log());
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, STAMPED)) << line;
  EXPECT_EQ(lines[0].substr(13),
            "update check failed: the update manifest's version is not a semantic version: "
            "99.0.0\\r\\n00:00:00.000 installing update 99.0.0 (forged)");
  EXPECT_EQ(lines[1].substr(13),
            "clipboard: answering \"text/x-\\x1b[2K\\rform\\n00:00:00.000 undo sent\" to window 1 "
            "failed");
  // Arabic letters and quotation marks are kept unescaped.
  EXPECT_EQ(lines[2].substr(13), "تم الإصلاح \"x\"");
}

TEST(LogEscape, ControlCharactersAndBrokenBytesAreEscapedTheRestKept) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text: 1/2 \\ \"q\" ~", "plain text: 1/2 \\ \"q\" ~"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0bel\a esc\x1b del\x7f us\x1f", 22),
       "nul\\x00bel\\x07 esc\\x1b del\\x7f us\\x1f"},
      // C1 controls (next line among them) and the line and paragraph separators.
      {"nel\u0085csi\u009bls\u2028ps\u2029", "nel\\u0085csi\\u009bls\\u2028ps\\u2029"},
      // Letters, a no-break space and symbols beyond the controls are text.
      {"السلام\u00a0é\u2027\u202a\U0001F600", "السلام\u00a0é\u2027\u202a\U0001F600"},
      // Bytes that are not UTF-8 (a lone next line in Latin-1, a cut sequence) are escaped.
      {"x\x85y\xff\xd8", "x\\x85y\\xff\\xd8"},
      {"\xe2\x80\n", "\\xe2\\x80\\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_for_log(c.text), c.escaped) << c.text;
}

TEST_F(LogTest, FileLargerThanTheLimitStartsAgain) {
  // One byte over LOG_MAX_BYTES: the file is emptied before writing, leaving one line.
  write_file(log(), std::string(LOG_MAX_BYTES + 1, 'x'));
  log_line_in(dir, "fresh");
  EXPECT_EQ(lines_of(read_file(log())).size(), 1u);

  write_file(log(), std::string(LOG_MAX_BYTES, 'x'));
  log_line_in(dir, "kept");
  const std::string text = read_file(log());
  // At exactly LOG_MAX_BYTES the line is appended, so the size is checked before writing and the
  // file can exceed the limit by one line; the sample line has the same length as any stamped
  // line.
  EXPECT_EQ(text.size(), LOG_MAX_BYTES + std::string("00:00:00.000 kept\n").size());
}

TEST_F(LogTest, AHugeMessageIsClippedAndTheEarlierLinesStay) {
  log_line_in(dir, "earlier");
  log_line_in(dir, "update check failed: " + std::string(1'000'000, '9'));
  log_line_in(dir, "later");
  const auto lines = lines_of(read_file(log()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(13), "earlier");
  // The message is 1,000,021 bytes, 21 of prefix and a million digits; it keeps
  // LOG_MESSAGE_MAX_BYTES bytes, the prefix and LOG_MESSAGE_MAX_BYTES - 21 digits, then an
  // ellipsis and the original size.
  EXPECT_EQ(lines[1].substr(13),
            "update check failed: " + std::string(LOG_MESSAGE_MAX_BYTES - 21, '9') +
                "\u2026 (1000021 bytes)");
  EXPECT_EQ(lines[2].substr(13), "later");
}

// Text within max comes back unchanged; longer text is cut to at most max bytes, backing up to a
// character boundary, and gets U+2026 with its full byte count.
TEST(LogClip, KeepsShortTextsAndCutsLongOnesBetweenCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string clipped;
  };
  const Case cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd\u2026 (5 bytes)"},
      // "ع" is two bytes: a cut through it keeps the letter out whole.
      {"abcع", 4, "abc\u2026 (5 bytes)"},
      {"ععع", 3, "ع\u2026 (6 bytes)"},
      {"ع", 1, "\u2026 (2 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_for_log(c.text, c.max), c.clipped) << c.text;
  // Without max the limit is LOG_TEXT_MAX_BYTES; the expected 513 bytes ties it to 512.
  EXPECT_EQ(clip_for_log(std::string(LOG_TEXT_MAX_BYTES + 1, 'x')),
            std::string(LOG_TEXT_MAX_BYTES, 'x') + "\u2026 (513 bytes)");
}

TEST_F(LogTest, TwoThreadsWriteWholeLines) {
  constexpr int LINES = 300;
  const auto writer = [&](const std::string& who) {
    for (int i = 0; i < LINES; ++i) log_line_in(dir, who + " line " + std::to_string(i));
  };
  std::thread a(writer, "alpha");
  std::thread b(writer, "beta");
  a.join();
  b.join();
  const auto lines = lines_of(read_file(log()));
  // 600 whole lines means neither thread lost a line or broke into one of the other's.
  ASSERT_EQ(lines.size(), 2u * LINES);
  const std::regex whole(R"(\d\d:\d\d:\d\d\.\d\d\d (alpha|beta) line \d+)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(LogTest, UnusableFolderOrFileIsIgnoredQuietly) {
  write_file(dir / "plain", "not a folder");
  // A file given as the folder and a missing folder each drop the message without creating or
  // changing anything.
  log_line_in(dir / "plain", "lost");
  log_line_in(dir / "missing", "lost");
  EXPECT_EQ(read_file(dir / "plain"), "not a folder");

  // A folder at the log's name is left as a folder.
  std::filesystem::create_directory(log());
  log_line_in(dir, "lost");
  EXPECT_TRUE(std::filesystem::is_directory(log()));
}

TEST_F(LogTest, RefusesALinkOrAnotherUsersFile) {
  write_file(dir / "target", "precious");
  std::filesystem::create_symlink(dir / "target", log());
  log_line_in(dir, "planted");
  EXPECT_EQ(read_file(dir / "target"), "precious");

  std::filesystem::remove(log());
  write_file(log(), "theirs\n");
  // Giving a file to another user needs privilege; elsewhere the test skips the rest.
  if (::chown(log().c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give the file to another user here";
  }
  log_line_in(dir, "planted");
  EXPECT_EQ(read_file(log()), "theirs\n");
}

// A hard link to target, or a log file writable by group or others, is left unchanged: log_line_in
// writes nothing to it.
TEST_F(LogTest, RefusesASecondNameOrAFileOthersMayWrite) {
  const auto target = dir / "target";
  const auto planted = [&](mode_t mode) {
    // mode is captured by value because the returned lambda runs after planted has returned.
    return [&, mode] {
      write_file(log(), "planted\n");
      ::chmod(log().c_str(), mode);
    };
  };
  const std::vector<std::pair<std::string, std::function<void()>>> plants = {
      {"hard link", [&] { std::filesystem::create_hard_link(target, log()); }},
      {"mode 0666", planted(0666)},
      {"mode 0620", planted(0620)},
      {"mode 0602", planted(0602)},
  };
  for (const auto& [name, plant] : plants) {
    write_file(target, "precious\n");
    plant();
    const std::string before = read_file(log());
    log_line_in(dir, "line");
    EXPECT_EQ(read_file(log()), before) << name;
    EXPECT_EQ(read_file(target), "precious\n") << name;
    std::filesystem::remove(log());
  }
  // Once the planted file is gone the log works again.
  log_line_in(dir, "line");
  EXPECT_EQ(lines_of(read_file(log())).size(), 1u);
}

// format_log_line uses the local time zone, so TZ is set and tzset called before each check; the
// fraction is cut, not rounded, so 12,900 microseconds gives 012.
TEST(LogFormat, LocalTimeWithTruncatedMilliseconds) {
  const char* saved = std::getenv("TZ");
  const std::string old = saved != nullptr ? saved : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  using namespace std::chrono;
  // 2024-05-01 09:05:03.0129 UTC
  const system_clock::time_point at(seconds(1'714'554'303) + microseconds(12'900));
  EXPECT_EQ(format_log_line(at, "msg"), "09:05:03.012 msg\n");
  ::setenv("TZ", "QQQ-3", 1);
  ::tzset();
  // An empty message still gets the space and the newline.
  EXPECT_EQ(format_log_line(at, ""), "12:05:03.012 \n");
  if (saved != nullptr) {
    ::setenv("TZ", old.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(LogPlace, TemporaryFolderFromTheEnvironment) {
  const char* saved = std::getenv("TMPDIR");
  const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string old = saved != nullptr ? saved : "";
  const std::string old_runtime = saved_runtime != nullptr ? saved_runtime : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", "/var/tmp/u", 1);
  // With XDG_RUNTIME_DIR unset, TMPDIR decides, and /tmp is the fallback.
  EXPECT_EQ(log_path(), "/var/tmp/u/qado.log");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(log_path(), "/tmp/qado.log");
  if (saved != nullptr) ::setenv("TMPDIR", old.c_str(), 1);
  if (saved_runtime != nullptr) ::setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
}

// Without `$TMPDIR` the runtime folder is used only when it is private to the user; otherwise
// another user could create the log's name first.
using RuntimeFolder = testing::TempFolder;

// A non-empty TMPDIR wins; an empty one counts as unset. XDG_RUNTIME_DIR is used only for an
// absolute path to an existing folder owned by the user that grants no access to group or others,
// as 0750 and 0701 do; every other case gives /tmp.
TEST_F(RuntimeFolder, UsedOnlyWhenPrivate) {
  const auto runtime = dir / "run";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::optional<std::string> tmpdir;
    std::optional<std::string> xdg;
    std::filesystem::path expected;
  };
  // mode is captured by value because the returned lambda runs after folder has returned.
  const auto folder = [&](mode_t mode) {
    return [&, mode] {
      std::filesystem::create_directory(runtime);
      ::chmod(runtime.c_str(), mode);
    };
  };
  const std::string run = runtime.string();
  const std::vector<Case> cases = {
      {"TMPDIR first", folder(0700), "/var/tmp/u", run, "/var/tmp/u"},
      {"private", folder(0700), std::nullopt, run, runtime},
      {"empty TMPDIR", folder(0700), "", run, runtime},
      {"unset", [] {}, std::nullopt, std::nullopt, "/tmp"},
      {"group may list", folder(0750), std::nullopt, run, "/tmp"},
      {"others may enter", folder(0701), std::nullopt, run, "/tmp"},
      {"missing", [] {}, std::nullopt, run, "/tmp"},
      {"a file", [&] { write_file(runtime, ""); }, std::nullopt, run, "/tmp"},
      {"relative", folder(0700), std::nullopt, "run", "/tmp"},
      {"another user's",
       [&] {
         folder(0700)();
         ASSERT_EQ(::chown(runtime.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0);
       },
       std::nullopt, run, "/tmp"},
  };
  for (const auto& c : cases) {
    // Each case starts with nothing at the runtime path, since cases put a folder, a file or
    // nothing there.
    std::filesystem::remove_all(runtime);
    if (c.name == "another user's" && ::geteuid() != 0) continue;  // only root can give it away
    c.make();
    // Only the two variables exist; any other name reads as unset.
    const base::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "TMPDIR") return c.tmpdir;
      if (name == "XDG_RUNTIME_DIR") return c.xdg;
      return std::nullopt;
    };
    EXPECT_EQ(base::temp_dir(env), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qado::settings
