/*
 * Implements the shared state's behaviour: window lookup, the clipboard write path with delayed
 * copies, modifier key state, and how injected keys edit the foreground window. act_on_key is the
 * path injected input takes, where Unicode events type code points and other events update the key
 * state and then, on key-down, act on the foreground window's buffer.
 */
#include "fake/fake_core.h"

#include <cstdio>
#include <cstdlib>

#include "platform/input.h"

namespace qado::fake {

using namespace qado::platform;

namespace {

// The generic modifier key and its left and right variants.
struct ModifierKeys {
  std::uint16_t generic, left, right;
};
constexpr ModifierKeys MODIFIER_KEYS[] = {{vk::SHIFT, vk::LSHIFT, vk::RSHIFT},
                                          {vk::CONTROL, vk::LCONTROL, vk::RCONTROL},
                                          {vk::MENU, vk::LMENU, vk::RMENU}};

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

// The buffer fits any 64-bit value, since the prefix and 16 hex digits take 18 characters.
std::string hex(std::uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

FakeCore::Window* FakeCore::State::window(WindowId id) {
  const auto it = windows.find(id);
  return it == windows.end() ? nullptr : &it->second;
}

// An unknown id prints a message and aborts, so a test naming a missing window stops at once.
const FakeCore::Window& FakeCore::State::window_or_abort(WindowId id) const {
  const auto it = windows.find(id);
  if (it == windows.end()) {
    std::fprintf(stderr, "fake desktop: no window %s\n", hex(id).c_str());
    std::abort();
  }
  return it->second;
}

FakeCore::Window& FakeCore::State::window_or_abort(WindowId id) {
  return const_cast<Window&>(std::as_const(*this).window_or_abort(id));
}

// Every clipboard change passes here: it is recorded, sets ownership, cancels an earlier hand-over
// and raises the sequence by one.
void FakeCore::State::set_clip(Clip next, bool by_program) {
  clip_writes.push_back(ClipboardWrite{by_program, next.kind, next.text, next.excluded});
  clip = std::move(next);
  clip_ours = by_program;
  clip_handed_over = false;
  ++clip_sequence;
}

// Copies land in queue order while the front one is due; a copy behind one not yet due waits even
// when its own time has passed.
void FakeCore::State::land_due_copies() {
  const auto now = std::chrono::steady_clock::now();
  while (!pending_copies.empty() && pending_copies.front().due <= now) {
    set_clip(Clip{ClipboardWrite::Kind::Text, std::move(pending_copies.front().text)}, false);
    pending_copies.erase(pending_copies.begin());
  }
}

// A generic modifier reads as down when either side is; the left side also when the generic key
// was injected (as a desktop maps it). Releasing the generic key releases both sides.
bool FakeCore::State::key_down(std::uint16_t vk) const {
  for (const auto& m : MODIFIER_KEYS) {
    if (vk == m.generic) {
      return keys_down.count(m.generic) + keys_down.count(m.left) + keys_down.count(m.right) > 0;
    }
    // Asking for the left key also counts the generic one; a right key falls through to its own
    // entry.
    if (vk == m.left) return keys_down.count(m.left) + keys_down.count(m.generic) > 0;
  }
  return keys_down.count(vk) > 0;
}

void FakeCore::State::set_key(std::uint16_t vk, bool down) {
  if (down) {
    keys_down.insert(vk);
    return;
  }
  keys_down.erase(vk);
  for (const auto& m : MODIFIER_KEYS) {
    if (vk == m.generic) {
      keys_down.erase(m.left);
      keys_down.erase(m.right);
    }
  }
}

void FakeCore::State::type(std::u32string_view text) {
  if (Window* w = window(foreground)) w->buffer.insert(text, TextBuffer::Edit::Typing);
}

void FakeCore::State::act_on_key(const KeyInput& key) {
  const bool down = (key.flags & KEY_UP) == 0;
  // The scan field carries one UTF-16 unit and only key-down acts; a pending high surrogate and a
  // low one join, e.g. 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if ((key.flags & KEY_UNICODE) != 0) {
    if (!down) return;
    const auto unit = static_cast<char16_t>(key.scan);
    const auto high = std::exchange(pending_high_surrogate, std::nullopt);
    if (is_low_surrogate(unit) && high) {
      type(std::u32string(
          1, static_cast<char32_t>(0x10000 + ((*high - 0xD800) << 10) + (unit - 0xDC00))));
      return;
    }
    // A high surrogate left unpaired is typed as U+FFFD, as is a lone low surrogate; a new high
    // surrogate then waits for its partner.
    if (high) type(U"\uFFFD");
    if (is_high_surrogate(unit)) {
      pending_high_surrogate = unit;
    } else {
      type(std::u32string(1, is_low_surrogate(unit) ? U'\uFFFD' : char32_t{unit}));
    }
    return;
  }
  set_key(key.vk, down);
  Window* w = window(foreground);
  if (!down || w == nullptr) return;
  const bool ctrl = key_down(vk::CONTROL);
  if (w->setup.terminal) {
    const bool harmful =
        (ctrl && (key.vk == vk::KEY_C || key.vk == vk::KEY_V || key.vk == vk::KEY_Z)) ||
        (key.vk == vk::HOME && key_down(vk::SHIFT));
    if (harmful) {
      log("terminal.harmed " + hex(key.vk));
      return;
    }
  }
  // With nothing selected, or in a window that ignores copies, the clipboard is left alone; a
  // positive copy_delay queues the text for land_due_copies.
  if (ctrl && key.vk == vk::KEY_C) {
    if (w->setup.ignores_copy || !w->buffer.has_selection()) return;
    auto text = u32_to_utf8(w->buffer.selection());
    if (w->setup.copy_delay.count() <= 0) {
      set_clip(Clip{ClipboardWrite::Kind::Text, std::move(text)}, false);
    } else {
      pending_copies.push_back(
          PendingCopy{std::chrono::steady_clock::now() + w->setup.copy_delay, std::move(text)});
    }
  } else if (ctrl && key.vk == vk::KEY_V) {
    if (!clip_unreadable && clip.kind == ClipboardWrite::Kind::Text) {
      w->buffer.insert(utf8_to_u32(clip.text), TextBuffer::Edit::Paste);
    }
  } else if (ctrl && key.vk == vk::KEY_Z) {
    w->buffer.undo();
  } else if (key.vk == vk::BACK) {
    w->buffer.backspace(w->setup.terminal);
  } else if (key.vk == vk::HOME && key_down(vk::SHIFT)) {
    w->buffer.select_to_line_start();
  }
}

}  // namespace qado::fake
