#pragma once
// The state that several fake services act on together: the windows of other applications with
// their text, the keyboard's key state, the clipboard, and the record of the program's calls. An
// injected Ctrl+C reads a window and writes the clipboard in one step, so they share one lock.
//
// Lock order: a service may take its own lock and then this one, never the other way round; nothing
// here calls out of the core while its lock is held.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake/text_buffer.h"
#include "platform/clipboard.h"
#include "platform/image.h"
#include "platform/input.h"
#include "platform/types.h"

namespace qado::fake {

using platform::WindowId;

struct WindowSetup {
  std::string title{};
  std::optional<std::string> process{};  // executable name; none: the process cannot be found
  bool own = false;                      // a window of the program itself
  bool visible = true;
  bool fullscreen = false;
  std::size_t monitor = 0;
  int language = platform::LANG_ENGLISH;  // the window's layout: the first installed one of this
  std::string text{};                     // initial text, caret at its end
  bool ignores_copy = false;              // Ctrl+C does nothing (an application that does not copy)
  bool ignores_layout_requests = false;
  // The copy lands on the clipboard only this long after Ctrl+C (seen by the next clipboard call).
  std::chrono::milliseconds copy_delay{0};
  // A terminal emulator: Ctrl+C, Ctrl+V, Ctrl+Z and Shift+Home do it harm ("terminal.harmed ..."
  // in the call record) and edit nothing; Backspace and typed characters act as in an editor.
  bool terminal = false;
  // The window whose client owns this one (a terminal's inner widget); none: its own client.
  WindowId client = platform::NO_WINDOW;
};

struct ClipboardWrite {
  bool by_program = true;  // false: another application wrote it
  enum class Kind { Text, Image, Clear } kind = Kind::Text;
  std::string text{};
  bool exclude_from_history = false;
};

// "0x1f", as the call record writes ids and codes.
std::string hex(std::uint64_t value);

class FakeCore {
 public:
  struct Window {
    WindowSetup setup{};
    std::uint64_t layout = 0;
    TextBuffer buffer{};
  };
  struct Clip {
    ClipboardWrite::Kind kind = ClipboardWrite::Kind::Clear;  // Clear: empty
    std::string text{};
    platform::RgbaImage image{};
    bool excluded = false;
    // The other forms offered beside (or, with Clear, instead of) the text or image: a file
    // list, rich text.
    std::vector<platform::ClipboardFormat> forms{};
  };

  // Only reached through with(), so always under the core's lock.
  class State {
   public:
    void log(std::string line) { calls.push_back(std::move(line)); }

    Window* window(WindowId id);
    Window& window_or_abort(WindowId id);
    const Window& window_or_abort(WindowId id) const;

    void set_clip(Clip clip, bool by_program);
    void land_due_copies();
    bool key_down(std::uint16_t vk) const;
    void set_key(std::uint16_t vk, bool down);
    // Injected input acting on the foreground window, as an editor would take it.
    void act_on_key(const platform::KeyInput& key);
    void type(std::u32string_view text);

    std::vector<std::string> calls;

    std::map<WindowId, Window> windows;
    std::vector<WindowId> window_order;
    WindowId next_window = 0x10001;
    WindowId foreground = platform::NO_WINDOW;

    std::set<std::uint16_t> keys_down;
    // Keys now go into a password field or to a client holding the keyboard grab.
    bool input_secure = false;
    std::optional<char16_t> pending_high_surrogate;

    Clip clip;
    std::uint64_t clip_sequence = 1;
    std::vector<ClipboardWrite> clip_writes;
    struct PendingCopy {
      std::chrono::steady_clock::time_point due{};
      std::string text{};
    };
    std::vector<PendingCopy> pending_copies;
    bool clip_write_fails = false;
    bool clip_unreadable = false;   // its owner does not answer
    bool clip_ours = false;         // the program wrote the content last
    bool clip_manager = false;      // a clipboard manager runs
    bool clip_handed_over = false;  // the manager keeps the program's content
    std::optional<platform::SelectionText> primary;
  };

  template <class F>
  decltype(auto) with(F&& task) {
    std::lock_guard lock(mutex_);
    return task(state_);
  }
  template <class F>
  decltype(auto) with(F&& task) const {
    std::lock_guard lock(mutex_);
    return task(std::as_const(state_));
  }
  void log(std::string line) {
    with([&](State& s) { s.log(std::move(line)); });
  }

 private:
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace qado::fake
