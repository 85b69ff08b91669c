// Word checks and hints, the watch actions behind their gates, "Don't warn me" and the
// per-application layouts.
#include "keymap/convert.h"
#include "settings/settings_file.h"
#include "watch_test_support.h"

namespace qado::watch::testing {
namespace {

class ActionsTest : public WatchTest {
 public:
  void SetUp() override {
    WatchTest::SetUp();
    change([](settings::Settings& s) { s.lang = "en"; });
  }
  std::vector<std::string> hint_befores() const {
    std::vector<std::string> out;
    for (const auto& h : hints()) out.push_back(h["before"]);
    return out;
  }
};

struct WordCase {
  const char* name;
  int language;
  std::vector<std::string> words;   // each typed and ended with a blank, 1 s apart
  std::vector<std::string> hinted;  // the `before` text of each hint shown
};

TEST_F(ActionsTest, WordChecksAndHints) {
  const std::string salam = keymap::english_to_arabic("hgsghl");
  const WordCase cases[] = {
      {"one long wrong word on the English layout", LANG_ENGLISH, {"hgsghl"}, {"hgsghl"}},
      {"the second wrong word falls under the cooldown",
       LANG_ENGLISH,
       {"hgsghl", "ugd;l"},
       {"hgsghl"}},
      {"an English word on the Arabic layout",
       LANG_ARABIC,
       {"hello"},
       {keymap::english_to_arabic("hello")}},
      {"two short wrong words",
       LANG_ARABIC,
       {"hi", "ok"},
       {keymap::english_to_arabic("hi") + " " + keymap::english_to_arabic("ok")}},
      {"one short wrong word", LANG_ARABIC, {"hi"}, {}},
      {"a right word between two short wrong ones", LANG_ARABIC, {"hi", "hgsghl", "ok"}, {}},
      {"an undecided word between two short wrong ones",
       LANG_ARABIC,
       {"hi", "qzqx", "ok"},
       {keymap::english_to_arabic("hi") + " " + keymap::english_to_arabic("ok")}},
      {"right words", LANG_ENGLISH, {"the", "hello"}, {}},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_watch_state();
    fake.set_window_language(editor, c.language);
    watcher = KeyWatcher(app);
    const std::size_t before = hints().size();
    for (const std::string& word : c.words) {
      type(word + " ", c.language);
      clock_ms += 1s;
    }
    auto shown = hint_befores();
    shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(shown, c.hinted);
  }
}

TEST_F(ActionsTest, HintShowsAtMostTheLastThreeWordsAndTheirMeaning) {
  fake.set_window_language(editor, LANG_ARABIC);
  WatcherState state;
  state.window = editor;
  state.word_language = LANG_ARABIC;
  state.last_hint = at(0ms);
  for (const char* word : {"hi", "ok", "hi", "ok"}) {
    state.typed_word = word;
    check_typed_word(state, app, at(1s));  // under the cooldown: the suspects collect
  }
  EXPECT_EQ(state.suspects.size(), 4u);
  EXPECT_TRUE(hints().empty());
  state.typed_word = "hi";
  check_typed_word(state, app, at(30s));  // 30 s exactly is not enough
  EXPECT_TRUE(hints().empty());
  state.typed_word = "ok";
  check_typed_word(state, app, at(30s + 1ms));
  ASSERT_EQ(hints().size(), 1u);
  const std::string hi = keymap::english_to_arabic("hi");
  const std::string ok = keymap::english_to_arabic("ok");
  EXPECT_EQ(hints()[0]["before"], ok + " " + hi + " " + ok);
  EXPECT_EQ(hints()[0]["after"], "ok hi ok");
  EXPECT_TRUE(state.suspects.empty());
  EXPECT_EQ(state.last_hint, at(30s + 1ms));
  EXPECT_EQ(app.HINT_WORDS.take(), (std::vector<std::string>{ok, hi, ok}));
}

TEST_F(ActionsTest, IgnoredWordIsNeverWrong) {
  auto record = stored();
  record.ignored_words = {"hgsghl"};
  sync_watch_flags(app, record);
  WatcherState state;
  state.window = editor;
  state.word_language = LANG_ENGLISH;
  state.suspects = {{"x", "y"}};
  state.typed_word = "HGSGHL.";  // normalised before the lookup
  check_typed_word(state, app, at(0ms));
  EXPECT_TRUE(state.suspects.empty());  // counted as right
  EXPECT_TRUE(hints().empty());
}

TEST_F(ActionsTest, HintsOffLeaveTheSuspects) {
  auto record = stored();
  record.layout_hints = false;
  sync_watch_flags(app, record);
  WatcherState state;
  state.window = editor;
  state.word_language = LANG_ENGLISH;
  state.suspects = {{"x", "y"}};
  state.typed_word = "hgsghl";
  check_typed_word(state, app, at(0ms));
  EXPECT_TRUE(state.typed_word.empty());
  EXPECT_EQ(state.suspects.size(), 1u);
  EXPECT_FALSE(state.last_hint);
  EXPECT_TRUE(hints().empty());
}

TEST_F(ActionsTest, OtherLayoutIsUndecided) {
  WatcherState state;
  state.window = editor;
  state.word_language = 7;
  state.suspects = {{"x", "y"}};
  state.typed_word = "hgsghl";
  check_typed_word(state, app, at(0ms));
  EXPECT_EQ(state.suspects.size(), 1u);
  EXPECT_TRUE(hints().empty());
}

TEST_F(ActionsTest, Gates) {
  struct Gate {
    const char* name;
    std::function<void(settings::Settings&)> edit;
    bool fullscreen;
    std::string process;  // of the window in front
    bool hint_shown, fix_started;
  };
  const Gate gates[] = {
      {"open", {}, false, "gedit", true, true},
      {"off", [](auto& s) { s.enabled = false; }, false, "gedit", false, false},
      {"paused", [](auto& s) { s.paused_until = settings::now_secs() + 600; }, false, "gedit",
       false, false},
      {"pause over", [](auto& s) { s.paused_until = settings::now_secs() - 1; }, false, "gedit",
       true, true},
      {"full screen", {}, true, "gedit", false, false},
      {"full screen, not pausing", [](auto& s) { s.pause_fullscreen = false; }, true, "gedit", true,
       true},
      {"own window", {}, false, "own", false, false},
      {"another program of the same name", {}, false, "qado", true, true},
      {"process unknown", {}, false, "", true, true},
      {"excluded application", [](auto& s) { s.excluded_apps = {"gedit"}; }, false, "gedit", false,
       true},
  };
  for (const Gate& g : gates) {
    SCOPED_TRACE(g.name);
    change([&](settings::Settings& s) {
      s = settings::default_settings();
      s.lang = "en";
      if (g.edit) g.edit(s);
    });
    app.FULLSCREEN_IN_FRONT = g.fullscreen;
    const WindowId w =
        g.process.empty()    ? fake.add_window({.title = "unknown", .process = std::nullopt})
        : g.process == "own" ? fake.add_window({.title = "Qado", .process = "qado", .own = true})
                             : window(g.process);
    fake.set_foreground(w);
    const std::size_t hints_before = hints().size();
    const int fixes_before = fixes;
    dispatch_watch_action(app, action::Hint{"hgsghl", "x", {"hgsghl"}});
    dispatch_watch_action(app, action::DoubleShift{});
    EXPECT_EQ(hints().size() - hints_before, g.hint_shown ? 1u : 0u);
    EXPECT_EQ(fixes - fixes_before, g.fix_started ? 1 : 0);
  }
}

// The settings window in front stops the actions whatever the executable is called (an
// installed copy, a build tree, a renamed file).
TEST_F(ActionsTest, OwnWindowUnderAnotherExecutableNameStopsTheActions) {
  const WindowId own = fake.add_window({.title = "Qado", .process = "qado-1.2.5", .own = true});
  fake.set_foreground(own);
  const std::size_t hints_before = hints().size();
  const int fixes_before = fixes;
  dispatch_watch_action(app, action::Hint{"hgsghl", "x", {"hgsghl"}});
  dispatch_watch_action(app, action::DoubleShift{});
  EXPECT_EQ(hints().size(), hints_before);
  EXPECT_EQ(fixes, fixes_before);
}

TEST_F(ActionsTest, HintTexts) {
  struct Case {
    std::string lang;
    bool double_shift;
    std::string title, fix, ignore;
  };
  const Case cases[] = {
      {"en", true, "Wrong keyboard layout?", "Fix it  \u2066Shift \u00d72\u2069", "Don't warn me"},
      {"en", false, "Wrong keyboard layout?", "Fix it  Ctrl+Alt+K", "Don't warn me"},
      {"ar", true, "الكيبورد على لغة غلط؟", "صحّحها  \u2066Shift \u00d72\u2069", "لا تنبهني عليها"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang + (c.double_shift ? " double Shift" : " shortcut"));
    change([&](settings::Settings& s) {
      s.lang = c.lang;
      s.double_shift = c.double_shift;
      s.show_toast = false;  // the hint is shown all the same
    });
    show_layout_hint(app, "hgsghl   ugd;l", std::string(40, 'x'));
    const auto shown = hints().back();
    EXPECT_EQ(shown["title"], c.title);
    EXPECT_EQ(shown["detail"], "");
    EXPECT_EQ(shown["before"], "hgsghl ugd;l");
    EXPECT_EQ(shown["after"], std::string(33, 'x') + "…");
    EXPECT_EQ(shown["lang"], c.lang);
    EXPECT_EQ(shown["ms"], HINT_MS);
    EXPECT_EQ(shown["fix"], c.fix);
    EXPECT_EQ(shown["ignore"], c.ignore);
  }
}

TEST_F(ActionsTest, DontWarnMeAddsTheWordsOnce) {
  change([](settings::Settings& s) {
    s.ignored_words = {"zzz", "ugd;l"};
    s.show_toast = false;  // the confirmation is shown all the same
  });
  dispatch_watch_action(app, action::Hint{"hgsghl ugd;l", "…", {"HGSGHL", "ugd;l", "..."}});
  ASSERT_EQ(hints().size(), 1u);

  watcher.handle({at(0ms), platform::NO_WINDOW, HINT_IGNORE_CODE, true});
  const std::vector<std::string> expected{"zzz", "ugd;l", "hgsghl"};
  EXPECT_EQ(stored().ignored_words, expected);  // appended, not sorted; empty results skipped
  const auto saved = settings::deserialize_settings(settings::testing::read_file(store.path));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->ignored_words, expected);
  const auto changed = events(app::EVENT_SETTINGS_CHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(changed[0])["ignored_words"], expected);
  const auto confirmation = toasts().back();
  EXPECT_EQ(confirmation["kind"], "info");
  EXPECT_EQ(confirmation["title"], "Won't warn about it again");
  EXPECT_EQ(confirmation["detail"], "You can undo this in Settings");
  EXPECT_EQ(confirmation["before"], "");
  EXPECT_EQ(confirmation["after"], "HGSGHL ugd;l ...");
  EXPECT_EQ(confirmation["ms"], IGNORE_NOTICE_MS);
  EXPECT_TRUE(app.WATCH_IGNORED.contains("hgsghl"));

  // A second click finds no words: nothing changes, nothing is shown.
  const std::size_t shown = toasts().size();
  watcher.handle({at(10ms), platform::NO_WINDOW, HINT_IGNORE_CODE, true});
  EXPECT_EQ(toasts().size(), shown);
  EXPECT_EQ(events(app::EVENT_SETTINGS_CHANGED).size(), 1u);
}

TEST_F(ActionsTest, DontWarnMeInArabic) {
  app.HINT_WORDS.set({"hgsghl"});
  dispatch_watch_action(app, action::HintIgnore{});
  change([](settings::Settings& s) { s.lang = "ar"; });
  app.HINT_WORDS.set({"ugd;l"});
  dispatch_watch_action(app, action::HintIgnore{});
  EXPECT_EQ(toasts().back()["title"], "ما راح ننبهك عليها");
  EXPECT_EQ(toasts().back()["detail"], "تقدر تشيلها من الإعدادات");
}

TEST_F(ActionsTest, FixItHidesTheHintAndStartsAFix) {
  dispatch_watch_action(app, action::Hint{"hgsghl", "x", {"hgsghl"}});
  ASSERT_TRUE(fake.web_window("toast")->visible);
  watcher.handle({at(0ms), platform::NO_WINDOW, HINT_FIX_CODE, true});
  EXPECT_FALSE(fake.web_window("toast")->visible);
  EXPECT_EQ(app.TOAST_HIT_AREA.get().mode, app::HIT_INACTIVE);
  EXPECT_EQ(fixes, 1);
}

TEST_F(ActionsTest, PerApplicationLayoutOnFocus) {
  change([](settings::Settings& s) { s.app_layouts = {{"kate", "ar"}, {"vim", "en"}}; });
  struct Case {
    const char* name;
    std::string process;
    int language;
    bool stays_in_front;
    std::optional<int> requested;  // language of the layout asked for
  };
  const Case cases[] = {
      {"Arabic", "kate", LANG_ENGLISH, true, LANG_ARABIC},
      {"English", "vim", LANG_ARABIC, true, LANG_ENGLISH},
      {"already right", "kate", LANG_ARABIC, true, std::nullopt},
      {"another window in front by then", "kate", LANG_ENGLISH, false, std::nullopt},
      {"no entry", "gedit", LANG_ENGLISH, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t requests = fake.layout_requests().size();
    const WindowId w = window(c.process, c.language);
    watcher.handle({at(0ms), w, FOREGROUND_CODE, true});
    advance(0ms);  // the full-screen check the change asks for
    if (c.process == "gedit") {
      EXPECT_TRUE(pending().empty());
      continue;
    }
    EXPECT_EQ(pending(), std::vector<std::chrono::milliseconds>{LAYOUT_SWITCH_DELAY});
    if (!c.stays_in_front) fake.set_foreground(editor);
    advance();
    const auto all = fake.layout_requests();
    ASSERT_EQ(all.size(), requests + (c.requested ? 1 : 0));
    if (c.requested) {
      EXPECT_EQ(all.back().first, w);
      EXPECT_EQ(fake.desktop().window_layout_language(w), c.requested);
    }
  }
}

TEST_F(ActionsTest, NoLayoutForAWindowWithoutAProcess) {
  change([](settings::Settings& s) { s.app_layouts = {{"kate", "ar"}}; });
  const WindowId w = fake.add_window({.title = "?", .process = std::nullopt});
  fake.set_foreground(w);
  dispatch_watch_action(app, action::Foreground{w});
  advance(0ms);
  EXPECT_TRUE(pending().empty());
}

TEST_F(ActionsTest, ForegroundChecksFullScreenFirstWhateverTheGates) {
  change([](settings::Settings& s) { s.enabled = false; });
  const WindowId game = window("game");
  fake.set_fullscreen(game, true);
  dispatch_watch_action(app, action::Foreground{game});
  advance(0ms);
  EXPECT_TRUE(app.FULLSCREEN_IN_FRONT.load());
  EXPECT_EQ(events(app::EVENT_FULLSCREEN_CHANGED), std::vector<std::string>{"true"});
}

}  // namespace
}  // namespace qado::watch::testing
