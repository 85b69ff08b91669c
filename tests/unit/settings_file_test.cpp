/*
 * Pins down the settings record's two JSON forms and the reader's rules, then the load and save
 * paths built on them. serialize_settings and serialize_settings_pretty must give byte-exact
 * texts, and deserialize_settings gives nullopt for any text that breaks a rule, otherwise the
 * defaults overlaid with the fields present. load_settings_file and load_settings fall back to
 * defaults, keep a .bad copy of an unreadable file and write to the log. save_settings writes a
 * temporary file beside the target and replaces the target with it, so each failing save case
 * checks that the old file is untouched and no temporary file stays.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "settings_test_support.h"

namespace qado::settings {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::TempFolderAsTmpdir;
using testing::write_file;
using namespace std::string_literals;

// Exact pretty form of default_settings: two-space indent, keys in a fixed order, and an empty
// array or object written as [] or {} on one line. The SaveSettings tests compare the file against
// it to show a failed save left an earlier default save in place.
const std::string DEFAULT_FILE_FORM = R"({
  "shortcut": "Ctrl+Alt+K",
  "shortcut_ar": "",
  "shortcut_en": "",
  "shortcut_undo": "Ctrl+Alt+Z",
  "shortcut_num": "Ctrl+Alt+N",
  "enabled": true,
  "paused_until": 0,
  "switch_layout": true,
  "show_toast": true,
  "line_fallback": true,
  "double_shift": true,
  "layout_hints": true,
  "auto_update": true,
  "pause_fullscreen": true,
  "update_seen": "",
  "excluded_apps": [],
  "ignored_words": [],
  "app_layouts": {},
  "lang": "ar",
  "theme": "dark",
  "first_run_done": false,
  "total": 0,
  "total_ar": 0,
  "total_en": 0,
  "last_fix": 0,
  "days": {}
})";

// A record in which every kind of field holds a non-default value.
Settings full_record() {
  // Values at the edges of each integer type and strings, lists and maps with more than one entry,
  // so a field lost or mistyped in either direction shows up.
  Settings r;
  r.shortcut = "Ctrl+Shift+Space";
  r.shortcut_ar = "Alt+A";
  r.shortcut_en = "Alt+E";
  r.shortcut_undo = "";
  r.enabled = false;
  // Written as a subtraction because 9223372036854775808 does not fit in a signed 64-bit literal
  // before negation; the value is INT64_MIN.
  r.paused_until = -9'223'372'036'854'775'807 - 1;
  r.double_shift = false;
  r.update_seen = "1.3.0";
  r.excluded_apps = {"notepad.exe", "code"};
  r.ignored_words = {"qado"};
  // Given with word before kitty; both expected forms list kitty first, so map keys come out
  // sorted rather than in insertion order.
  r.app_layouts = {{"word", "ar"}, {"kitty", "en"}};
  r.lang = "en";
  r.theme = "light";
  r.first_run_done = true;
  // UINT64_MAX; the expected forms show all twenty digits, a value a double cannot hold exactly.
  r.total = 18'446'744'073'709'551'615u;
  r.total_ar = 3;
  r.total_en = 4;
  r.last_fix = 1'717'000'000;
  r.days = {{"2024-05-01", 2}, {"2024-04-30", 5}};
  return r;
}

TEST(SettingsForms, DefaultRecordFileFormIsExact) {
  // A byte-for-byte comparison, so any change to spacing, key order or a default value breaks it.
  EXPECT_EQ(serialize_settings_pretty(default_settings()), DEFAULT_FILE_FORM);
}

TEST(SettingsForms, EveryKindOfFieldInBothForms) {
  const std::string pretty = R"({
  "shortcut": "Ctrl+Shift+Space",
  "shortcut_ar": "Alt+A",
  "shortcut_en": "Alt+E",
  "shortcut_undo": "",
  "shortcut_num": "Ctrl+Alt+N",
  "enabled": false,
  "paused_until": -9223372036854775808,
  "switch_layout": true,
  "show_toast": true,
  "line_fallback": true,
  "double_shift": false,
  "layout_hints": true,
  "auto_update": true,
  "pause_fullscreen": true,
  "update_seen": "1.3.0",
  "excluded_apps": [
    "notepad.exe",
    "code"
  ],
  "ignored_words": [
    "qado"
  ],
  "app_layouts": {
    "kitty": "en",
    "word": "ar"
  },
  "lang": "en",
  "theme": "light",
  "first_run_done": true,
  "total": 18446744073709551615,
  "total_ar": 3,
  "total_en": 4,
  "last_fix": 1717000000,
  "days": {
    "2024-04-30": 5,
    "2024-05-01": 2
  }
})";
  // The same keys in the same order as the pretty form; only whitespace differs.
  const std::string compact =
      R"({"shortcut":"Ctrl+Shift+Space","shortcut_ar":"Alt+A","shortcut_en":"Alt+E",)"
      R"("shortcut_undo":"","shortcut_num":"Ctrl+Alt+N","enabled":false,)"
      R"("paused_until":-9223372036854775808,"switch_layout":true,"show_toast":true,)"
      R"("line_fallback":true,"double_shift":false,"layout_hints":true,"auto_update":true,)"
      R"("pause_fullscreen":true,"update_seen":"1.3.0","excluded_apps":["notepad.exe","code"],)"
      R"("ignored_words":["qado"],"app_layouts":{"kitty":"en","word":"ar"},"lang":"en",)"
      R"("theme":"light","first_run_done":true,"total":18446744073709551615,"total_ar":3,)"
      R"("total_en":4,"last_fix":1717000000,"days":{"2024-04-30":5,"2024-05-01":2}})";
  EXPECT_EQ(serialize_settings_pretty(full_record()), pretty);
  EXPECT_EQ(serialize_settings(full_record()), compact);
  // Not one space in the compact form, not even after a colon or comma.
  EXPECT_EQ(serialize_settings(default_settings()).find(' '), std::string::npos);
}

TEST(SettingsForms, EscapesOnlyQuoteBackslashAndControls) {
  Settings r;
  r.update_seen = "a\"b\\c\td/\x7f سلام\x01\x1f\b\f\n\r"s + '\0';
  const std::string expected = R"("update_seen":"a\"b\\c\td/)"
                               "\x7f سلام"
                               R"(\u0001\u001f\b\f\n\r\u0000")";
  EXPECT_NE(serialize_settings(r).find(expected), std::string::npos) << serialize_settings(r);
  // The pretty form reads back to the same record, NUL included.
  EXPECT_EQ(deserialize_settings(serialize_settings_pretty(r)), r);
}

TEST(SettingsForms, BytesThatAreNotUtf8AreWrittenAsReplacementCharacter) {
  Settings r;
  r.update_seen =
      "a\xff"
      "b\xc3";
  // Each invalid byte, the lone 0xff and the cut lead byte 0xc3 at the end, becomes U+FFFD (EF BF
  // BD), so the written text stays valid UTF-8 and is readable again, though not as the original
  // bytes.
  EXPECT_NE(serialize_settings(r).find("\"a\xEF\xBF\xBD"
                                       "b\xEF\xBF\xBD\""),
            std::string::npos);
  EXPECT_TRUE(deserialize_settings(serialize_settings(r)).has_value());
}

TEST(SettingsForms, BothFormsReadBackUnchanged) {
  Settings r = full_record();
  // Non-ASCII text with quotes in a list, and backslashes in a map key, to check escaping inside
  // arrays and object keys.
  r.excluded_apps.push_back("قدو \"x\"");
  r.app_layouts["\\path\\app"] = "en";
  for (const auto& text : {serialize_settings(r), serialize_settings_pretty(r)}) {
    EXPECT_EQ(deserialize_settings(text), r) << text;
  }
}

// Texts that break a reading rule: each gives no record at all.
TEST(SettingsReadingRules, UnreadableTexts) {
  // A top-level array of 27 values, one more than the 26 fields the array form fills by position;
  // the first element is a string so only the count is wrong.
  const std::string twenty_seven = [] {
    std::string a = "[";
    for (int i = 0; i < 27; ++i) a += i == 0 ? "\"x\"" : ",0";
    return a + "]";
  }();
  // Among the cases: a byte-order mark, a top level that is neither object nor array, comments,
  // negative, fractional or exponent integers, out-of-range numbers, wrong value types, a
  // top-level key repeated or repeated through an escape, raw control characters in strings, lone
  // or mismatched surrogates, overlong or out-of-range UTF-8, bad escapes, trailing text even
  // after a NUL, trailing commas, single quotes, malformed values even under an unknown key, and
  // wrong shapes for lists and maps.
  const std::vector<std::string> cases = {
      "",
      " \n\t\r ",
      "\xEF\xBB\xBF{}",
      "\"text\"",
      "42",
      "true",
      "null",
      "x{}",
      "\0{}"s,
      "// note\n{}",
      R"({"total":-1})",
      R"({"enabled":null})",
      R"({"paused_until":1.5})",
      R"({"total":1.0})",
      R"({"last_fix":1e3})",
      R"({"paused_until":9223372036854775808})",
      R"({"total":18446744073709551616})",
      R"({"days":{"2024-01-01":-1}})",
      R"({"enabled":"true"})",
      R"({"lang":1})",
      R"({"lang":"en","theme":"dark","lang":"en"})",
      R"({"lang":"en","l\u0061ng":"ar"})",
      "{\"lang\":\"a\tb\"}",
      R"({"lang":"\ud800"})",
      R"({"lang":"\udc00"})",
      R"({"lang":"\ud800\u0041"})",
      "{\"lang\":\"\xff\"}",
      "{\"lang\":\"\xc0\xaf\"}",
      "{\"lang\":\"\xed\xa0\x80\"}",
      "{\"lang\":\"\xf4\x90\x80\x80\"}",
      R"({"lang":"\x"})",
      R"({} x)",
      "{}\n\0"s,
      "{}\0 garbage"s,
      "{}{}",
      R"({"lang":"en",})",
      R"({'lang':'en'})",
      R"({"future":[1,}})",
      R"({"excluded_apps":"a"})",
      R"({"excluded_apps":["a",1]})",
      R"({"excluded_apps":[["a"]]})",
      R"({"app_layouts":{"a":1}})",
      R"({"app_layouts":[]})",
      R"({"days":[]})",
      R"({"days":{"d":1.0}})",
      R"([true])",
      R"(["a",)",
      twenty_seven,
      // Numbers beyond the range of double where a field would take them, and texts that are
      // not JSON around such numbers.
      R"({"total":1e309})",
      R"({"last_fix":-1e309})",
      "{\"total\":" + std::string(400, '9') + "}",
      R"({"days":{"d":1e999}})",
      R"(["x",1e999])",
      R"({"x":1e999e5})",
      R"({"x":1e999.5})",
      R"({"x":01e999})",
      R"({"x":-})",
      R"({"x":1e999,"lang":"en")",
      R"(1e999)",
  };
  // A single violation anywhere gives nullopt, not a partial record, even for fields read before
  // it.
  for (const auto& text : cases) {
    EXPECT_EQ(deserialize_settings(text), std::nullopt) << "input: " << text;
  }
}

// Texts that are read: each gives the defaults with the listed change.
TEST(SettingsReadingRules, ReadableTexts) {
  // change edits a copy of the defaults into the record the text must give.
  struct Case {
    std::string text;
    std::function<void(Settings&)> change;
  };
  // Unknown keys, including one differing only in case, are skipped with any nested value; an
  // escaped key is compared after unescaping; an array fills fields in order and leaves the rest
  // at defaults.
  const std::vector<Case> cases = {
      {"{}", [](Settings&) {}},
      {"[]", [](Settings&) {}},
      {" \t\r\n{\"lang\":\"en\"}\n ", [](Settings& s) { s.lang = "en"; }},
      {R"({"future":{"a":[1,{"b":null}],"c":-2.5e-3},"theme":"light"})",
       [](Settings& s) { s.theme = "light"; }},
      {R"({"Lang":"en","theme":"light","x":null})", [](Settings& s) { s.theme = "light"; }},
      {R"({"l\u0061ng":"en"})", [](Settings& s) { s.lang = "en"; }},
      {R"(["Ctrl+Q"])", [](Settings& s) { s.shortcut = "Ctrl+Q"; }},
      {R"(["a","b","c","d","e",false,-7])",
       [](Settings& s) {
         s.shortcut = "a";
         s.shortcut_ar = "b";
         s.shortcut_en = "c";
         s.shortcut_undo = "d";
         s.shortcut_num = "e";
         s.enabled = false;
         s.paused_until = -7;
       }},
      {R"({"days":{"2024-01-01":1,"2024-01-01":7},"app_layouts":{"a":"ar","a":"en"}})",
       [](Settings& s) {
         // Inside days and app_layouts a repeated key keeps its last value, unlike a repeated
         // top-level key.
         s.days = {{"2024-01-01", 7}};
         s.app_layouts = {{"a", "en"}};
       }},
      {R"({"ignored_words":["b","a","b"],"excluded_apps":[]})",
       [](Settings& s) {
         // Lists keep their order and duplicates.
         s.ignored_words = {"b", "a", "b"};
       }},
      {R"({"paused_until":-9223372036854775808,"last_fix":9223372036854775807,)"
       R"("total":18446744073709551615,"total_en":-0})",
       [](Settings& s) {
         // Exact 64-bit limits are accepted; total_en given as -0 is read as 0, while -1 is
         // refused.
         s.paused_until = INT64_MIN;
         s.last_fix = INT64_MAX;
         s.total = UINT64_MAX;
       }},
      {R"({"update_seen":"\ud83d\ude00 \u0627\/"})",
       [](Settings& s) { s.update_seen = "\U0001F600 \u0627/"; }},
      // Numbers beyond the range of double under unknown keys are skipped like any value.
      {R"({"x":1e309,"y":-1E+999,"lang":"en"})", [](Settings& s) { s.lang = "en"; }},
      {"{\"x\":" + std::string(400, '9') + ",\"lang\":\"en\"}", [](Settings& s) { s.lang = "en"; }},
      {R"({"x":[1,{"y":1e999,"z":"1e999 \"1e999\""}],"q\"1e999":2e999,"theme":"light"})",
       [](Settings& s) { s.theme = "light"; }},
      {R"({"x":1e-999,"total":5})", [](Settings& s) { s.total = 5; }},
      {R"({"lang":"  xx ","theme":"","days":{"a":1,"b":2,"c":3}})",
       [](Settings& s) {
         // Strings are taken as they stand: lang and theme are neither trimmed nor checked against
         // known values, and days keys need not have any set shape.
         s.lang = "  xx ";
         s.theme = "";
         s.days = {{"a", 1}, {"b", 2}, {"c", 3}};
       }},
  };
  for (const auto& [text, change] : cases) {
    Settings expected = default_settings();
    change(expected);
    // The whole record is compared, so any field changed beyond the listed ones fails the case.
    EXPECT_EQ(deserialize_settings(text), expected) << "input: " << text;
  }
}

// The array form maps element i to the i-th key of the file form; maps given in another order
// still compare equal.
TEST(SettingsReadingRules, ArrayOfAllTwentySixValues) {
  const Settings r = full_record();
  const std::string array =
      R"(["Ctrl+Shift+Space","Alt+A","Alt+E","","Ctrl+Alt+N",false,-9223372036854775808,)"
      R"(true,true,true,false,true,true,true,"1.3.0",["notepad.exe","code"],["qado"],)"
      R"({"word":"ar","kitty":"en"},"en","light",true,18446744073709551615,3,4,1717000000,)"
      R"({"2024-05-01":2,"2024-04-30":5}])";
  EXPECT_EQ(deserialize_settings(array), r);
}

// The last extension of the file name is replaced by .json.tmp, or .json.tmp is appended when
// there is none; a leading dot does not start an extension, and a dot in a folder name is ignored.
TEST(TempJsonPath, ReplacesTheExtension) {
  EXPECT_EQ(temp_json_path("/d/settings.json"), "/d/settings.json.tmp");
  EXPECT_EQ(temp_json_path("/d/a.b.c"), "/d/a.b.json.tmp");
  EXPECT_EQ(temp_json_path("/d/settings"), "/d/settings.json.tmp");
  EXPECT_EQ(temp_json_path("/d/.hidden"), "/d/.hidden.json.tmp");
  EXPECT_EQ(temp_json_path("/d.x/name"), "/d.x/name.json.tmp");
}

// The log goes to the test's folder.
class LoadSettings : public TempFolderAsTmpdir {
 protected:
  // Tests look for a message with find, so the time stamp at the start of each line does not
  // matter.
  std::string log_text() const { return read_file(dir / "qado.log"); }
};

// On each failure the load gives the defaults and never rewrites the path: a missing file is not
// created, and a broken one keeps its bytes.
TEST_F(LoadSettings, MissingOrUnreadableFileGivesDefaultsAndIsLeftAlone) {
  const auto path = dir / "settings.json";
  EXPECT_EQ(load_settings(path), default_settings());
  EXPECT_FALSE(std::filesystem::exists(path));

  // total -1 breaks a rule, so the whole text is refused though lang is fine.
  const std::string broken = R"({"lang":"en","total":-1})";
  write_file(path, broken);
  EXPECT_EQ(load_settings(path), default_settings());
  EXPECT_EQ(read_file(path), broken);

  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(load_settings(path), default_settings());

  // The load does not wait for a FIFO, and keeps no copy of a folder or a FIFO, but says so.
  std::filesystem::remove(path);
  // Opening a FIFO for reading would block until a writer comes; the load returns at once instead.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(load_settings(path), default_settings());
  // The .bad copy still holds the broken text from the earlier step, so neither the folder nor the
  // FIFO overwrote it.
  EXPECT_EQ(read_file(damaged_copy_path(path)), broken);
  EXPECT_NE(log_text().find("settings.json is not a regular file, the defaults are used\n"),
            std::string::npos)
      << log_text();
}

// A link to itself fails to open; the load renames the link to the .bad name instead of copying,
// so the original name is free and nothing at it remains.
TEST_F(LoadSettings, AFileThatCannotBeOpenedIsMovedAsideAndLogged) {
  // A link to itself cannot be opened, even by root; the first save would replace it.
  const auto path = dir / "settings.json";
  std::filesystem::create_symlink("settings.json", path);
  const LoadedSettings loaded = load_settings_file(path);
  EXPECT_EQ(loaded.record, default_settings());
  EXPECT_FALSE(loaded.from_file);
  // stamp tests false when no file was read.
  EXPECT_FALSE(loaded.stamp);
  EXPECT_TRUE(std::filesystem::is_symlink(damaged_copy_path(path)));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  EXPECT_NE(log_text().find("settings.json cannot be opened ("), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("), moved to settings.json.bad\n"), std::string::npos) << log_text();
}

// A hard link already at the .bad name would let the copy write through to other; the load refuses
// it, other keeps its content, and the log gives the reason.
TEST_F(LoadSettings, ACopyThroughASecondNameIsRefusedAndLogged) {
  const auto path = dir / "settings.json";
  const auto other = dir / "other";
  write_file(other, "precious");
  std::filesystem::create_hard_link(other, damaged_copy_path(path));
  write_file(path, "{broken");
  EXPECT_EQ(load_settings(path), default_settings());
  EXPECT_EQ(read_file(other), "precious");
  EXPECT_NE(log_text().find("settings.json is unreadable, keeping a copy failed: "),
            std::string::npos)
      << log_text();
  EXPECT_NE(log_text().find("has more than one name"), std::string::npos) << log_text();
}

TEST_F(LoadSettings, ReadsAFile) {
  const auto path = dir / "settings.json";
  write_file(path, serialize_settings_pretty(full_record()));
  const LoadedSettings loaded = load_settings_file(path);
  EXPECT_EQ(loaded.record, full_record());
  EXPECT_TRUE(loaded.from_file);
  // stamp equals what file_stamp gives for the unchanged file.
  EXPECT_EQ(loaded.stamp, file_stamp(path));
  EXPECT_TRUE(loaded.stamp);
}

TEST_F(LoadSettings, UnreadableFileIsKeptBeforeTheFirstSaveReplacesIt) {
  const auto path = dir / "settings.json";
  const auto copy = dir / "settings.json.bad";
  EXPECT_EQ(damaged_copy_path(path), copy);
  std::string padded = R"({"lang":"en"})";
  // One byte over SETTINGS_MAX_BYTES, so an otherwise valid text is refused for its size alone;
  // the next test shows exactly the limit is accepted.
  padded.resize(SETTINGS_MAX_BYTES + 1, ' ');
  const std::vector<std::string> damaged = {
      R"({"lang":"en",})",
      "\xEF\xBB\xBF{}",
      "",
      padded,
  };
  // For each damaged text the load gives defaults, leaves the file as it is and copies it to .bad;
  // the save then replaces settings.json but not the copy.
  for (const auto& text : damaged) {
    write_file(path, text);
    EXPECT_EQ(load_settings(path), default_settings());
    EXPECT_EQ(read_file(path), text);
    EXPECT_TRUE(read_file(copy) == text) << "copy of " << text.substr(0, 40);
    EXPECT_TRUE(save_settings(path, full_record()));
    EXPECT_TRUE(read_file(copy) == text);
  }
  EXPECT_NE(log_text().find("settings.json is unreadable, kept as settings.json.bad\n"),
            std::string::npos)
      << log_text();

  // The copy gets owner-only permissions, 0600.
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A readable file of exactly SETTINGS_MAX_BYTES bytes and a missing file both load without making
// a .bad copy or a log file.
TEST_F(LoadSettings, NothingIsKeptForAReadableOrMissingFile) {
  const auto path = dir / "settings.json";
  EXPECT_EQ(load_settings(path), default_settings());
  std::string padded = R"({"lang":"en"})";
  padded.resize(SETTINGS_MAX_BYTES, ' ');
  write_file(path, padded);
  EXPECT_EQ(load_settings(path).lang, "en");
  EXPECT_FALSE(std::filesystem::exists(damaged_copy_path(path)));
  EXPECT_FALSE(std::filesystem::exists(dir / "qado.log"));
}

using SaveSettings = TempFolder;

// The saved file has mode 0600 even when a temporary file left with 0644 by an earlier save is in
// the way, so its mode is not passed on.
TEST_F(SaveSettings, FilesArePrivate) {
  const auto path = dir / "settings.json";
  const auto mode_of = [](const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 07777;
  };
  ASSERT_TRUE(save_settings(path, full_record()));
  EXPECT_EQ(mode_of(path), 0600u);

  // A temporary file left readable by others, from an earlier failed save.
  write_file(temp_json_path(path), "leftover");
  ::chmod(temp_json_path(path).c_str(), 0644);
  ASSERT_TRUE(save_settings(path, default_settings()));
  EXPECT_EQ(mode_of(path), 0600u);
}

// A symlink, a dangling symlink or a FIFO at the temporary name makes the save fail instead of
// writing through the link (changing target or creating dir/new) or blocking on the FIFO;
// settings.json keeps its earlier default form.
TEST_F(SaveSettings, RefusesALinkOrAFifoAtTheTemporaryName) {
  const auto path = dir / "settings.json";
  const auto temp = temp_json_path(path);
  const auto target = dir / "target";
  ASSERT_TRUE(save_settings(path, default_settings()));
  write_file(target, "precious");

  const std::vector<std::pair<std::string, std::function<void()>>> plants = {
      {"symlink", [&] { std::filesystem::create_symlink(target, temp); }},
      {"dangling symlink", [&] { std::filesystem::create_symlink(dir / "new", temp); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); }},
  };
  for (const auto& [name, plant] : plants) {
    plant();
    EXPECT_FALSE(save_settings(path, full_record())) << name;
    EXPECT_EQ(read_file(path), DEFAULT_FILE_FORM) << name;
    EXPECT_EQ(read_file(target), "precious") << name;
    EXPECT_FALSE(std::filesystem::exists(dir / "new")) << name;
    // Each plant is removed before the next, and the last save shows the path works once it is
    // cleared.
    std::filesystem::remove(temp);
  }
  EXPECT_TRUE(save_settings(path, full_record()));
}

// A hard link at the temporary name would let the save write into other; the save fails with the
// reason in its error.
TEST_F(SaveSettings, RefusesATemporaryFileWithASecondName) {
  const auto path = dir / "settings.json";
  const auto other = dir / "other";
  ASSERT_TRUE(save_settings(path, default_settings()));
  write_file(other, "precious");
  std::filesystem::create_hard_link(other, temp_json_path(path));
  const auto saved = save_settings(path, full_record());
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("has more than one name"), std::string::npos) << saved.error();
  EXPECT_EQ(read_file(other), "precious");
  EXPECT_EQ(read_file(path), DEFAULT_FILE_FORM);
}

// SETTINGS_MAX_BYTES / 2 + 1 quotation marks each become two bytes, so the file form exceeds
// SETTINGS_MAX_BYTES by at least two; the save refuses before touching the file.
TEST_F(SaveSettings, NeverWritesAFileTheReaderWouldRefuse) {
  // Quotation marks double in the file form: the record is small in memory, the file too large.
  const auto path = dir / "settings.json";
  ASSERT_TRUE(save_settings(path, default_settings()));
  Settings huge;
  huge.ignored_words = {std::string(SETTINGS_MAX_BYTES / 2 + 1, '"')};
  const auto saved = save_settings(path, huge);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("larger than the reader takes"), std::string::npos) << saved.error();
  EXPECT_EQ(read_file(path), DEFAULT_FILE_FORM);
}

TEST_F(SaveSettings, FailedRenameIsReportedAndLeavesNoTemporaryFile) {
  // A folder that is not empty cannot be replaced by a file, even by root.
  const auto path = dir / "settings.json";
  // A folder that is not empty at the path makes the final replacement fail, after the temporary
  // file was written; the save removes that file.
  std::filesystem::create_directories(path / "inside");
  const auto saved = save_settings(path, full_record());
  EXPECT_FALSE(saved);
  EXPECT_NE(saved.error().find("settings.json"), std::string::npos) << saved.error();
  EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
  EXPECT_FALSE(std::filesystem::exists(temp_json_path(path)));
}

// A write that stops short, as on a full disk: a limit on the size of the files this process
// writes does that for root too.
TEST_F(SaveSettings, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const auto path = dir / "settings.json";
  ASSERT_TRUE(save_settings(path, default_settings()));
  // Once without and once with an older temporary file present; neither is left behind after the
  // write fails.
  for (const bool leftover : {false, true}) {
    if (leftover) write_file(temp_json_path(path), "leftover from an earlier failed save");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past RLIMIT_FSIZE sends SIGXFSZ, which ends the process by default; ignoring it
    // makes the write fail instead.
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 100 bytes is less than the pretty form of full_record, so the write stops partway.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are restored right after the call, before any check, so a failed
    // check cannot leave them set.
    const auto saved = save_settings(path, full_record());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(saved) << leftover;
    EXPECT_NE(saved.error().find("cannot write"), std::string::npos) << saved.error();
    EXPECT_EQ(read_file(path), DEFAULT_FILE_FORM) << leftover;
    EXPECT_FALSE(std::filesystem::exists(temp_json_path(path))) << leftover;
  }
  EXPECT_TRUE(save_settings(path, full_record()));
  EXPECT_EQ(read_file(path), serialize_settings_pretty(full_record()));
}

TEST_F(SaveSettings, WritesTheFileFormAndLeavesNoTemporaryFile) {
  const auto path = dir / "settings.json";
  write_file(path, "old");
  EXPECT_TRUE(save_settings(path, full_record()));
  EXPECT_EQ(read_file(path), serialize_settings_pretty(full_record()));
  EXPECT_FALSE(std::filesystem::exists(temp_json_path(path)));
}

TEST_F(SaveSettings, FailedTemporaryWriteKeepsTheOldFile) {
  const auto path = dir / "settings.json";
  ASSERT_TRUE(save_settings(path, default_settings()));
  // A folder where the temporary file should go cannot be opened for writing, even by root.
  std::filesystem::create_directory(temp_json_path(path));
  EXPECT_FALSE(save_settings(path, full_record()));
  EXPECT_EQ(read_file(path), DEFAULT_FILE_FORM);

  std::filesystem::remove(temp_json_path(path));
  // A leftover longer than the new text; the saved file must not keep its tail.
  write_file(temp_json_path(path), "leftover from an earlier failed save, longer than the rest");
  EXPECT_TRUE(save_settings(path, full_record()));
  EXPECT_EQ(read_file(path), serialize_settings_pretty(full_record()));
}

// A missing parent folder is not created by the save.
TEST_F(SaveSettings, MissingFolderFailsQuietly) {
  EXPECT_FALSE(save_settings(dir / "gone" / "settings.json", full_record()));
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

}  // namespace
}  // namespace qado::settings
