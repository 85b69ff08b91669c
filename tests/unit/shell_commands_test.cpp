// The page commands on the in-memory desktop: replies and error texts, what each one changes, saves
// and announces, and the arguments it refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/permissions.h"
#include "settings/limits.h"
#include "settings/log.h"
#include "settings/settings_file.h"
#include "shell/commands.h"
#include "shell/run.h"
#include "shell/tray.h"
#include "shell_test_support.h"

namespace qado::shell::testing {
namespace {

using nlohmann::json;

// dispatch_command's return value goes in handled; ok and text come from its reply callback, and
// they stay false and empty if that callback is not called.
struct Answer {
  bool handled = false;
  bool ok = false;
  std::string text;  // the reply's JSON text, or the error
};

// SetUp adds the tray icon first so that the tests can read the labels of the tray menu.
class CommandsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(fake.tray()
                    .create(
                        TRAY_ID, icon, "Qado", {}, [](std::string_view) {},
                        [](const platform::TrayIconEvent&) {})
                    .ok());
  }

  // Runs dispatch_command on the main thread; the callback writes into the Answer by reference,
  // and the Answer is returned once on_main is back.
  Answer call(std::string_view command, std::string_view args_json = "{}") {
    Answer answer;
    on_main([&] {
      answer.handled =
          dispatch_command(app, command, json::parse(args_json), [&](bool ok, std::string text) {
            answer.ok = ok;
            answer.text = std::move(text);
          });
    });
    return answer;
  }

  // Expects the command to be handled and to succeed, then parses its reply text as JSON.
  json reply_of(std::string_view command, std::string_view args_json = "{}") {
    Answer answer = call(command, args_json);
    EXPECT_TRUE(answer.handled && answer.ok) << command << ": " << answer.text;
    return json::parse(answer.text);
  }

  // Gives empty text when there is no tray or its menu has no items.
  std::string menu_first_label() {
    auto tray = fake.tray_state();
    return tray && !tray->menu.empty() ? tray->menu.front().label : std::string();
  }

  std::string file_text() { return settings::testing::read_file(store.path); }
};

TEST_F(CommandsTest, LanguageIsEnglishOnlyForExactlyEnAndTheTrayFollows) {
  // Only the exact text en stores English; other case, empty text and any other language all store
  // ar.
  const std::pair<const char*, const char*> cases[] = {
      {"en", "en"}, {"EN", "ar"}, {"", "ar"}, {"fr", "ar"}, {"ar", "ar"}};
  for (const auto& [given, stored_lang] : cases) {
    json reply = reply_of("set_lang", json{{"lang", given}}.dump());
    EXPECT_EQ(reply["lang"], stored_lang) << given;
    EXPECT_EQ(stored().lang, stored_lang);
    // The tray menu follows the stored language after each change.
    EXPECT_EQ(menu_first_label(), std::string(stored_lang) == "en" ? "Open Qado" : "فتح قدو");
  }
  // A language change sends no settings-changed event.
  EXPECT_TRUE(events(app::EVENT_SETTINGS_CHANGED).empty());
}

TEST_F(CommandsTest, ThemeIsStoredAsGiven) {
  // The theme is not checked against a list; any text within its byte limit is kept.
  EXPECT_EQ(reply_of("set_theme", R"({"theme":"sepia"})")["theme"], "sepia");
  EXPECT_EQ(stored().theme, "sepia");
}

TEST_F(CommandsTest, MissingOrMistypedArgumentsChangeNothing) {
  // Each case lacks an argument, or gives one of the wrong JSON type or shape: 1.5, the text 15 or
  // the largest 64-bit unsigned value for minutes, 0 for a true-or-false value, a string for a
  // list, three numbers for the card.
  const std::pair<const char*, const char*> cases[] = {
      {"set_pause", R"({"minutes":1.5})"},
      {"set_pause", R"({"minutes":"15"})"},
      {"set_pause", R"({"minutes":18446744073709551615})"},
      {"set_pause", "{}"},
      {"set_lang", R"({"lang":null})"},
      {"set_option", R"({"key":"show_toast","value":"false"})"},
      {"set_option", R"({"value":false})"},
      {"set_shortcut", R"({"kind":"ar"})"},
      {"set_excluded", R"({"apps":["a",1]})"},
      {"set_ignored", R"({"words":"word"})"},
      {"set_app_layout", R"({"exe":"x"})"},
      {"suspend_shortcuts", R"({"suspend":0})"},
      {"convert_text", R"({"text":5})"},
      {"open_contact", "{}"},
      {"toast_layout", R"({"card":[1,2,3]})"},
      {"toast_layout", R"({"card":[1,2,3,4],"ignore":[1,2]})"},
  };
  const settings::Settings before = stored();
  for (const auto& [command, args] : cases) {
    Answer answer = call(command, args);
    EXPECT_TRUE(answer.handled) << command;
    EXPECT_FALSE(answer.ok) << command << " " << args;
    EXPECT_NE(answer.text.find("invalid args"), std::string::npos) << answer.text;
  }
  // Nothing was stored, and since no command saved, no file was created.
  EXPECT_EQ(stored(), before);
  EXPECT_FALSE(std::filesystem::exists(store.path));
}

TEST_F(CommandsTest, UnknownNamesAreNotHandled) {
  // Names match exactly, case included, and framework commands are not handled by
  // dispatch_command.
  for (const char* name : {"get_setting", "Get_Settings", "", "framework/app/version"})
    EXPECT_FALSE(call(name).handled) << name;
}

TEST_F(CommandsTest, OptionsSetTheirSwitchOnlyButAlwaysSave) {
  json reply = reply_of("set_option", R"({"key":"double_shift","value":false})");
  EXPECT_FALSE(reply["double_shift"]);
  EXPECT_FALSE(stored().double_shift);

  // The file is removed to show that set_option writes it again even when the record does not
  // change.
  std::filesystem::remove(store.path);
  reply = reply_of("set_option", R"({"key":"enabled","value":false})");
  // The key enabled is not changed through set_option: the reply and the record keep it on.
  EXPECT_TRUE(reply["enabled"]);
  EXPECT_TRUE(stored().enabled);
  EXPECT_TRUE(std::filesystem::exists(store.path));  // rewritten all the same
  EXPECT_TRUE(events(app::EVENT_SETTINGS_CHANGED).empty());
}

TEST_F(CommandsTest, PauseFullscreenReappliesTheShortcuts) {
  // With a full-screen window in front and pause_fullscreen on, applying the shortcuts registers
  // none.
  app.FULLSCREEN_IN_FRONT = true;
  on_main([&] { apply_shortcuts(app, stored()); });
  EXPECT_TRUE(fake.registered_shortcuts().empty());
  const auto status_events = events(app::EVENT_SHORTCUT_STATUS).size();

  // Turning pause_fullscreen off applies the shortcuts again, which registers the three defaults
  // and sends shortcut status.
  reply_of("set_option", R"({"key":"pause_fullscreen","value":false})");
  EXPECT_EQ(fake.registered_shortcuts().size(), 3u);  // Ctrl+Alt+K, Ctrl+Alt+Z, Ctrl+Alt+N
  EXPECT_GT(events(app::EVENT_SHORTCUT_STATUS).size(), status_events);
  // fullscreen_paused now replies false, though the full-screen window is still in front.
  EXPECT_EQ(reply_of("fullscreen_paused"), false);
}

// One set_shortcut attempt and the error text it must give.
struct ShortcutCase {
  const char* kind;
  const char* combo;
  const char* error;  // nullptr: accepted
};

TEST_F(CommandsTest, ShortcutChangesAndTheirErrors) {
  // The cases run in order on the record as earlier cases left it. An empty combo is required for
  // smart but clears ar. The unknown kind gives invalid for a free combination yet duplicate for
  // the undo shortcut's text, so the duplicate check comes first.
  const ShortcutCase cases[] = {
      {"smart", "", "required"},
      {"smart", "Ctrl+Alt+K", nullptr},  // its own current text
      {"ar", "ctrl+alt+k", "duplicate"},
      // The same keys in another order are no duplicate by text, but this process already holds
      // the combination for the main shortcut.
      {"ar", "Alt+Ctrl+K", "taken"},
      {"ar", "Ctrl+Nothing", "invalid"},
      {"bogus", "Ctrl+Alt+Q", "invalid"},
      {"bogus", "ctrl+alt+z", "duplicate"},
      {"en", "Ctrl+Alt+E", nullptr},
      {"ar", "", nullptr},
  };
  for (const ShortcutCase& c : cases) {
    const settings::Settings before = stored();
    Answer answer = call("set_shortcut", json{{"kind", c.kind}, {"combo", c.combo}}.dump());
    ASSERT_TRUE(answer.handled);
    if (c.error) {
      EXPECT_FALSE(answer.ok) << c.kind << " " << c.combo;
      EXPECT_EQ(answer.text, c.error) << c.kind << " " << c.combo;
      // A refused change leaves the record as it was.
      EXPECT_EQ(stored(), before);
    } else {
      EXPECT_TRUE(answer.ok) << c.kind << " " << c.combo << ": " << answer.text;
    }
  }
  // Of the accepted changes only en's stays set; the last case cleared ar.
  EXPECT_EQ(stored().shortcut_en, "Ctrl+Alt+E");
  EXPECT_EQ(stored().shortcut_ar, "");
}

TEST_F(CommandsTest, TakenShortcutRestoresTheRegistrationsUnlessPaused) {
  // Registers the defaults so that the set can be compared after the refusal.
  on_main([&] { apply_shortcuts(app, stored()); });
  const auto registered = fake.registered_shortcuts();
  // Another program holds Ctrl+Alt+J, so registering it fails.
  ASSERT_TRUE(fake.hold_by_other("Ctrl+Alt+J"));

  Answer answer = call("set_shortcut", R"({"kind":"smart","combo":"Ctrl+Alt+J"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "taken");
  EXPECT_EQ(stored().shortcut, "Ctrl+Alt+K");
  // The old registrations are back and nothing was saved: the file was never written.
  EXPECT_EQ(fake.registered_shortcuts(), registered);
  EXPECT_FALSE(std::filesystem::exists(store.path));

  // With shortcuts paused for 600 seconds, the same taken combination is accepted and stored.
  change([](settings::Settings& s) { s.paused_until = settings::now_secs() + 600; });
  EXPECT_EQ(reply_of("set_shortcut", R"({"kind":"smart","combo":"Ctrl+Alt+J"})")["shortcut"],
            "Ctrl+Alt+J");
}

TEST_F(CommandsTest, SuspendUnregistersAndResumeRegistersFromTheSettings) {
  on_main([&] { apply_shortcuts(app, stored()); });
  const auto registered = fake.registered_shortcuts();
  ASSERT_FALSE(registered.empty());
  // suspend replies null and unregisters every shortcut.
  EXPECT_TRUE(reply_of("suspend_shortcuts", R"({"suspend":true})").is_null());
  EXPECT_TRUE(fake.registered_shortcuts().empty());
  // shortcut_status replies with the same JSON that serialize_shortcut_status makes from the app's
  // current flags.
  EXPECT_EQ(reply_of("shortcut_status"),
            json::parse(serialize_shortcut_status(app.SHORTCUT_FLAGS.get())));
  reply_of("suspend_shortcuts", R"({"suspend":false})");
  // Resuming registers from the stored settings and gives back the set from before.
  EXPECT_EQ(fake.registered_shortcuts(), registered);
}

TEST_F(CommandsTest, ListsAreCleanedSortedAndDeduplicated) {
  // Names are trimmed of spaces and tabs, lower-cased, stripped of blank entries, sorted and made
  // unique: five entries become two.
  reply_of("set_excluded", R"({"apps":[" Mousepad","mousepad","","  ","XTERM\t"]})");
  EXPECT_EQ(stored().excluded_apps, (std::vector<std::string>{"mousepad", "xterm"}));

  // Hello! is cleaned to hello, the same as the second word, so one word remains; the empty word
  // is dropped.
  reply_of("set_ignored", R"({"words":["Hello!","hello",""]})");
  EXPECT_EQ(stored().ignored_words, (std::vector<std::string>{"hello"}));

  reply_of("set_app_layout", R"({"exe":"  MousePad ","lang":"en"})");
  EXPECT_EQ(stored().app_layouts, (std::map<std::string, std::string>{{"mousepad", "en"}}));
  // An empty lang removes the application's entry.
  reply_of("set_app_layout", R"({"exe":"mousepad","lang":""})");
  EXPECT_TRUE(stored().app_layouts.empty());
  std::filesystem::remove(store.path);
  // A blank name changes nothing, yet the file is still written again.
  reply_of("set_app_layout", R"({"exe":"   ","lang":"ar"})");
  EXPECT_TRUE(stored().app_layouts.empty());
  EXPECT_TRUE(std::filesystem::exists(store.path));
}

// Numbered texts "w0", "w1", ...: distinct after cleaning.
std::vector<std::string> numbered(std::size_t count, const std::string& stem = "w") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

TEST_F(CommandsTest, InputBeyondTheLimitsIsRefusedAndChangesNothing) {
  using namespace settings;
  // A word and a layout are stored first, so the refusals below must keep lists that already have
  // entries.
  reply_of("set_ignored", R"({"words":["qado"]})");
  reply_of("set_app_layout", R"({"exe":"mousepad","lang":"en"})");
  const std::string before = file_text();
  const Settings record = stored();
  // A word of quotation marks doubles in the file; the rest are plain letters.
  const std::string long_word = "a" + std::string(MAX_WORD_BYTES - 1, '"') + "a";
  // One byte past the limit for an application name.
  const std::string long_name(MAX_APP_NAME_BYTES + 1, 'a');
  struct Case {
    std::string_view command;
    json args;
    std::string error;
  };
  // Each case is refused with its own error text; the combo padded with MAX_SHORTCUT_BYTES spaces
  // is reported only as invalid.
  const Case cases[] = {
      {"set_ignored", {{"words", {"qado", long_word}}}, "a word is longer than 100 bytes"},
      {"set_ignored",
       {{"words", numbered(MAX_IGNORED_WORDS + 1)}},
       "too many ignored words: at most 5000"},
      {"set_excluded", {{"apps", {long_name}}}, "an application name is longer than 255 bytes"},
      {"set_excluded",
       {{"apps", numbered(MAX_EXCLUDED_APPS + 1)}},
       "too many excluded applications: at most 1000"},
      {"set_app_layout",
       {{"exe", long_name}, {"lang", "en"}},
       "the application name is longer than 255 bytes"},
      {"set_theme",
       {{"theme", std::string(MAX_THEME_BYTES + 1, 'x')}},
       "the theme is longer than 32 bytes"},
      {"set_shortcut",
       {{"kind", "ar"}, {"combo", "Ctrl+" + std::string(MAX_SHORTCUT_BYTES, ' ') + "+A"}},
       "invalid"},
  };
  for (const auto& c : cases) {
    const Answer answer = call(c.command, c.args.dump());
    EXPECT_TRUE(answer.handled && !answer.ok) << c.command;
    EXPECT_EQ(answer.text, c.error) << c.command;
    EXPECT_EQ(stored(), record) << c.command;
    // The file text is compared as well, so a refused command may not even rewrite the file.
    EXPECT_EQ(file_text(), before) << c.command;
  }
}

TEST_F(CommandsTest, ListsAtTheirLimitsAreTakenAndTheFileReadsBack) {
  using namespace settings;
  // MAX_IGNORED_WORDS - 1 distinct words plus one more reaches exactly the limit.
  std::vector<std::string> words = numbered(MAX_IGNORED_WORDS - 1);
  // An a, MAX_WORD_BYTES - 2 quotation marks and another a make exactly MAX_WORD_BYTES bytes,
  // which escaping makes longer in the file.
  words.push_back("a" + std::string(MAX_WORD_BYTES - 2, '"') + "a");
  reply_of("set_ignored", json{{"words", words}}.dump());
  reply_of("set_excluded", json{{"apps", numbered(MAX_EXCLUDED_APPS)}}.dump());
  EXPECT_EQ(stored().ignored_words.size(), MAX_IGNORED_WORDS);
  // Reading the file back gives the same record, escapes included.
  EXPECT_EQ(load_settings(store.path), stored());

  // Fills the map to one below its limit directly through the store rather than by command.
  update_settings(store, [](Settings& r) {
    for (const std::string& name : numbered(MAX_APP_LAYOUTS - 1)) r.app_layouts[name] = "ar";
  });
  // This new entry reaches the limit, so the next new one is refused.
  reply_of("set_app_layout", R"({"exe":"last","lang":"ar"})");
  const Answer full = call("set_app_layout", R"({"exe":"one more","lang":"ar"})");
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.text, "too many application layouts: at most 1000");
  EXPECT_FALSE(stored().app_layouts.contains("one more"));
  // A full map still takes a change of an entry and a removal.
  reply_of("set_app_layout", R"({"exe":"w0","lang":"en"})");
  reply_of("set_app_layout", R"({"exe":"w1","lang":""})");
  EXPECT_EQ(stored().app_layouts.at("w0"), "en");
  EXPECT_EQ(stored().app_layouts.size(), MAX_APP_LAYOUTS - 1);
}

// No person pastes a mebibyte to try the conversion; a page that sends more is refused.
TEST_F(CommandsTest, ConvertTextTakesATextUpToItsLimit) {
  // One U+0627 for each h, the letter the conversion gives for it; each takes two bytes in UTF-8,
  // so the reply is twice the input's size.
  std::string arabic;
  for (std::size_t i = 0; i < MAX_CONVERT_TEXT_BYTES; ++i) arabic += "\u0627";
  const json reply =
      reply_of("convert_text", json{{"text", std::string(MAX_CONVERT_TEXT_BYTES, 'h')}}.dump());
  EXPECT_EQ(reply["dir"], "arabic");
  EXPECT_TRUE(reply["text"] == arabic);

  const Answer refused =
      call("convert_text", json{{"text", std::string(MAX_CONVERT_TEXT_BYTES + 1, 'h')}}.dump());
  EXPECT_TRUE(refused.handled);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "the text is longer than 1048576 bytes");
}

TEST_F(CommandsTest, ResetStatsAnnouncesBeforeTheReply) {
  // Every statistic is given a nonzero value first, so that the reset shows.
  change([](settings::Settings& s) {
    s.total = 5;
    s.total_ar = 3;
    s.total_en = 2;
    s.last_fix = 99;
    s.days["2026-12-15"] = 5;
  });
  bool event_before_reply = false;
  on_main([&] {
    // The reply callback notes whether the settings-changed event had already been sent when it
    // ran.
    dispatch_command(app, "reset_stats", json::object(), [&](bool, std::string) {
      event_before_reply = !events(app::EVENT_SETTINGS_CHANGED).empty();
    });
  });
  EXPECT_TRUE(event_before_reply);
  const auto s = stored();
  EXPECT_EQ(s.total + s.total_ar + s.total_en, 0u);
  EXPECT_EQ(s.last_fix, 0);
  EXPECT_TRUE(s.days.empty());
}

TEST_F(CommandsTest, ConvertTextRepliesWithTextAndDirectionOrNull) {
  // The reply's dir is the direction of the converted text: Latin keys typed on the wrong layout
  // become Arabic.
  EXPECT_EQ(call("convert_text", R"({"text":"hgsghl ugd;l"})").text,
            R"({"text":"السلام عليكم","dir":"arabic"})");
  // A short Arabic text converts to English.
  EXPECT_EQ(reply_of("convert_text", R"({"text":"لا"})")["dir"], "english");
  // What the keys typed on the Arabic layout, converted back to those keys, as a fix does.
  EXPECT_EQ(call("convert_text", R"({"text":"قهلاف ىخص"})").text,
            R"({"text":"right now","dir":"english"})");
  // Converting the Arabic greeting gives back the Latin keys from the first case.
  EXPECT_EQ(call("convert_text", R"({"text":"السلام عليكم"})").text,
            R"({"text":"hgsghl ugd;l","dir":"english"})");
  // A text with no letters, and an empty text, both reply null.
  EXPECT_TRUE(reply_of("convert_text", R"({"text":"123"})").is_null());
  EXPECT_TRUE(reply_of("convert_text", R"({"text":""})").is_null());
}

TEST_F(CommandsTest, RunningAppsListsEachVisibleTitledApplicationOnce) {
  // Two windows of one process, one window with no title, one hidden and one with no known
  // process.
  fake.add_window({.title = "a", .process = "mousepad"});
  fake.add_window({.title = "b", .process = "mousepad"});
  fake.add_window({.title = "files", .process = "explorer.exe"});
  fake.add_window({.title = "", .process = "splash"});
  fake.add_window({.title = "hidden", .process = "hidden", .visible = false});
  fake.add_window({.title = "x", .process = "myexplorer.exe"});
  fake.add_window({.title = "unknown", .process = std::nullopt});
  // Each process is named once; explorer.exe is left out by its exact name, while myexplorer.exe,
  // which only ends with that name, stays.
  EXPECT_EQ(reply_of("running_apps"), json::parse(R"(["mousepad","myexplorer.exe"])"));
}

TEST_F(CommandsTest, RunningAppsLeavesOutTheProgramsOwnWindowsAndTheDesktopsShell) {
  // The program's own window by its process, whatever the executable is called; the desktop's
  // panels and desktop by name.
  fake.add_window({.title = "Qado", .process = "renamed-build", .own = true});
  fake.add_window({.title = "panel", .process = "xfce4-panel"});
  fake.add_window({.title = "top bar", .process = "gnome-shell"});
  fake.add_window({.title = "editor", .process = "mousepad"});
  // Only the ordinary editor remains.
  EXPECT_EQ(reply_of("running_apps"), json::parse(R"(["mousepad"])"));
}

TEST_F(CommandsTest, RecentFixesStartEmpty) {
  // With no fix made yet, the reply is an empty JSON array.
  EXPECT_EQ(call("recent_fixes").text, "[]");
}

TEST_F(CommandsTest, PreviewToastFollowsShowToastButTheHintAlwaysShows) {
  change([](settings::Settings& s) {
    s.show_toast = false;
    s.lang = "en";
  });
  // With show_toast off, the preview sends no toast.
  reply_of("preview_toast");
  EXPECT_TRUE(events(app::EVENT_TOAST).empty());

  // preview_hint takes the pending hint words, leaving none, and shows the hint toast even with
  // show_toast off.
  app.HINT_WORDS.set({"word"});
  reply_of("preview_hint");
  EXPECT_TRUE(app.HINT_WORDS.take().empty());
  ASSERT_EQ(events(app::EVENT_TOAST).size(), 1u);
  EXPECT_EQ(json::parse(events(app::EVENT_TOAST)[0])["kind"], "hint");

  change([](settings::Settings& s) { s.show_toast = true; });
  reply_of("preview_toast");
  ASSERT_EQ(events(app::EVENT_TOAST).size(), 2u);
  // With lang en, the preview's title is in English.
  EXPECT_EQ(json::parse(events(app::EVENT_TOAST)[1])["title"], "Now in Arabic");
}

TEST_F(CommandsTest, OpenLogCreatesTheLogOnceAndRevealsIt) {
  // The first call writes log opened into the log; the second adds no second such line, but both
  // calls reveal the file.
  reply_of("open_log");
  EXPECT_NE(log_text().find("log opened"), std::string::npos);
  reply_of("open_log");
  const std::string text = log_text();
  EXPECT_EQ(text.find("log opened"), text.rfind("log opened"));
  ASSERT_EQ(fake.launches().size(), 2u);
  EXPECT_EQ(fake.launches()[0].kind, fake::LaunchCall::Kind::RevealFile);
  EXPECT_EQ(fake.launches()[0].argument, (dir / "qado.log").string());
}

TEST_F(CommandsTest, ContactOpensTheMailLinkOnlyForEmail) {
  // The kind must match exactly: Email and phone reply, but nothing is launched.
  reply_of("open_contact", R"({"kind":"Email"})");
  reply_of("open_contact", R"({"kind":"phone"})");
  EXPECT_TRUE(fake.launches().empty());
  reply_of("open_contact", R"({"kind":"email"})");
  ASSERT_EQ(fake.launches().size(), 1u);
  EXPECT_EQ(fake.launches()[0].argument, "mailto:support@qado.app");
}

// What the desktop does not take (no program for folders or mail links, or none that starts) is
// the command's error, and the log says why.
TEST_F(CommandsTest, ALogOrMailNothingTakesFailsWithTheReasonAndIsLogged) {
  struct Case {
    const char* command;
    const char* args;
    const char* logged;
  };
  const Case cases[] = {
      {"open_log", "{}", "the log was not opened: "},
      {"report_problem", "{}", "the problem report was not opened: "},
      {"open_contact", R"({"kind":"email"})", "the contact mail was not opened: "},
  };
  for (bool at_once : {false, true}) {
    // With at_once, the launcher fails at start and the answer begins with cannot start; otherwise
    // the launch outcome's reason is the answer.
    fake.set_launcher_failure(at_once);
    fake.set_launch_outcome(platform::fail("no program on this desktop opens them"));
    for (const Case& c : cases) {
      const std::string reason =
          at_once ? "cannot start " : "no program on this desktop opens them";
      const Answer answer = call(c.command, c.args);
      EXPECT_TRUE(answer.handled) << c.command;
      EXPECT_FALSE(answer.ok) << c.command;
      // rfind from position 0 checks that the answer starts with the reason.
      EXPECT_EQ(answer.text.rfind(reason, 0), 0u) << c.command << ": " << answer.text;
      // The log line is the command's own prefix followed by the answer text.
      EXPECT_NE(log_text().find(c.logged + answer.text + "\n"), std::string::npos)
          << c.command << "\n"
          << log_text();
    }
  }
  // Once the launcher is restored, open_log succeeds again and replies null.
  fake.set_launcher_failure(false);
  fake.set_launch_outcome(platform::Status());
  EXPECT_TRUE(reply_of("open_log").is_null());
}

TEST_F(CommandsTest, PageCallsAreDecidedByPermissionsFirst) {
  const std::string_view labels[] = {"main", "toast"};
  // The permission table for the window labels main and toast.
  context.permissions = config::build_permission_table(labels);
  context.version = "1.2.5";
  const auto page_call = [&](std::string url, std::string command) {
    // Answered from the page-command worker, or at once when refused.
    auto answer = std::make_shared<std::promise<Answer>>();
    on_main([&] {
      handle_page_call(app, {"main", std::move(url), std::move(command), "{}"},
                       [answer](bool ok, std::string text) {
                         answer->set_value(Answer{true, ok, std::move(text)});
                       });
    });
    // Blocks until the callback has set the value.
    return answer->get_future().get();
  };
  // The version comes back as a JSON string.
  EXPECT_EQ(page_call("qado://localhost/index.html", "framework/app/version").text, "\"1.2.5\"");
  EXPECT_TRUE(page_call("qado://localhost/index.html", "get_settings").ok);
  // The same command from a page of another origin is refused.
  EXPECT_FALSE(page_call("https://example.invalid/", "get_settings").ok);
  // exit is refused though version was allowed, and an unknown name fails instead of going
  // unhandled: permissions decide first.
  EXPECT_FALSE(page_call("qado://localhost/index.html", "framework/app/exit").ok);
  EXPECT_FALSE(page_call("qado://localhost/index.html", "no_such_command").ok);
}

// A thread's heap keeps what a large call freed unless the platform is asked to give it back; a
// small call does not pay for that.
TEST_F(CommandsTest, MemoryIsGivenBackAfterALargePageCall) {
  const std::string_view labels[] = {"main", "toast"};
  context.permissions = config::build_permission_table(labels);
  const auto page_call = [&](std::string command, std::string args) {
    auto answer = std::make_shared<std::promise<Answer>>();
    on_main([&] {
      handle_page_call(app, {"main", "qado://localhost/index.html", command, args},
                       [answer](bool ok, std::string text) {
                         answer->set_value(Answer{true, ok, std::move(text)});
                       });
    });
    return answer->get_future().get();
  };
  const auto releases = [&] {
    const auto calls = fake.calls();
    // Counts the fake's recorded requests that ask the platform to give free memory back.
    return std::count(calls.begin(), calls.end(), "platform.release_free_memory");
  };
  std::vector<std::string> names;
  // Adds names until they reach LARGE_PAGE_CALL_BYTES at 12 bytes each; a name with two or more
  // digits takes at least 12 bytes in the JSON text with its quotes and comma.
  for (int i = 0; names.size() * 12 < LARGE_PAGE_CALL_BYTES; ++i)
    names.push_back("app" + std::to_string(i) + ".exe");
  // Release counts are cumulative: 0 after the small list, 1 after the large refused list, 2 after
  // the large text, and still 2 after the small get_settings.
  const struct {
    std::string command;
    std::string args;
    bool ok;
    long releases;
  } cases[] = {
      {"set_excluded", R"({"apps":["mousepad"]})", true, 0},
      {"set_excluded", json{{"apps", names}}.dump(), false, 1},
      {"convert_text", json{{"text", std::string(LARGE_PAGE_CALL_BYTES, 'h')}}.dump(), true, 2},
      {"get_settings", "{}", true, 2},
  };
  for (const auto& c : cases) {
    // The worker answers, then gives the memory back; the next call's answer comes after that.
    EXPECT_EQ(page_call(c.command, c.args).ok, c.ok) << c.command;
    (void)page_call("get_settings", "{}");
    // The refused large list released memory too, so the size of a call decides, not its success.
    EXPECT_EQ(releases(), c.releases) << c.command;
  }
}

// The main thread only hands a page's command on: while another thread holds the settings record,
// which the commands below need, the main thread still runs what comes after them. They are
// answered in the order they came.
TEST_F(CommandsTest, APageCommandsWorkLeavesTheMainThreadFreeAndKeepsItsOrder) {
  const std::string_view labels[] = {"main", "toast"};
  context.permissions = config::build_permission_table(labels);
  std::promise<void> held;
  std::promise<void> release;
  // The holder takes the store inside update_settings and keeps it until release is set, so any
  // command that needs the record must wait.
  std::thread holder([&, go = release.get_future()] {
    settings::update_settings(store, [&](settings::Settings&) {
      held.set_value();
      go.wait();
    });
  });
  // Waits until the record is held before posting the commands.
  held.get_future().wait();

  struct Call {
    const char* command;
    const char* args;
  };
  const Call calls[] = {
      {"set_lang", R"({"lang":"en"})"},
      {"set_ignored", R"({"words":["hgsghl"]})"},
      {"get_settings", "{}"},
  };
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::pair<std::string, Answer>> answers;
  for (const Call& c : calls) {
    // Each command is posted to the main thread, where handle_page_call must pass it on without
    // waiting for the record.
    fake.main_thread().post([&, c] {
      handle_page_call(app, {"main", "qado://localhost/index.html", c.command, c.args},
                       [&, name = std::string(c.command)](bool ok, std::string text) {
                         // Told under the lock: the test may end, and the condition go, as soon
                         // as the last answer is in.
                         std::lock_guard lock(mutex);
                         answers.emplace_back(name, Answer{true, ok, std::move(text)});
                         answered.notify_all();
                       });
    });
  }
  std::promise<void> after;
  // Posted after the commands, it runs only if the main thread was not held up by them.
  fake.main_thread().post([&] { after.set_value(); });
  // The ten seconds bound the wait so that a blocked main thread fails the test instead of hanging
  // it.
  const bool main_free = after.get_future().wait_for(10s) == std::future_status::ready;
  // Letting the holder go lets the queued commands run.
  release.set_value();
  holder.join();
  EXPECT_TRUE(main_free) << "the main thread waited for a command's work";

  std::unique_lock lock(mutex);
  // Waits until all three answers are in.
  ASSERT_TRUE(answered.wait_for(lock, 10s, [&] { return answers.size() == std::size(calls); }));
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    // The answers must come in the order the commands were posted.
    EXPECT_EQ(answers[i].first, calls[i].command);
    EXPECT_TRUE(answers[i].second.ok) << answers[i].second.text;
  }
  // get_settings, answered last, sees both earlier changes, and the ignored word is kept as it was
  // typed.
  const json last = json::parse(answers.back().second.text);
  EXPECT_EQ(last["lang"], "en");
  EXPECT_EQ(last["ignored_words"], json::array({"hgsghl"}));
}

}  // namespace
}  // namespace qado::shell::testing
