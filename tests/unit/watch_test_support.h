#pragma once
// The watchers on the in-memory desktop: an editor in front, the keyboard watcher fed scripted
// hook events whose times are data, and fixes counted instead of run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixer/fix.h"
#include "fixer/typing.h"
#include "shell_test_support.h"
#include "watch/actions.h"
#include "watch/watch.h"
#include "watch/watcher.h"

namespace qado::watch::testing {

using namespace std::chrono_literals;
namespace vk = platform::vk;
using platform::LANG_ARABIC;
using platform::LANG_ENGLISH;
using platform::WindowId;

class WatchTest : public shell::testing::ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    fixer::set_thread_starter_for_tests([this](std::function<void()>) {
      ++fixes;
      app.FIX_BUSY = false;
    });
    editor = window("gedit");
  }
  void TearDown() override {
    fixer::set_thread_starter_for_tests({});
    ShellTest::TearDown();
  }

  WindowId window(std::string process, int language = LANG_ENGLISH) {
    const WindowId w =
        fake.add_window({.title = process, .process = std::move(process), .language = language});
    fake.set_foreground(w);
    return w;
  }

  // Milliseconds since the start of the script.
  static Instant at(std::chrono::milliseconds ms) { return Instant{} + 1h + ms; }

  void send(std::uint32_t code, bool down, std::chrono::milliseconds ms,
            int language = LANG_ENGLISH, std::string text = {}) {
    HookEvent event;
    event.time = at(ms);
    event.code = code;
    event.down = down;
    if (down) {
      event.language = language;
      event.text = std::move(text);
    }
    watcher.handle(event);
  }
  // Press at `ms`, release 20 ms later.
  void tap(std::uint32_t code, std::chrono::milliseconds ms, int language = LANG_ENGLISH) {
    send(code, true, ms, language);
    send(code, false, ms + 20ms, language);
  }
  void shift_tap(std::chrono::milliseconds down, std::chrono::milliseconds up,
                 std::uint32_t code = vk::LSHIFT) {
    send(code, true, down);
    send(code, false, up);
  }
  // Types the text key by key from `ms` on, 50 ms apart: lower-case letters, digits, ';', '[',
  // '\'', ',', '.' and blanks.
  void type(std::string_view us, std::chrono::milliseconds& ms, int language = LANG_ENGLISH) {
    for (char c : us) {
      tap(key_of(c), ms, language);
      ms += 50ms;
    }
  }
  void type(std::string_view us, int language = LANG_ENGLISH) { type(us, clock_ms, language); }

  static std::uint32_t key_of(char c) {
    if (c >= 'a' && c <= 'z') return vk::KEY_A + (c - 'a');
    if (c >= '0' && c <= '9') return vk::KEY_0 + (c - '0');
    switch (c) {
      case ' ':
        return vk::SPACE;
      case ';':
        return vk::OEM_1;
      case '[':
        return vk::OEM_4;
      case '\'':
        return vk::OEM_7;
      case ',':
        return vk::OEM_COMMA;
      case '.':
        return vk::OEM_PERIOD;
      default:
        ADD_FAILURE() << "no key for " << c;
        return 0;
    }
  }

  fixer::TypingState typing() {
    std::lock_guard lock(app.TYPING_STATE.mutex);
    return app.TYPING_STATE.state;
  }
  // The watcher's switches, ignored words, hint words and full-screen flag back to their start.
  void reset_watch_state() {
    app.DOUBLE_SHIFT_ON = true;
    app.LAYOUT_HINTS_ON = true;
    app.WATCH_IGNORED.replace({});
    app.HINT_WORDS.clear();
    app.FULLSCREEN_IN_FRONT = false;
  }
  // Empties the record and its owner.
  void clear_typing() {
    std::lock_guard lock(app.TYPING_STATE.mutex);
    app.TYPING_STATE.state = fixer::TypingState{};
  }
  static std::u32string chars(const std::vector<fixer::KeyStroke>& keys) {
    std::u32string out;
    for (const fixer::KeyStroke& k : keys) out += k.ch;
    return out;
  }

  // The notices shown, as their JSON records.
  std::vector<nlohmann::json> toasts() const {
    std::vector<nlohmann::json> out;
    for (const std::string& payload : events(app::EVENT_TOAST))
      out.push_back(nlohmann::json::parse(payload));
    return out;
  }
  std::vector<nlohmann::json> hints() const {
    std::vector<nlohmann::json> out;
    for (nlohmann::json& t : toasts())
      if (t["kind"] == "hint") out.push_back(std::move(t));
    return out;
  }

  int fixes = 0;
  WindowId editor = platform::NO_WINDOW;
  KeyWatcher watcher{app};
  std::chrono::milliseconds clock_ms{0};
};

}  // namespace qado::watch::testing
