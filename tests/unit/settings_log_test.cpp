#include "settings/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings_test_support.h"

namespace qado::settings {
namespace {

using testing::read_file;
using testing::write_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::regex STAMPED(R"(\d\d:\d\d:\d\d\.\d\d\d .*)");

class LogTest : public testing::TempFolder {
 protected:
  std::filesystem::path log() const { return dir / LOG_FILE_NAME; }
};

TEST_F(LogTest, FirstCallCreatesAPrivateFileWithOneLine) {
  log_line_in(dir, "keyboard watcher on");
  const std::string text = read_file(log());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d keyboard watcher on\n)")))
      << text;
  struct stat st {};
  ASSERT_EQ(::stat(log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, MessagesAreWrittenUnchanged) {
  log_line_in(dir, "first\nsecond");
  log_line_in(dir, "تم الإصلاح \"x\"");
  const auto lines = lines_of(read_file(log()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], STAMPED));
  EXPECT_EQ(lines[1], "second");
  EXPECT_EQ(lines[2].substr(13), "تم الإصلاح \"x\"");
}

TEST_F(LogTest, FileLargerThanTheLimitStartsAgain) {
  write_file(log(), std::string(LOG_MAX_BYTES + 1, 'x'));
  log_line_in(dir, "fresh");
  EXPECT_EQ(lines_of(read_file(log())).size(), 1u);

  write_file(log(), std::string(LOG_MAX_BYTES, 'x'));
  log_line_in(dir, "kept");
  const std::string text = read_file(log());
  EXPECT_EQ(text.size(), LOG_MAX_BYTES + std::string("00:00:00.000 kept\n").size());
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
  ASSERT_EQ(lines.size(), 2u * LINES);
  const std::regex whole(R"(\d\d:\d\d:\d\d\.\d\d\d (alpha|beta) line \d+)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(LogTest, UnusableFolderOrFileIsIgnoredQuietly) {
  write_file(dir / "plain", "not a folder");
  log_line_in(dir / "plain", "lost");
  log_line_in(dir / "missing", "lost");
  EXPECT_EQ(read_file(dir / "plain"), "not a folder");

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
  if (::chown(log().c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give the file to another user here";
  }
  log_line_in(dir, "planted");
  EXPECT_EQ(read_file(log()), "theirs\n");
}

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
  const std::string old = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", "/var/tmp/u", 1);
  EXPECT_EQ(log_path(), "/var/tmp/u/qado.log");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(log_path(), "/tmp/qado.log");
  if (saved != nullptr) ::setenv("TMPDIR", old.c_str(), 1);
}

}  // namespace
}  // namespace qado::settings
