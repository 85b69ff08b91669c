// Fixes as a person makes them: text typed in the wrong layout in a real editor or terminal, keys
// typed by xdotool, the built program on its own private desktop with the layouts us,ara. What the
// application holds afterwards is read from the file it saves or the output of the command it runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "program_session.h"
// Xlib's macros come last.
#include "test_clipboard_owner.h"

namespace {

using namespace qado::testing;
using namespace std::chrono_literals;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

class FixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "wmctrl",
                             "dbus-daemon", "setxkbmap", "mousepad", "xclip"})
      if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    session_ = std::make_unique<ProgramSession>();
    ASSERT_EQ(session_->problem(), "");
    ASSERT_EQ(x().run({"setxkbmap", "-layout", "us,ara"}).exit_code, 0);
  }

  ProgramSession& session() { return *session_; }
  XvfbSession& x() { return session_->x(); }

  // A settings file in place before the program starts: the given fields, defaults for the rest.
  void write_settings(const std::string& fields) {
    std::filesystem::create_directories(session().settings_file().parent_path());
    std::ofstream(session().settings_file()) << "{\"first_run_done\": true, " << fields << "}";
  }

  // Started as at log-on, its shortcuts registered once its icon is in the tray.
  Process& start() {
    Process& program = session().start({"--minimized"});
    EXPECT_TRUE(session().wait_registered()) << session().diagnostics();
    EXPECT_TRUE(wait_until([&] {
      return session().main_window(program.pid()) && session().toast_window(program.pid());
    })) << session().diagnostics();
    // Typed keys count from the moment the watcher is on.
    EXPECT_TRUE(logged("keyboard watcher on")) << session().diagnostics();
    return program;
  }

  // Mousepad on an empty file of the session, in front; its window id.
  unsigned long open_editor(const std::string& name) {
    const std::filesystem::path file = session().folder() / (name + ".txt");
    std::ofstream(file).flush();  // an existing file: saving asks nothing
    x().spawn({"mousepad", "--disable-server", file.string()}, {"LC_ALL=C.UTF-8"});
    auto window = x().wait_for_window(name + "\\.txt", 30s);
    EXPECT_TRUE(window) << "mousepad did not open " << file;
    if (!window) return 0;
    activate(*window);
    return *window;
  }

  void activate(unsigned long window) {
    x().run({"xdotool", "windowactivate", "--sync", std::to_string(window)});
    wait_until([&] { return session().active_window() == window; });
  }

  void type(const std::string& text) { x().run({"xdotool", "type", "--delay", "40", text}); }
  void keys(const std::vector<std::string>& combos) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "60"};
    argv.insert(argv.end(), combos.begin(), combos.end());
    x().run(argv);
  }

  // Whether the editor, saved with Ctrl+S until its file says so, holds the text.
  bool editor_holds(const std::string& name, const std::string& text) {
    const std::filesystem::path file = session().folder() / (name + ".txt");
    return wait_until([&] {
      keys({"ctrl+s"});
      std::this_thread::sleep_for(100ms);
      return read_text(file) == text;
    });
  }
  std::string editor_file(const std::string& name) {
    return read_text(session().folder() / (name + ".txt"));
  }

  std::string log() { return read_text(session().log_file()); }
  // Waits until the log holds the line at least `times` times.
  bool logged(const std::string& line, std::size_t times = 1) {
    return wait_until([&] { return count_of(log(), line) >= times; });
  }

  // The display's locked layout group: 0 for us, 1 for ara.
  int layout_group() {
    auto r = x().run({QADO_FIX_LAYOUT_PROBE, "group"});
    return r.exit_code == 0 ? std::atoi(r.out.c_str()) : -1;
  }

  bool settings_has(const std::string& part) {
    return wait_until([&] { return session().settings_text().find(part) != std::string::npos; });
  }

  // "right now" typed on the Arabic layout (locked before): the keys as the layout names what they
  // type, the space bar by its key in the locked group.
  void type_right_now_on_ara() {
    keys({"Arabic_qaf", "Arabic_ha", "Arabic_lam", "Arabic_alef", "Arabic_feh"});
    x().run({QADO_FIX_LAYOUT_PROBE, "tap", "space"});
    keys({"Arabic_alefmaksura", "Arabic_khah", "Arabic_sad"});
  }

  std::unique_ptr<ProgramSession> session_;
};

TEST_F(FixTest, ASelectionFixedWithTheShortcutIsArabicCountedAndTheLayoutSwitched) {
  start();
  ASSERT_TRUE(open_editor("letter"));
  ASSERT_EQ(layout_group(), 0);

  type("hgsghl ugd;l");
  keys({"shift+Home", "ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(Arabic)")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", "السلام عليكم")) << editor_file("letter");
  EXPECT_TRUE(wait_until([&] { return layout_group() == 1; })) << layout_group();

  EXPECT_TRUE(settings_has("\"total\": 1,")) << session().settings_text();
  const std::string record = session().settings_text();
  EXPECT_NE(record.find("\"total_ar\": 1,"), std::string::npos) << record;
  EXPECT_NE(record.find("\"total_en\": 0,"), std::string::npos) << record;
  EXPECT_NE(record.find("\"" + today() + "\": 1"), std::string::npos) << record;
}

// A terminal running a command that reads its input: the fix must neither interrupt nor suspend
// it, and the fixed text must reach it as typed input.
struct Terminal {
  const char* name;
  std::vector<std::string> argv;  // up to the command to run
};

void PrintTo(const Terminal& terminal, std::ostream* out) {
  *out << terminal.name;
}

class TerminalFixTest : public FixTest, public ::testing::WithParamInterface<Terminal> {};

TEST_P(TerminalFixTest, TheRunningCommandSurvivesAndReadsTheFixedText) {
  const Terminal& terminal = GetParam();
  if (!have_program(terminal.argv.front()))
    GTEST_SKIP() << terminal.argv.front() << " is not installed";
  start();
  const std::filesystem::path out = session().folder() / "typed.txt";
  const std::filesystem::path pid_file = session().folder() / "cat.pid";
  std::vector<std::string> argv = terminal.argv;
  argv.insert(
      argv.end(),
      {"sh", "-c", "echo $$ > '" + pid_file.string() + "'; exec cat > '" + out.string() + "'"});
  x().spawn(argv, {"LC_ALL=C.UTF-8"});
  auto window = x().wait_for_window("^fix-term$", 30s);
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_until([&] { return !read_text(pid_file).empty(); }));
  const pid_t cat = static_cast<pid_t>(std::stol(read_text(pid_file)));
  activate(*window);

  type("hgsghl");
  // The word selected with a double click, as a person selects in a terminal.
  x().run({"xdotool", "mousemove", "--window", std::to_string(*window), "14", "10", "click",
           "--repeat", "2", "1"});
  keys({"ctrl+alt+k"});
  EXPECT_TRUE(logged("fixed -> Some(Arabic)")) << session().diagnostics();
  keys({"Return"});
  // The selection was the end of the typing: it is replaced, not added to.
  EXPECT_TRUE(wait_until([&] { return read_text(out) == "السلام\n"; })) << read_text(out);

  // Still running, and not stopped: neither Ctrl+C nor Ctrl+Z reached it.
  EXPECT_EQ(::kill(cat, 0), 0) << "cat ended";
  const std::string stat = read_text("/proc/" + std::to_string(cat) + "/stat");
  const auto state_at = stat.rfind(')');
  ASSERT_NE(state_at, std::string::npos);
  EXPECT_NE(stat.substr(state_at + 2, 1), "T") << stat;
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalFixTest,
                         ::testing::Values(Terminal{"xterm", {"xterm", "-T", "fix-term", "-e"}},
                                           Terminal{"vte",
                                                    {"xfce4-terminal", "--disable-server",
                                                     "--hide-menubar", "--hide-toolbar",
                                                     "--hide-scrollbar", "-T", "fix-term", "-x"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A command line in xterm whose line ends up in `out` once Return is pressed; the window is in
// front. `readline` reads it as bash's own prompt does; with `echoed`, xterm logs what it shows
// there, as it shows it.
class XtermLineTest : public FixTest {
 protected:
  void SetUp() override {
    FixTest::SetUp();
    if (IsSkipped()) return;
    if (!have_program("xterm") || !have_program("bash")) GTEST_SKIP() << "no xterm or bash";
  }
  bool open_line(bool readline, const std::filesystem::path& echoed = {}) {
    out_ = session().folder() / "line.txt";
    std::filesystem::remove(out_);  // a line of an earlier terminal is not this one's
    const std::string read = readline ? "read -e -r line" : "IFS= read -r line";
    std::vector<std::string> argv{"xterm", "-T", "line-term"};
    if (!echoed.empty()) argv.insert(argv.end(), {"-l", "-lf", echoed.string()});
    argv.insert(argv.end(), {"-e", "bash", "--norc", "--noprofile", "-c",
                             read + "; printf '%s\\n' \"$line\" > '" + out_.string() + "'"});
    x().spawn(argv, {"LC_ALL=C.UTF-8"});
    auto window = x().wait_for_window("^line-term$", 30s);
    if (!window) return false;
    window_ = *window;
    activate(window_);
    return true;
  }
  bool line_is(const std::string& line) {
    return wait_until([&] { return read_text(out_) == line; });
  }
  std::string line() { return read_text(out_); }
  // Whether a client owns the primary selection: the terminal has taken a selection made with the
  // mouse.
  bool primary_owned() {
    const auto r = x().run({QADO_FIX_LAYOUT_PROBE, "owned", "PRIMARY"});
    return r.exit_code == 0 && r.out == "1\n";
  }

  std::filesystem::path out_;
  unsigned long window_ = 0;
};

// A triple click in xterm selects the line with its line break: typed into the terminal, it would
// run the unfinished command line. Nothing is typed and the line is left to the user.
TEST_F(XtermLineTest, ASelectionWithALineBreakIsNeverTyped) {
  start();
  ASSERT_TRUE(open_line(false));
  type("hgsghl");
  x().run({"xdotool", "mousemove", "--window", std::to_string(window_), "14", "10", "click",
           "--repeat", "3", "1"});
  keys({"ctrl+alt+k"});
  ASSERT_TRUE(logged("terminal selection holds a control character: nothing typed"))
      << session().diagnostics();
  type("x");
  keys({"Return"});
  EXPECT_TRUE(line_is("hgsghlx\n")) << line();
}

// bash erases a letter and the harakah on it with one Backspace: the retype erases one.
TEST_F(XtermLineTest, ALetterWithAHarakahIsErasedAsOneCharacter) {
  start();
  ASSERT_TRUE(open_line(true));
  type("echo ");
  ASSERT_EQ(x().run({QADO_FIX_LAYOUT_PROBE, "lock", "1"}).exit_code, 0);
  keys({"Arabic_alef", "Arabic_fatha"});
  keys({"shift", "shift"});
  ASSERT_TRUE(logged("retyped 2 keys -> English")) << session().diagnostics();
  keys({"Return"});
  EXPECT_TRUE(line_is("echo hQ\n")) << line();
}

// The keys typed before a change of layout are no part of the run: only those after it are
// converted.
TEST_F(XtermLineTest, ALayoutChangeEndsTheRun) {
  start();
  ASSERT_TRUE(open_line(true));
  type("abc ");
  ASSERT_EQ(x().run({QADO_FIX_LAYOUT_PROBE, "lock", "1"}).exit_code, 0);
  keys({"Arabic_alef", "Arabic_lam", "Arabic_seen"});
  keys({"shift", "shift"});
  ASSERT_TRUE(logged("retyped 3 keys -> English")) << session().diagnostics();
  keys({"Return"});
  EXPECT_TRUE(line_is("abc hgs\n")) << line();
}

// A key held past the keyboard's repeat delay puts many characters on screen, of which the watch
// hears one press: the run it ends is not known any more, so a fix afterwards takes only the keys
// typed after it, and the held key's characters and the text before them stay.
TEST_F(XtermLineTest, AHeldKeysRepeatsAreNeverTakenForTypedKeys) {
  start();
  const std::filesystem::path echoed = session().folder() / "echoed.txt";
  ASSERT_TRUE(open_line(true, echoed));
  type("abc ");
  ASSERT_TRUE(wait_until([&] { return read_text(echoed).find("abc ") != std::string::npos; }));
  x().run({"xdotool", "keydown", "x"});
  const bool repeated = wait_until([&] { return count_of(read_text(echoed), "x") >= 10; });
  x().run({"xdotool", "keyup", "x"});
  ASSERT_TRUE(repeated) << read_text(echoed);
  // Shown after the last repeat, so every repeat is in the log by then.
  type("hgs");
  ASSERT_TRUE(wait_until([&] { return read_text(echoed).find("hgs") != std::string::npos; }));
  const std::string shown = read_text(echoed);
  const std::size_t held = count_of(shown.substr(0, shown.find("hgs")), "x");
  keys({"shift", "shift"});
  ASSERT_TRUE(logged("retyped")) << session().diagnostics();
  keys({"Return"});
  EXPECT_TRUE(line_is("abc " + std::string(held, 'x') + "الس\n")) << line();
}

// On the Arabic layout xterm shows the lam-alef key as its two letters, and one Backspace takes
// the alef: the lam left is the G key's character. A fix afterwards converts what the line shows,
// with no Arabic letter left, whether a click came between the English word and the keys or not.
TEST_F(XtermLineTest, ABackspaceOverALamAlefKeyLeavesNoStrayLetter) {
  start();
  for (const bool click : {false, true}) {
    SCOPED_TRACE(click ? "a click after the word" : "no click");
    ASSERT_TRUE(open_line(false));
    ASSERT_EQ(x().run({QADO_FIX_LAYOUT_PROBE, "lock", "0"}).exit_code, 0);
    type("abc ");
    if (click)
      x().run(
          {"xdotool", "mousemove", "--window", std::to_string(window_), "14", "10", "click", "1"});
    ASSERT_EQ(x().run({QADO_FIX_LAYOUT_PROBE, "lock", "1"}).exit_code, 0);
    keys({"UFEFB", "BackSpace", "Arabic_alef"});
    const std::size_t before = count_of(log(), "retyped 2 keys -> English");
    keys({"shift", "shift"});
    ASSERT_TRUE(logged("retyped 2 keys -> English", before + 1)) << session().diagnostics();
    keys({"Return"});
    EXPECT_TRUE(line_is("abc gh\n")) << line();
  }
}

// "right now" typed on the Arabic layout: lam and alef were typed with the lam key and the alef
// key, so the fix gives the keys back, "gh" and not the lam-alef key's "b".
TEST_F(XtermLineTest, TextTypedOnTheArabicLayoutIsFixedBackToTheKeysThatTypedIt) {
  start();
  const std::filesystem::path echoed = session().folder() / "echoed.txt";
  ASSERT_TRUE(open_line(true, echoed));
  ASSERT_EQ(x().run({QADO_FIX_LAYOUT_PROBE, "lock", "1"}).exit_code, 0);
  type_right_now_on_ara();
  ASSERT_TRUE(wait_until([&] { return read_text(echoed).find("قهلاف ىخص") != std::string::npos; }))
      << read_text(echoed);
  // Both words: a double click on the first, extended by the right button to the end of the
  // second (xterm's cells are 6 pixels wide after a border of 2).
  x().run({"xdotool", "mousemove", "--window", std::to_string(window_), "5", "10", "click",
           "--repeat", "2", "1", "mousemove", "--window", std::to_string(window_), "53", "10",
           "click", "3"});
  ASSERT_TRUE(wait_until([&] { return primary_owned(); }));
  keys({"ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(English)")) << session().diagnostics();
  keys({"Return"});
  EXPECT_TRUE(line_is("right now\n")) << line();
}

// A word fixed, then fixed again, comes back as it was typed: its lam and alef are the keys g and
// h, never the lam-alef key.
TEST_F(XtermLineTest, AWordFixedTwiceComesBackAsTyped) {
  start();
  const std::filesystem::path echoed = session().folder() / "echoed.txt";
  ASSERT_TRUE(open_line(true, echoed));
  type("hgsghl");
  keys({"shift", "shift"});
  ASSERT_TRUE(logged("retyped 6 keys -> Arabic")) << session().diagnostics();
  // Selected once xterm shows it.
  ASSERT_TRUE(wait_until([&] { return read_text(echoed).find("السلام") != std::string::npos; }))
      << read_text(echoed);
  x().run({"xdotool", "mousemove", "--window", std::to_string(window_), "14", "10", "click",
           "--repeat", "2", "1"});
  ASSERT_TRUE(wait_until([&] { return primary_owned(); }));
  keys({"ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(English)")) << session().diagnostics();
  keys({"Return"});
  EXPECT_TRUE(line_is("hgsghl\n")) << line();
}

// What the user had on the clipboard, in one form each, is there again byte for byte after a fix.
struct ClipboardForm {
  const char* name;
  const char* target;
  std::string bytes;
};

std::string tiny_png() {
  // 1x1 red PNG.
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
      0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
      0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d,
      0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

TEST_F(FixTest, TheUsersClipboardIsBackWholeAfterAFix) {
  start();
  ASSERT_TRUE(open_editor("note"));
  const std::vector<ClipboardForm> forms{
      {"text", "UTF8_STRING", "the user's own words, كلمات\n"},
      {"image", "image/png", tiny_png()},
      {"files", "text/uri-list", "file:///home/user/a.txt\r\nfile:///home/user/b%20c.txt\r\n"},
  };
  std::size_t fixes = 0;
  for (const ClipboardForm& form : forms) {
    SCOPED_TRACE(form.name);
    const std::filesystem::path source = session().folder() / (std::string(form.name) + ".clip");
    std::ofstream(source, std::ios::binary) << form.bytes;
    // xclip serves the one form in the foreground until another client takes the clipboard.
    x().spawn(
        {"xclip", "-quiet", "-selection", "clipboard", "-t", form.target, "-i", source.string()});
    auto offered = [&] {
      return x().run({"xclip", "-o", "-selection", "clipboard", "-t", form.target}).out;
    };
    ASSERT_TRUE(wait_until([&] { return offered() == form.bytes; }));

    keys({"ctrl+a"});
    type("hgsghl");
    keys({"ctrl+a", "ctrl+alt+k"});
    ASSERT_TRUE(logged("fixed -> Some(Arabic)", ++fixes)) << session().diagnostics();
    EXPECT_TRUE(wait_until([&] { return offered() == form.bytes; })) << offered();
    const std::string targets =
        x().run({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).out;
    EXPECT_NE(targets.find(form.target), std::string::npos) << targets;
  }
  EXPECT_TRUE(editor_holds("note", "السلام")) << editor_file("note");
}

// An application that answers each request for the clipboard 90 ms late, holding a copy with its
// text in four forms, its formatting and a form of its own: after a fix every form is offered
// again, byte for byte.
TEST_F(FixTest, EveryFormOfASlowClipboardOwnerIsBackAfterAFix) {
  start();
  ASSERT_TRUE(open_editor("note"));
  const auto forms = word_processor_forms();
  TestClipboardOwner owner(forms, 90ms);
  ASSERT_TRUE(owner.ok());
  keys({"ctrl+a"});
  type("hgsghl");
  keys({"ctrl+a", "ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(Arabic)")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("note", "السلام")) << editor_file("note");
  const auto offered = [&](const std::string& target) {
    return x().run({"xclip", "-o", "-selection", "clipboard", "-t", target}).out;
  };
  for (const auto& form : forms)
    EXPECT_TRUE(wait_until([&] { return offered(form.target) == form.data; }))
        << form.target << ": " << ::testing::PrintToString(offered(form.target));
  const std::string targets = offered("TARGETS");
  for (const auto& form : forms)
    EXPECT_NE(targets.find(form.target + "\n"), std::string::npos) << targets;
}

// In an application the user turned the program off for, the shortcut changes nothing and
// tells so.
TEST_F(FixTest, AnExcludedApplicationIsLeftAloneWithANotice) {
  write_settings("\"excluded_apps\": [\"mousepad\"]");
  Process& program = start();
  ASSERT_TRUE(open_editor("letter"));
  type("hgsghl");
  keys({"ctrl+a", "ctrl+alt+k"});
  ASSERT_TRUE(wait_until([&] {
    auto toast = session().toast_window(program.pid());
    return toast && toast->mapped;
  })) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", "hgsghl")) << editor_file("letter");
  // The worker stops before it takes anything: no request of a fix is logged.
  EXPECT_EQ(log().find("shortcut pressed"), std::string::npos) << log();
  EXPECT_EQ(layout_group(), 0);
  EXPECT_EQ(session().settings_text().find("\"total\": 1"), std::string::npos)
      << session().settings_text();
}

// Undo takes the fix back in the window it was made in, and only there.
TEST_F(FixTest, UndoRestoresTheTextInTheFixedWindowOnly) {
  start();
  const unsigned long letter = open_editor("letter");
  ASSERT_TRUE(letter);
  type("hgsghl");
  keys({"ctrl+a", "ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(Arabic)")) << session().diagnostics();
  ASSERT_TRUE(editor_holds("letter", "السلام")) << editor_file("letter");

  // Another window in front: nothing is sent there, and the fix can still be undone.
  const unsigned long other = open_editor("other");
  ASSERT_TRUE(other);
  type("kept");
  keys({"ctrl+alt+z"});
  EXPECT_TRUE(logged("undo: different window, skipped")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("other", "kept")) << editor_file("other");

  activate(letter);
  keys({"ctrl+alt+z"});
  ASSERT_TRUE(logged("undo sent")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", "hgsghl")) << editor_file("letter");
  EXPECT_TRUE(wait_until([&] { return layout_group() == 0; })) << layout_group();
}

// Undo puts the replaced text back itself: the editor's own undo would also take back the typing
// before the fix.
TEST_F(FixTest, UndoGivesBackExactlyTheTextBeforeTheFix) {
  start();
  ASSERT_TRUE(open_editor("letter"));
  type("dear hgsghl");
  keys({"ctrl+shift+Left", "ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(Arabic)")) << session().diagnostics();
  ASSERT_TRUE(editor_holds("letter", "dear السلام")) << editor_file("letter");
  keys({"ctrl+alt+z"});
  ASSERT_TRUE(logged("undo sent")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", "dear hgsghl")) << editor_file("letter");
}

// The keys just typed are retyped; a lam-alef key put one character on screen, so one character
// is erased and the text typed before the run stays.
TEST_F(FixTest, ALamAlefKeyIsRetypedWithoutTouchingTheTextBeforeIt) {
  start();
  ASSERT_TRUE(open_editor("letter"));
  type("abc ");
  keys({"End"});  // the caret key ends the run of keys: "abc " is older text now
  ASSERT_EQ(x().run({QADO_FIX_LAYOUT_PROBE, "lock", "1"}).exit_code, 0);
  keys({"UFEFB"});
  ASSERT_TRUE(editor_holds("letter", "abc \uFEFB")) << editor_file("letter");
  keys({"ctrl+alt+k"});
  ASSERT_TRUE(logged("retyped 1 keys -> English")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", "abc b")) << editor_file("letter");
  EXPECT_TRUE(wait_until([&] { return layout_group() == 0; })) << layout_group();
}

// "right now" typed on the Arabic layout, selected and fixed: lam and alef were typed with the lam
// key and the alef key, so the fix gives the keys back, "gh" and not the lam-alef key's "b".
TEST_F(FixTest, TextTypedOnTheArabicLayoutIsFixedBackToTheKeysThatTypedIt) {
  start();
  ASSERT_TRUE(open_editor("letter"));
  ASSERT_EQ(x().run({QADO_FIX_LAYOUT_PROBE, "lock", "1"}).exit_code, 0);
  type_right_now_on_ara();
  ASSERT_TRUE(editor_holds("letter", "\u0642\u0647\u0644\u0627\u0641 \u0649\u062E\u0635"))
      << editor_file("letter");
  keys({"shift+Home", "ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(English)")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", "right now")) << editor_file("letter");
}

// A selection fixed, then fixed again, comes back as it was typed.
TEST_F(FixTest, ASelectionFixedTwiceComesBackAsTyped) {
  start();
  ASSERT_TRUE(open_editor("letter"));
  type("hgsghl");
  keys({"shift+Home", "ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(Arabic)")) << session().diagnostics();
  ASSERT_TRUE(editor_holds("letter", "السلام")) << editor_file("letter");
  keys({"shift+Home", "ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(English)")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", "hgsghl")) << editor_file("letter");
}

// Two taps of Shift right after typing fix the keys just typed, with no selection.
TEST_F(FixTest, DoubleShiftFixesTheKeysJustTyped) {
  start();
  ASSERT_TRUE(open_editor("letter"));
  type("hgsghl ugd;l");
  keys({"shift", "shift"});
  ASSERT_TRUE(logged("retyped 12 keys -> Arabic")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", "السلام عليكم")) << editor_file("letter");
  EXPECT_TRUE(settings_has("\"total\": 1,")) << session().settings_text();
}

// An application with a layout of its own gets it when it comes to the front.
TEST_F(FixTest, AnApplicationsOwnLayoutIsSetWhenItComesToTheFront) {
  if (!have_program("xterm")) GTEST_SKIP() << "xterm is not installed";
  write_settings("\"app_layouts\": {\"mousepad\": \"ar\"}");
  start();
  const unsigned long editor = open_editor("letter");
  ASSERT_TRUE(editor);
  EXPECT_TRUE(wait_until([&] { return layout_group() == 1; })) << layout_group();

  x().spawn({"xterm", "-T", "plain-term"});
  auto terminal = x().wait_for_window("^plain-term$", 30s);
  ASSERT_TRUE(terminal);
  activate(*terminal);
  ASSERT_EQ(x().run({QADO_FIX_LAYOUT_PROBE, "lock", "0"}).exit_code, 0);
  activate(editor);
  EXPECT_TRUE(wait_until([&] { return layout_group() == 1; })) << layout_group();
}

// While a full-screen window is in front the shortcuts are let go: the key reaches the window and
// nothing is fixed; once it leaves full screen they work again.
TEST_F(FixTest, AFullScreenWindowPausesTheShortcuts) {
  start();
  const unsigned long editor = open_editor("letter");
  ASSERT_TRUE(editor);
  type("hgsghl");
  const std::string id = std::to_string(editor);
  x().run({"wmctrl", "-i", "-r", id, "-b", "add,fullscreen"});
  ASSERT_TRUE(wait_until([&] {
    return session().tray({"tooltip"}) == "Qado · paused for full-screen app\n";
  })) << session().tray({"tooltip"}).value_or("(no tooltip)");
  keys({"ctrl+a", "ctrl+alt+k"});

  x().run({"wmctrl", "-i", "-r", id, "-b", "remove,fullscreen"});
  ASSERT_TRUE(wait_until([&] {
    return session().tray({"tooltip"}) == "Qado · Shift ×2 or Ctrl+Alt+K\n";
  })) << session().tray({"tooltip"}).value_or("(no tooltip)");
  // The editor kept its text through the paused shortcut, and the shortcut works again.
  ASSERT_TRUE(editor_holds("letter", "hgsghl")) << editor_file("letter");
  keys({"ctrl+a", "ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(Arabic)")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", "السلام")) << editor_file("letter");
  EXPECT_EQ(count_of(log(), "shortcut pressed"), 1u) << log();
}

// The program is held up (a loaded machine) while the user types a word, presses the shortcut and
// maybe goes on typing: the shortcut, handled late, fixes the word typed before it, and never
// converts or erases the keys typed after it.
struct LateShortcut {
  const char* name;
  std::string after;     // typed after the shortcut
  std::string expected;  // the editor's whole text
  std::string log_line;
};

void PrintTo(const LateShortcut& c, std::ostream* out) {
  *out << c.name;
}

class LateShortcutTest : public FixTest, public ::testing::WithParamInterface<LateShortcut> {};

TEST_P(LateShortcutTest, NeverTakesTheKeysTypedAfterIt) {
  const LateShortcut& c = GetParam();
  Process& program = start();
  ASSERT_TRUE(open_editor("letter"));
  type("Hello world ");
  ASSERT_TRUE(editor_holds("letter", "Hello world ")) << editor_file("letter");
  ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
  type("hgsghl");
  keys({"ctrl+alt+k"});
  if (!c.after.empty()) type(c.after);
  ASSERT_EQ(::kill(program.pid(), SIGCONT), 0);
  ASSERT_TRUE(logged(c.log_line)) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", c.expected)) << editor_file("letter");
}

INSTANTIATE_TEST_SUITE_P(
    Fix, LateShortcutTest,
    ::testing::Values(LateShortcut{"TypingAfterIt", " more", "Hello world hgsghl more",
                                   "fix abandoned: a key was pressed after the request"},
                      LateShortcut{"NothingAfterIt", "", "Hello world السلام",
                                   "retyped 6 keys -> Arabic"}),
    [](const auto& info) { return std::string(info.param.name); });

// Words typed in the wrong layout bring a hint; a click on its card fixes them.
TEST_F(FixTest, TheHintsCardFixesTheWordsTypedInTheWrongLayout) {
  Process& program = start();
  ASSERT_TRUE(open_editor("letter"));
  type("hgsghl ugd;l ");
  std::optional<WindowInfo> toast;
  ASSERT_TRUE(wait_until([&] {
    toast = session().toast_window(program.pid());
    return toast && toast->mapped;
  })) << session().diagnostics();
  std::this_thread::sleep_for(300ms);  // the page's entrance transition
  // On the card's title, clear of its "Don't warn me" button.
  x().run({"xdotool", "mousemove", "--window", std::to_string(toast->id),
           std::to_string(toast->width * 3 / 4), std::to_string(toast->height / 4), "click", "1"});
  ASSERT_TRUE(logged("retyped")) << session().diagnostics();
  EXPECT_TRUE(editor_holds("letter", "السلام عليكم ")) << editor_file("letter");
}

}  // namespace

// Quitting, from the tray's menu or by SIGTERM as the session does at log-out, while a fix runs or
// while the focus moves between two windows: the program ends with 0, never by a signal, and the
// user's clipboard ("mine", copied before) is still there once it has ended, a clipboard manager
// having taken what the program owned. Many rounds, each with a new program.
enum class QuitBy { Tray, Sigterm };
enum class QuitWhile { Fixing, FocusMoving };
struct QuitCase {
  const char* name;
  QuitBy by;
  QuitWhile during;
};

void PrintTo(const QuitCase& c, std::ostream* out) {
  *out << c.name;
}

// Twelve rounds of each of the four cases: 48 quits a run, each with a program of its own.
constexpr int QUIT_ROUNDS = 12;

class QuitTest : public FixTest, public ::testing::WithParamInterface<QuitCase> {
 protected:
  // MATE's settings daemon owns CLIPBOARD_MANAGER and its clipboard plugin answers SAVE_TARGETS,
  // taking an ending owner's clipboard; on a session bus of its own, its settings in memory only.
  void start_clipboard_manager() {
    ASSERT_TRUE(have_program("mate-settings-daemon"));
    x().spawn({"dbus-run-session", "--", "mate-settings-daemon"}, {"GSETTINGS_BACKEND=memory"});
    ASSERT_TRUE(wait_until([&] { return manager_runs(); }, 30s)) << "no clipboard manager";
  }
  bool manager_runs() {
    return x().run({QADO_FIX_LAYOUT_PROBE, "owned", "CLIPBOARD_MANAGER"}).out == "1\n";
  }

  // The icons registered with the tray's watcher so far, one line each.
  std::size_t registrations() {
    const std::string out = "\n" + session().watcher_out();
    return count_of(out, "\nregistered ");
  }

  void copy_mine() {
    const std::filesystem::path source = session().folder() / "mine.clip";
    std::ofstream(source, std::ios::binary) << "mine";
    // xclip serves it in the foreground until another client takes the clipboard.
    x().spawn({"xclip", "-quiet", "-selection", "clipboard", "-i", source.string()});
    ASSERT_TRUE(wait_until([&] { return clipboard() == "mine"; }));
  }
  std::string clipboard() {
    return x().run({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).out;
  }

  void request_quit(Process& program, QuitBy by) {
    if (by == QuitBy::Tray) {
      // A fix's end rebuilds the menu (its recent fixes); a click that lands on the layout being
      // replaced is refused, and a person clicks again.
      EXPECT_TRUE(wait_until([&] {
        return session().tray({"click", "quit"}) || program.exited();
      }));
    } else {
      ::kill(program.pid(), SIGTERM);
    }
  }
};

TEST_P(QuitTest, EndsWithZeroAndTheUsersClipboardOutlivesIt) {
  const QuitCase& c = GetParam();
  start_clipboard_manager();
  unsigned long editor = open_editor("quit");
  ASSERT_TRUE(editor);
  unsigned long other = 0;
  if (c.during == QuitWhile::FocusMoving) {
    x().spawn({"xterm", "-T", "quit-other"});
    auto window = x().wait_for_window("^quit-other$", 30s);
    ASSERT_TRUE(window);
    other = *window;
  }
  std::vector<double> quit_ms;
  for (int round = 0; round < QUIT_ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    copy_mine();
    // This round's program: its own icon registered, its own watcher on.
    Process& program = session().start({"--minimized"});
    const auto started = static_cast<std::size_t>(round) + 1;
    ASSERT_TRUE(wait_until([&] { return registrations() >= started; })) << session().diagnostics();
    ASSERT_TRUE(logged("keyboard watcher on", started)) << session().diagnostics();
    activate(editor);
    std::atomic<bool> moving{c.during == QuitWhile::FocusMoving};
    std::thread mover;
    if (c.during == QuitWhile::Fixing) {
      keys({"ctrl+a"});
      type("hgsghl");
      // The quit request follows the shortcut at once: the fix (its copy, its paste and the
      // clipboard's restore take most of a second) is running when the request arrives.
      keys({"ctrl+a", "ctrl+alt+k"});
    } else {
      mover = std::thread([&] {
        for (bool front = false; moving; front = !front)
          x().run({"xdotool", "windowactivate", std::to_string(front ? editor : other)});
      });
    }
    const auto asked = std::chrono::steady_clock::now();
    request_quit(program, c.by);
    const bool ended = wait_until([&] { return program.exited(); }, 30s);
    quit_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
            .count());
    moving = false;
    if (mover.joinable()) mover.join();
    ASSERT_TRUE(ended) << session().diagnostics();
    ASSERT_EQ(program.code(), 0) << "ended by a signal or with an error\n"
                                 << session().diagnostics();
    EXPECT_EQ(clipboard(), "mine") << session().diagnostics();
    // Each round's quit time as it ends: a run cut off by its time limit shows how far it got.
    std::printf("round %d: quit in %.0f ms\n", round, quit_ms.back());
    std::fflush(stdout);
    if (c.during == QuitWhile::Fixing) {
      // Nothing the user typed is lost: the editor shows the text fixed or as it was typed.
      EXPECT_TRUE(wait_until([&] {
        keys({"ctrl+s"});
        std::this_thread::sleep_for(100ms);
        const std::string text = editor_file("quit");
        return text == "hgsghl" || text == "السلام";
      })) << editor_file("quit");
    }
  }
  std::sort(quit_ms.begin(), quit_ms.end());
  const double median = quit_ms[quit_ms.size() / 2];
  RecordProperty("quit_ms_median", std::to_string(median));
  RecordProperty("quit_ms_max", std::to_string(quit_ms.back()));
  std::printf("quit (%s), %zu rounds: median %.0f ms, max %.0f ms\n", c.name, quit_ms.size(),
              median, quit_ms.back());
}

INSTANTIATE_TEST_SUITE_P(
    Quits, QuitTest,
    ::testing::Values(QuitCase{"TrayWhileFixing", QuitBy::Tray, QuitWhile::Fixing},
                      QuitCase{"SigtermWhileFixing", QuitBy::Sigterm, QuitWhile::Fixing},
                      QuitCase{"TrayWhileTheFocusMoves", QuitBy::Tray, QuitWhile::FocusMoving},
                      QuitCase{"SigtermWhileTheFocusMoves", QuitBy::Sigterm,
                               QuitWhile::FocusMoving}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a clipboard manager the program still ends with 0 after a fix, and says in its log that
// the clipboard it holds ends with it.
TEST_F(QuitTest, WithoutAClipboardManagerTheLogSaysTheClipboardEndsWithTheProgram) {
  ASSERT_FALSE(manager_runs());
  copy_mine();
  Process& program = start();
  ASSERT_TRUE(open_editor("alone"));
  type("hgsghl");
  keys({"ctrl+a", "ctrl+alt+k"});
  ASSERT_TRUE(logged("fixed -> Some(Arabic)")) << session().diagnostics();
  ASSERT_TRUE(wait_until([&] { return clipboard() == "mine"; }));  // restored, owned by the program
  request_quit(program, QuitBy::Sigterm);
  ASSERT_TRUE(wait_until([&] { return program.exited(); }, 30s)) << session().diagnostics();
  EXPECT_EQ(program.code(), 0) << session().diagnostics();
  EXPECT_EQ(count_of(log(), "the clipboard ends with the program"), 1u) << log();
}
