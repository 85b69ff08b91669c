#include "watch/watcher.h"

#include <string_view>

#include "fixer/process.h"
#include "fixer/typing.h"

namespace qado::watch {

namespace vk = platform::vk;
using fixer::AfterBackspace;
using fixer::end_word;
using fixer::KeyStroke;
using fixer::MAX_RECORDED_KEYS;
using fixer::TypingState;

namespace {

constexpr std::string_view SHIFTED_DIGITS = ")!@#$%^&*(";

// Keys that, with a modifier held, edit or move the caret: what was recorded no longer matches
// the screen.
bool is_editing_chord_key(std::uint32_t code) {
  switch (code) {
    case vk::BACK:
    case vk::DELETE_:
    case 'A':
    case 'C':
    case 'V':
    case 'X':
    case 'Y':
    case 'Z':
      return true;
    default:
      return code >= vk::PRIOR && code <= vk::DOWN;
  }
}

// A key the user pressed that changes the screen or moves the caret.
void count_press(TypingState& record, Instant at) {
  ++record.presses;
  if (!record.last_press_at || at > *record.last_press_at) record.last_press_at = at;
}

// A run is typed on one layout, and wholly inside or wholly outside a password field: a key that
// differs from the run's last key starts a new run (nothing before it is part of a fix).
bool starts_new_run(const TypingState& record, bool arabic, bool secure) {
  const std::vector<KeyStroke>& run = record.current.empty() ? record.previous : record.current;
  if (run.empty()) return false;
  return run.back().arabic != arabic || run.back().secure != secure;
}

}  // namespace

std::optional<char32_t> key_char(std::uint32_t code, bool shift) {
  if (code >= vk::KEY_0 && code <= vk::KEY_0 + 9)
    return shift ? SHIFTED_DIGITS[code - vk::KEY_0] : static_cast<char32_t>(code);
  if (code >= vk::KEY_A && code <= vk::KEY_Z)
    return static_cast<char32_t>(shift ? code : code - 'A' + 'a');
  if (code >= vk::NUMPAD0 && code <= vk::NUMPAD0 + 9)
    return static_cast<char32_t>('0' + (code - vk::NUMPAD0));
  struct Punct {
    std::uint32_t code;
    char plain, shifted;
  };
  static constexpr Punct PUNCT[] = {
      {vk::OEM_1, ';', ':'},     {vk::OEM_PLUS, '=', '+'},   {vk::OEM_COMMA, ',', '<'},
      {vk::OEM_MINUS, '-', '_'}, {vk::OEM_PERIOD, '.', '>'}, {vk::OEM_2, '/', '?'},
      {vk::OEM_3, '`', '~'},     {vk::OEM_4, '[', '{'},      {vk::OEM_5, '\\', '|'},
      {vk::OEM_6, ']', '}'},     {vk::OEM_7, '\'', '"'},
  };
  for (const Punct& p : PUNCT)
    if (p.code == code) return static_cast<char32_t>(shift ? p.shifted : p.plain);
  return std::nullopt;
}

void KeyWatcher::handle(const HookEvent& event) {
  {
    // Taken before anything the event leads to, a fix asked for by it included.
    std::lock_guard lock(app_->TYPING_STATE.mutex);
    auto& seen = app_->TYPING_STATE.state.seen_until;
    if (!seen || event.time > *seen) seen = event.time;
  }
  const std::uint32_t code = event.code;
  if (is_shift(code)) return on_shift(event);
  if (is_ctrl(code)) state_.ctrl_down = event.down;
  if (is_alt(code)) state_.alt_down = event.down;
  if (is_win(code)) state_.win_down = event.down;
  switch (code) {
    case HINT_FIX_CODE:
      return dispatch_watch_action(*app_, action::HintFix{event.time});
    case HINT_IGNORE_CODE:
      return dispatch_watch_action(*app_, action::HintIgnore{});
    case FOREGROUND_CODE:
      return dispatch_watch_action(*app_, action::Foreground{event.hwnd});
    default:
      break;
  }
  if (!event.down) {
    // The window saw repeats of a held key that were never reported: what it shows is unknown.
    if (event.repeated && !is_ctrl(code) && !is_alt(code) && !is_win(code)) {
      state_.typed_word.clear();
      state_.suspects.clear();
      std::lock_guard lock(app_->TYPING_STATE.mutex);
      fixer::clear_runs(app_->TYPING_STATE.state);
      count_press(app_->TYPING_STATE.state, event.time);
    }
    return;
  }
  state_.last_tap_end.reset();
  state_.tap_clean = false;
  if (is_ctrl(code) || is_alt(code) || is_win(code)) return;
  on_press(event);
}

void KeyWatcher::on_shift(const HookEvent& event) {
  if (event.down) {
    if (state_.shift_down) {
      // The same key again is its repeat; the other Shift key pressed with it makes a chord, and a
      // chord is no tap.
      if (event.code != state_.shift_code) state_.tap_clean = false;
      return;
    }
    state_.shift_down = true;
    state_.shift_code = event.code;
    state_.tap_clean = true;
    state_.shift_pressed_at = event.time;
    return;
  }
  // A release with no Shift down (some injectors send a release twice) or of the other key of a
  // chord changes nothing; the press ends with the release of the key that began it.
  if (!state_.shift_down || event.code != state_.shift_code) return;
  state_.shift_down = false;
  const bool clean_tap = state_.shift_pressed_at &&
                         event.time - *state_.shift_pressed_at < SHIFT_TAP_MAX && state_.tap_clean;
  if (!clean_tap || !app_->DOUBLE_SHIFT_ON.load(std::memory_order_relaxed)) {
    state_.last_tap_end.reset();
    return;
  }
  if (state_.last_tap_end && *state_.shift_pressed_at - *state_.last_tap_end < DOUBLE_SHIFT_GAP) {
    state_.last_tap_end.reset();
    state_.typed_word.clear();
    state_.suspects.clear();
    {
      std::lock_guard lock(app_->TYPING_STATE.mutex);
      end_word(app_->TYPING_STATE.state, event.time);
    }
    dispatch_watch_action(*app_, action::DoubleShift{event.time});
    return;
  }
  state_.last_tap_end = event.time;
}

fixer::LigatureShown KeyWatcher::ligature_shown_in(platform::WindowId window) {
  if (!ligatures_ || ligatures_->first != window) {
    const bool terminal = fixer::is_terminal(*app_, window);
    const auto name = terminal ? fixer::window_process_name(*app_, window) : std::nullopt;
    ligatures_ = {window, fixer::ligature_shown(terminal, name)};
  }
  return ligatures_->second;
}

int KeyWatcher::language_at(const HookEvent& event, platform::WindowId foreground) {
  if (event.language != 0) return event.language;
  return app_->platform.desktop().window_layout_language(foreground).value_or(0);
}

void KeyWatcher::on_press(const HookEvent& event) {
  const platform::WindowId foreground = app_->platform.desktop().foreground_window();
  const std::uint32_t code = event.code;
  const auto ch = key_char(code, state_.shift_down);
  // Read before the record's lock: no other lock is taken while it is held.
  const int language = ch || code == vk::SPACE ? language_at(event, foreground) : 0;
  const bool arabic = language == platform::LANG_ARABIC;
  const bool chord = state_.ctrl_down || state_.alt_down || state_.win_down;
  // What a Backspace leaves of a lam-alef key depends on the window; asked only when it may be
  // needed, and before the record's lock.
  std::optional<fixer::LigatureShown> ligature;
  if (code == vk::BACK && !chord) {
    bool needed = false;
    {
      std::lock_guard peek(app_->TYPING_STATE.mutex);
      const TypingState& record = app_->TYPING_STATE.state;
      needed = !record.current.empty() && fixer::is_lam_alef_key(record.current.back());
    }
    if (needed) ligature = ligature_shown_in(foreground);
  }
  std::unique_lock lock(app_->TYPING_STATE.mutex);
  TypingState& record = app_->TYPING_STATE.state;
  if (foreground != state_.window || foreground != record.owner) {
    state_.window = foreground;
    record.owner = foreground;
    state_.typed_word.clear();
    state_.suspects.clear();
    fixer::clear_runs(record);
  }
  const auto forget_word = [&] {
    state_.typed_word.clear();
    state_.suspects.clear();
  };

  // Keys that type, erase or move the caret, and clicks; a key of a shortcut (a function key, a
  // chord) may reach here after the request it made, so it does not count.
  const bool edits = code == MOUSE_BUTTON_CODE ||
                     (!chord && (ch || code == vk::SPACE || code == vk::BACK ||
                                 code == vk::DELETE_ || code == vk::TAB || code == vk::RETURN ||
                                 (code >= vk::PRIOR && code <= vk::DOWN)));
  if (edits) count_press(record, event.time);
  if (code != MOUSE_BUTTON_CODE && !chord) record.before_click.clear();
  if (!chord && (ch || code == vk::SPACE) && starts_new_run(record, arabic, event.secure)) {
    record.current.clear();
    record.previous.clear();
    record.previous_end.reset();
    record.current_follows_unknown = false;
    record.previous_follows_unknown = false;
  }
  // Nothing typed where it must stay secret is ever looked at as a word.
  if (event.secure) forget_word();

  if (code == MOUSE_BUTTON_CODE) {
    forget_word();
    std::vector<KeyStroke> run = std::move(record.current);
    std::vector<KeyStroke> saved = std::move(record.before_click);
    fixer::clear_runs(record);
    // The second click of a double click keeps what the first one saved.
    if (!run.empty())
      record.before_click = run.back().secure ? std::vector<KeyStroke>{} : std::move(run);
    else
      record.before_click = std::move(saved);
  } else if (chord) {
    forget_word();
    if (is_editing_chord_key(code))
      fixer::clear_runs(record);
    else
      end_word(record, event.time);
  } else if (code == vk::BACK) {
    const AfterBackspace left =
        record.current.empty()
            ? AfterBackspace::Nothing
            : fixer::after_backspace(record.current.back(),
                                     ligature.value_or(fixer::LigatureShown::Unknown));
    if (left == AfterBackspace::Unknown) {
      forget_word();
      fixer::clear_runs(record);
      // What is left before the caret is not known back to the word's start.
      record.current_follows_unknown = true;
    } else if (left == AfterBackspace::Lam) {
      record.current.back() = fixer::lam_left_of(record.current.back());
      if (!state_.typed_word.empty()) state_.typed_word.back() = 'g';
    } else {
      if (!record.current.empty()) record.current.pop_back();
      if (!state_.typed_word.empty()) state_.typed_word.pop_back();
    }
  } else if (code == vk::TAB || code == vk::RETURN) {
    fixer::clear_runs(record);
    lock.unlock();
    check_typed_word(state_, *app_, event.time);
    state_.suspects.clear();
  } else if (code == vk::SPACE) {
    // The blank ends the word of unknown start: the keys of its end are no word of their own.
    if (record.current_follows_unknown) {
      record.current.clear();
      record.current_follows_unknown = false;
    }
    record.current.push_back({U' ', arabic, event.text, event.secure});
    lock.unlock();
    check_typed_word(state_, *app_, event.time);
  } else if (ch) {
    if (record.current.size() < MAX_RECORDED_KEYS)
      record.current.push_back({*ch, arabic, event.text, event.secure});
    if (!event.secure && state_.typed_word.size() < MAX_WORD_CHARS) {
      state_.typed_word += static_cast<char>(*ch);
      state_.word_language = language;
    }
  } else {
    forget_word();
    fixer::clear_runs(record);
  }
}

void run_key_watcher(HookReceiver receiver, app::App& app) {
  KeyWatcher watcher(app);
  while (auto event = receiver.receive()) watcher.handle(*event);
}

}  // namespace qado::watch
