/*
 * Checks how the problem-report mail link is built: percent encoding of text, the trimmed tail of
 * the log, the assembled mailto link, and the command that reads the log and hands the link to the
 * desktop. The pure functions are tested against tables of inputs with exact outputs. The command
 * tests build a settings store and an app over a fake desktop in a temporary folder, then read
 * back the single launch the fake recorded. Log tails are cut first by line count and then to fit
 * a byte limit, and a lone line over 4096 bytes is cut only between characters.
 */
#include "shell/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake/fake_desktop.h"
#include "settings_test_support.h"

namespace qado::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// "line 1\nline 2\n..." with `count` lines, each followed by a line break.
std::string numbered_lines(int count, std::string_view line_break = "\n") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + std::string(line_break);
  return text;
}

// Letters, digits and - . _ ~ pass through, and every other byte becomes %XX in upper-case hex,
// including NUL and each byte of a multi-byte UTF-8 character; a line feed becomes %0D%0A while a
// lone carriage return stays %0D.
TEST(PercentEncode, UnreservedStayLineFeedsBecomeCrLfEverythingElseIsHex) {
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {" ", "%20"},
      {":", "%3A"},
      {"\n", "%0D%0A"},
      {"\r", "%0D"},
      {"\u00B7", "%C2%B7"},
      {"\u0627", "%D8%A7"},
      {"&body=x?y#z%", "%26body%3Dx%3Fy%23z%25"},
      {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"Qado 1.2.5: problem report", "Qado%201.2.5%3A%20problem%20report"},
  };
  // The length-3 string_view case keeps its leading NUL as input, so encoding goes by the view's
  // size and does not stop at a terminator.
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
}

TEST(LogTail, KeepsTheLastTwentyLinesInFileOrder) {
  std::string expected;
  for (int i = 6; i <= 25; ++i) expected += (i > 6 ? "\n" : "") + ("line " + std::to_string(i));
  EXPECT_EQ(log_tail(numbered_lines(25)), expected);
  // CR LF input gives the same tail, so the carriage return before each line feed goes with the
  // break.
  EXPECT_EQ(log_tail(numbered_lines(25, "\r\n")), expected);
}

TEST(LogTail, LineBreaks) {
  struct Case {
    std::string_view log;
    std::string_view tail;
  };
  const Case cases[] = {
      {"", ""},
      {"\n", ""},
      {"one", "one"},
      {"one\ntwo", "one\ntwo"},
      {"one\ntwo\n", "one\ntwo"},
      {"one\r\ntwo\r\n", "one\ntwo"},
      {"one\n\ntwo\n", "one\n\ntwo"},
      {"a\rb\n", "a\rb"},  // only a carriage return before a line feed belongs to the break
  };
  // Trailing breaks are dropped, but an empty line between two others survives; input that is only
  // a line feed gives an empty tail.
  for (const auto& c : cases) EXPECT_EQ(log_tail(c.log), c.tail) << c.log;
}

TEST(LogTail, DropsTheOldestLinesUntilTheTailFitsNineHundredBytes) {
  // 20 lines of 99 bytes join to 1,999 bytes; nine of them join to 899.
  std::string log;
  // Each line is 98 copies of one letter plus '|', 99 bytes, with letters a to t. Twenty lines
  // joined take 20*99+19 = 1999 bytes, over 900, so the oldest are dropped until nine remain:
  // 9*99+8 = 899. The first line kept is the twelfth, the one made of 'l'.
  for (int i = 0; i < 20; ++i) log += std::string(98, static_cast<char>('a' + i)) + "|\n";
  std::string tail = log_tail(log);
  EXPECT_EQ(tail.size(), 899u);
  EXPECT_THAT(tail, StartsWith(std::string(98, 'l')));
  EXPECT_EQ(tail.back(), '|');

  // Exactly 900 bytes is kept whole.
  std::string exact = std::string(449, 'x') + "\n" + std::string(450, 'y');
  // 449 + 1 + 450 = 900 bytes, equal to the limit, so both lines stay: the limit is inclusive.
  EXPECT_EQ(log_tail(exact), exact);
}

TEST(LogTail, ALoneLongLineIsKeptWhole) {
  std::string last(2000, 'z');
  // The last line alone is over 900 bytes yet is kept whole, and only "short" is dropped, so the
  // byte trimming does not remove the newest line when it is the only one left.
  EXPECT_EQ(log_tail("short\n" + last + "\n"), last);
}

TEST(LogTail, ALoneHugeLineIsCutOnACharacterBoundarySoTheLinkStaysOpenable) {
  std::string huge;
  while (huge.size() < 200'000) huge += "\u0627";  // two bytes each
  huge.insert(0, "x");                             // every character now ends at an odd offset
  std::string tail = log_tail(huge);
  // The cut keeps at most 4096 bytes. Every two-byte character now ends at an odd offset, so an
  // odd length between 4001 and 4095 shows the cut fell between characters and not inside one.
  EXPECT_LE(tail.size(), 4096u);
  EXPECT_GT(tail.size(), 4000u);
  EXPECT_EQ(tail.size() % 2, 1u);
  // The part kept is the start of the line, not its end.
  EXPECT_EQ(huge.substr(0, tail.size()), tail);
}

// The body holds the prompt, two empty lines, a --- separator, a version and platform line, an
// empty line, and then the log tail without its trailing break, all joined with CR LF.
TEST(ProblemReportLink, ExactFormInEnglish) {
  EXPECT_EQ(problem_report_link("en", "12:00:00.000 started\n"),
            "mailto:support@qado.app?subject=Qado%201.2.5%3A%20problem%20report"
            "&body=What%20went%20wrong%3F%20%28write%20here%29%0D%0A%0D%0A%0D%0A---%0D%0A"
            "Qado%201.2.5%20%C2%B7%20Linux%20x86_64%0D%0A%0D%0A12%3A00%3A00.000%20started");
}

TEST(ProblemReportLink, ArabicPromptForAnyOtherLanguageAndNoLogEndsWithTheBreaks) {
  const std::string arabic_prompt = percent_encode("وش صار؟ (اكتب هنا)");
  // Only the exact code "en" picks English: "ar", an empty code, upper-case "EN" and "fr" all get
  // the Arabic prompt. With an empty log the body ends with the two CR LF pairs after the platform
  // line.
  for (std::string_view lang : {"ar", "", "EN", "fr"}) {
    std::string link = problem_report_link(lang, "");
    EXPECT_THAT(link, HasSubstr("&body=" + arabic_prompt + "%0D%0A")) << lang;
    EXPECT_THAT(link, HasSubstr("?subject=Qado%201.2.5%3A%20problem%20report&")) << lang;
    EXPECT_THAT(link, ::testing::EndsWith("x86_64%0D%0A%0D%0A")) << lang;
  }
}

TEST(ProblemReportLink, HostileLogTextCannotEscapeTheBody) {
  std::string hostile =
      "a&to=evil@example.com&cc=x?subject=y#frag%41 \"'<>;|`$(rm -rf ~)\r\n\t\x01\xD8\xA7\n";
  std::string link = problem_report_link("en", hostile);
  // Skips past "&body=", which is 6 characters, to take everything after the body key.
  std::string body = link.substr(link.find("&body=") + 6);
  // Every body byte must be unreserved or '%', so no '&', '?', '#' or raw space from the log can
  // reach the link as a separator.
  EXPECT_EQ(
      body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
      std::string::npos)
      << body;
  // The first '&' in the link is the one before body and there is a single '?', so the log added
  // no extra mailto fields.
  EXPECT_EQ(link.find('&'), link.find("&body="));
  EXPECT_EQ(std::count(link.begin(), link.end(), '?'), 1);
  EXPECT_THAT(body, HasSubstr("a%26to%3Devil%40example.com%26cc%3Dx%3Fsubject%3Dy%23frag%2541"));
}

class ReportCommand : public settings::testing::TempFolderAsTmpdir {
 protected:
  void SetUp() override {
    TempFolderAsTmpdir::SetUp();
    store_.emplace(dir / "settings.json", settings::default_settings());
    // The app is built after the store because it is given the dereferenced store, which must hold
    // a value first.
    app_.emplace(*store_, desktop_, context_, app::TimerService::Clock::Manual);
  }
  // Expects exactly one launch, of the mail-link kind, and returns its argument. With no launch it
  // returns an empty string, so the caller's comparison fails instead of indexing an empty vector.
  std::string opened_link() {
    auto launches = desktop_.launches();
    EXPECT_EQ(launches.size(), 1u);
    if (launches.empty()) return {};
    EXPECT_EQ(launches[0].kind, fake::LaunchCall::Kind::MailLink);
    return launches[0].argument;
  }

  fake::FakeDesktop desktop_;
  std::optional<settings::Store> store_;  // made once the folder exists
  config::AppContext context_;
  std::optional<app::App> app_;
};

TEST_F(ReportCommand, OpensTheLinkWithTheLogOfTheTemporaryFolderAndTheSettingsLanguage) {
  settings::testing::write_file(dir / "qado.log", "10:00:00.000 first\n10:00:01.000 second\n");
  settings::update_settings(*store_, [](settings::Settings& s) { s.lang = "en"; });
  (void)report_problem(*app_, {});
  // The expected link comes from the same pure function, so this checks that the command passes on
  // the log file's contents and the saved language.
  EXPECT_EQ(opened_link(), problem_report_link("en", "10:00:00.000 first\n10:00:01.000 second\n"));
}

TEST_F(ReportCommand, AnUnreadableOrNonUtf8LogGivesAnEmptyTailAndNothingIsLogged) {
  settings::testing::write_file(dir / "qado.log", "bad \xC3\x28 bytes\n");
  (void)report_problem(*app_, {});
  // 0xC3 followed by 0x28 is not valid UTF-8, so the log counts as empty; the language was not set
  // to "en", so the Arabic prompt is expected.
  EXPECT_EQ(opened_link(), problem_report_link("ar", ""));
  // The log file is byte-for-byte unchanged, so the command wrote no line about the bad log.
  EXPECT_EQ(settings::testing::read_file(dir / "qado.log"), "bad \xC3\x28 bytes\n");
}

TEST_F(ReportCommand, AMailProgramThatCannotStartIsSilent) {
  desktop_.set_launcher_failure(true);
  (void)report_problem(*app_, {});
  EXPECT_TRUE(desktop_.launches().empty());
  // With the launcher failing, the fake records no launch and no log file is created, not even
  // with an error line.
  EXPECT_FALSE(std::filesystem::exists(dir / "qado.log"));
}

}  // namespace
}  // namespace qado::shell
