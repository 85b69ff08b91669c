// Fixes as a person makes them: text typed in the wrong layout in a real editor or terminal, keys
// typed by xdotool, the built program on its own private desktop with the layouts us,ara. What the
// application holds afterwards is read from the file it saves or the output of the command it runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "program_session.h"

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

}  // namespace
