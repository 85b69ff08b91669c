#include "fixer/fix.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "app/events.h"
#include "app/notice.h"
#include "base/text.h"
#include "base/utf8.h"
#include "fixer/clipboard.h"
#include "fixer/clock.h"
#include "fixer/input.h"
#include "fixer/process.h"
#include "fixer/recent.h"
#include "fixer/typing.h"
#include "fixer/undo.h"
#include "keymap/convert.h"
#include "settings/log.h"

namespace qado::fixer {

using keymap::Direction;
using platform::WindowId;

namespace {

// What the shell does with them; tests put their own in.
FixOutlets shell_outlets() {
  return FixOutlets{[](app::App& app, std::string_view kind, std::string_view title,
                       std::string_view detail, std::string before, std::string after) {
                      app::notify(app, kind == "ok" ? app::NoticeKind::Ok : app::NoticeKind::Info,
                                  title, detail, app::shorten_preview(before),
                                  app::shorten_preview(after));
                    },
                    [](app::App& app, const settings::Settings& record) {
                      (void)app::emit_settings_changed(app, record);
                    },
                    // The list as it was copied under its lock; a failure to send is ignored.
                    [](app::App& app, const std::string& recent_json) {
                      (void)app.emit_json(app::EVENT_RECENT_CHANGED, recent_json);
                    },
                    [](app::App& app) { app.refresh_tray(); }};
}

std::mutex outlets_mutex;
FixOutlets outlets = shell_outlets();
ThreadStarter thread_starter;

FixOutlets current_outlets() {
  std::lock_guard lock(outlets_mutex);
  return outlets;
}

struct Texts {
  std::string_view ar, en;
  std::string_view in(const settings::Settings& record) const {
    return record.lang == "en" ? en : ar;
  }
};

constexpr Texts OFF_HERE_TITLE{"متوقف هنا", "Off here"};
constexpr Texts OFF_HERE_DETAIL{"قدو مطفي في {exe}", "Qado is off in {exe}"};
constexpr Texts NOTHING_SELECTED_TITLE{"ما فيه نص محدد", "Nothing selected"};
constexpr Texts NOTHING_SELECTED_SHIFT{"حدد النص ثم اضغط Shift مرتين",
                                       "Select the text, then tap Shift twice"};
constexpr Texts NOTHING_SELECTED_SHORTCUT{"حدد النص ثم اضغط الاختصار",
                                          "Select the text, then press the shortcut"};
constexpr Texts NOTHING_TO_FIX_TITLE{"النص سليم", "Nothing to fix"};
constexpr Texts NOTHING_TO_FIX_DETAIL{"ما لقينا شيء مكتوب بلغة غلط",
                                      "Nothing here was typed in the wrong layout"};
constexpr Texts NO_NUMBERS_TITLE{"ما فيه أرقام", "No numbers"};
constexpr Texts NO_NUMBERS_DETAIL{"ما لقينا أرقام نحوّلها", "There are no digits to convert"};
constexpr Texts NOW_ARABIC{"صار عربي", "Now in Arabic"};
constexpr Texts NOW_ENGLISH{"صار إنجليزي", "Now in English"};
constexpr Texts NUMBERS_CONVERTED{"تحوّلت الأرقام", "Numbers converted"};
constexpr Texts HIDDEN_DETAIL{"النص مخفي لأنه في خانة كلمة سر",
                              "Hidden: typed in a password field"};
constexpr Texts NOTHING_TYPED_TITLE{"ما كتبنا شيء", "Nothing typed"};
constexpr Texts NOTHING_TYPED_DETAIL{"المحدد فيه سطر جديد أو Tab والطرفية تنفّذه",
                                     "The selection holds a line break or a tab, which the "
                                     "terminal would act on"};
constexpr Texts NOT_REPLACED_TITLE{"ما بدّلناها", "Not replaced"};
constexpr Texts NOT_REPLACED_DETAIL{
    "في الطرفية نبدّل آخر شيء كتبته بس",
    "In a terminal only the end of what you just typed is replaced"};

std::string hex_handle(WindowId window) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(window));
  return buffer;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool blank_only(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = base::utf8::decode(text, i);
    if (!is_unicode_space(cp)) return false;
    i += len;
  }
  return true;
}

std::string local_day(std::int64_t unix_secs) {
  const std::time_t t = static_cast<std::time_t>(unix_secs);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

// A character a terminal acts on instead of showing it: typed there, a line break runs the
// command line.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = base::utf8::decode(text, i);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    i += len;
  }
  return false;
}

std::string_view recent_kind(std::optional<Direction> direction) {
  if (!direction) return RECENT_KIND_DIGITS;
  return *direction == Direction::Arabic ? RECENT_KIND_ARABIC : RECENT_KIND_ENGLISH;
}

const Texts& success_title(std::optional<Direction> direction) {
  if (!direction) return NUMBERS_CONVERTED;
  return *direction == Direction::Arabic ? NOW_ARABIC : NOW_ENGLISH;
}

// What one run of the worker came to.
struct Fixed {
  std::string before, after;
  std::optional<Direction> direction;
};
enum class Failure {
  NothingSelected,
  NothingToFix,
  Abandoned,         // the user went on typing: nothing was done, and nothing is said
  ControlCharacter,  // a terminal would have acted on the result
  NotTheEnd,         // a terminal's selection that cannot be erased: the conversion is shown
};
struct Outcome {
  std::optional<Fixed> fixed;
  Failure failure = Failure::NothingToFix;
  std::string before, after;  // NotTheEnd: the selection and its conversion
};
Outcome failed(Failure failure) {
  return Outcome{std::nullopt, failure, {}, {}};
}

class Worker {
 public:
  Worker(app::App& app, FixMode mode, settings::Settings record, RequestMark mark)
      : app_(app), mode_(mode), settings_(std::move(record)), mark_(mark) {}

  // Everything the busy flag guards: the keys, the clipboard and the undo slot. A notice or a
  // fix to record is left for finish().
  void run(std::optional<platform::Combination> pressed) {
    platform::Desktop& desktop = app_.platform.desktop();
    const WindowId front = desktop.foreground_window();
    if (const auto exe = window_process_name(app_, front)) {
      if (std::find(settings_.excluded_apps.begin(), settings_.excluded_apps.end(), *exe) !=
          settings_.excluded_apps.end()) {
        std::string detail(OFF_HERE_DETAIL.in(settings_));
        detail.replace(detail.find("{exe}"), 5, *exe);
        notice_ = info(OFF_HERE_TITLE, detail);
        return;
      }
    }
    std::vector<std::uint16_t> held;
    if (pressed && pressed->vk != 0) held.push_back(pressed->vk);
    if (mode_ == FixMode::Undo) {
      notice_ = run_undo(app_, settings_, held, [this] { return nothing_pressed_since_request(); });
      return;
    }
    settings::log_line("shortcut pressed");
    wait_modifiers_released(app_, held);
    target_ = desktop.foreground_window();
    settings::log_line("foreground " + hex_handle(target_));
    terminal_ = is_terminal(app_, target_);
    if (terminal_) ligatures_ = fixer::ligature_shown(true, window_process_name(app_, target_));
    secret_ = desktop.input_is_secure();

    const bool record_complete = watcher_caught_up();
    // Keys the user typed after asking are neither converted nor erased, whichever path is taken.
    if (!nothing_pressed_since_request()) {
      conclude(failed(Failure::Abandoned));
      return;
    }
    std::optional<Outcome> outcome;
    if (settings_.line_fallback && record_complete) outcome = retype();
    if (!outcome) outcome = terminal_ ? from_primary() : from_clipboard();
    conclude(std::move(*outcome));
  }

  // What is left once the next request may be taken, in the order a fix's end has: the count
  // and its event, the recent fixes, their event and the tray, then the notice.
  void finish() {
    const FixOutlets out = current_outlets();
    if (fixed_) {
      Fixed& fixed = *fixed_;
      const std::string day = local_day(now_);
      const settings::Settings counted = settings::update_settings(
          app_.store, [&](settings::Settings& r) { settings::count_fix(r, fixed.direction, day); });
      out.settings_changed(app_, counted);
      if (!secret_) {
        const auto recent = app_.RECENT_LIST.push_front(
            RecentFix{fixed.before, fixed.after, now_, recent_kind(fixed.direction)});
        const std::string recent_json = write_recent_fixes_json(recent);
        out.recent_changed(app_, recent_json);
        out.refresh_tray(app_);
      }
    }
    if (notice_)
      out.notify(app_, notice_->kind, notice_->title, notice_->detail, std::move(notice_->before),
                 std::move(notice_->after));
  }

 private:
  std::optional<std::vector<KeyStroke>> typed_keys() {
    bool follows_unknown = false;
    std::optional<std::vector<KeyStroke>> keys;
    {
      std::lock_guard lock(app_.TYPING_STATE.mutex);
      const fixer::TypingState& s = app_.TYPING_STATE.state;
      if (s.owner != target_) return std::nullopt;
      if (!s.current.empty()) {
        keys = s.current;
        follows_unknown = s.current_follows_unknown;
      } else {
        if (s.previous.empty() || !s.previous_end) return std::nullopt;
        // Counted up to the request: one taken late still finds the run it was made after.
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(
            mark_.at.value_or(clock_now()) - *s.previous_end);
        if (age.count() > PREVIOUS_RUN_SECS) return std::nullopt;
        keys = s.previous;
        follows_unknown = s.previous_follows_unknown;
      }
    }
    // The keys end a word whose beginning is not known: converting them alone would leave the
    // rest of it as it was.
    if (follows_unknown) {
      settings::log_line("typed keys follow unknown text: the selection is taken");
      return std::nullopt;
    }
    return keys;
  }

  // Whether the user pressed no key (and clicked nowhere) since the request: the keys to erase
  // are still the ones right before the caret.
  bool nothing_pressed_since_request() {
    if (!fixer::pressed_since(app_, mark_)) return true;
    settings::log_line("fix abandoned: a key was pressed after the request");
    return false;
  }

  // A request made by an event may be taken before the keyboard watcher has had every key typed
  // before it (the program was held up): they are waited for, for a while. False when they did
  // not come in time: the record may lack some of them.
  bool watcher_caught_up() {
    if (!mark_.at) return true;
    const Instant give_up = clock_now() + WATCHER_CATCH_UP_MAX;
    for (;;) {
      {
        std::lock_guard lock(app_.TYPING_STATE.mutex);
        const auto& seen = app_.TYPING_STATE.state.seen_until;
        // A watcher that has taken nothing has recorded nothing either.
        if (!seen || *seen >= *mark_.at) return true;
      }
      if (clock_now() >= give_up) {
        settings::log_line("typed keys not all seen in time: the selection is taken");
        return false;
      }
      pause_for(std::chrono::milliseconds(10));
    }
  }

  // None when the keys just typed cannot be retyped; the selection is taken instead.
  std::optional<Outcome> retype() {
    auto keys = typed_keys();
    if (!keys) return std::nullopt;
    // A terminal not known to keep a lam-alef key as one character or as two leaves the count of
    // characters to erase unknown.
    if (ligatures_ == fixer::LigatureShown::Unknown &&
        std::any_of(keys->begin(), keys->end(), fixer::is_lam_alef_key))
      return std::nullopt;
    // What the keys put on screen is what is erased, character by character.
    const std::string on_screen = shown(fixer::keystrokes_screen_text(*keys));
    // A mark at the start of the run joins a letter typed before it, which one Backspace in a
    // terminal would take along.
    if (terminal_ && !on_screen.empty() &&
        base::is_combining_mark(base::utf8::decode(on_screen, 0).cp))
      return std::nullopt;
    if (std::any_of(keys->begin(), keys->end(), [](const KeyStroke& k) { return k.secure; }))
      secret_ = true;
    const auto wanted = [this] { return nothing_pressed_since_request(); };

    if (mode_ == FixMode::Digits) {
      auto converted = keymap::convert_digits(on_screen);
      if (!converted) return failed(Failure::NothingToFix);
      if (!replace_selection(app_, target_, on_screen, *converted, wanted))
        return failed(Failure::Abandoned);
      fixer::reset_typing_state(app_);
      settings::log_line("retyped numbers");
      return Outcome{Fixed{on_screen, *converted, std::nullopt}, Failure::NothingToFix, {}, {}};
    }

    Direction direction = mode_ == FixMode::ToEnglish ? Direction::English : Direction::Arabic;
    if (mode_ == FixMode::Auto) {
      std::size_t arabic = 0, english = 0;
      for (const KeyStroke& key : *keys) {
        if (key.ch == U' ') continue;
        ++(key.arabic ? arabic : english);
      }
      direction = arabic > english ? Direction::English : Direction::Arabic;
    }
    std::vector<KeyStroke> converted = *keys;
    for (KeyStroke& key : converted) {
      key.arabic = direction == Direction::Arabic;
      // The converted keys are put on screen as the key table gives them.
      key.text = keymap::convert_key_char(key.ch, key.arabic);
    }
    const std::string after = shown(fixer::keystrokes_to_text(converted));
    if (shown(fixer::keystrokes_to_text(*keys)) == after) return failed(Failure::NothingToFix);
    if (!replace_selection(app_, target_, on_screen, after, wanted))
      return failed(Failure::Abandoned);
    if (secret_) {
      // Nothing typed where it must stay secret is kept once the fix is done.
      fixer::reset_typing_state(app_);
    } else {
      std::lock_guard lock(app_.TYPING_STATE.mutex);
      fixer::TypingState& s = app_.TYPING_STATE.state;
      s.owner = target_;
      s.current = std::move(converted);
      s.previous.clear();
      s.previous_end.reset();
      s.previous_follows_unknown = false;
    }
    switch_layout(direction);
    settings::log_line("retyped " + std::to_string(keys->size()) + " keys -> " +
                       std::string(keymap::direction_log_text(direction)));
    return Outcome{Fixed{on_screen, after, direction}, Failure::NothingToFix, {}, {}};
  }

  struct Conversion {
    std::string text;
    std::optional<Direction> direction;
  };

  std::optional<Conversion> convert(const std::string& selection) const {
    switch (mode_) {
      case FixMode::Digits:
        if (auto digits = keymap::convert_digits(selection)) return Conversion{*digits, {}};
        return std::nullopt;
      case FixMode::ToArabic:
      case FixMode::ToEnglish: {
        const bool arabic = mode_ == FixMode::ToArabic;
        std::string text =
            arabic ? keymap::english_to_arabic(selection) : keymap::arabic_to_english(selection);
        if (text == selection) return std::nullopt;
        return Conversion{std::move(text), arabic ? Direction::Arabic : Direction::English};
      }
      default:
        if (auto layout = keymap::convert_layout(selection))
          return Conversion{std::move(layout->text), layout->direction};
        return std::nullopt;
    }
  }

  std::optional<std::string> copied_text(bool blank_is_nothing) {
    if (!copy_selection(app_)) return std::nullopt;
    auto text = app_.platform.clipboard().read_text();
    if (!text || !*text || (*text)->empty()) return std::nullopt;
    if (blank_is_nothing && blank_only(**text)) return std::nullopt;
    return std::move(**text);
  }

  Outcome from_clipboard() {
    ClipboardSnapshot saved = snapshot_clipboard(app_);
    std::optional<std::string> selection = copied_text(false);
    if (!selection && settings_.line_fallback) {
      // Shift+Home would select what the user typed meanwhile, and the next key replace it.
      if (!nothing_pressed_since_request()) {
        restore_clipboard(app_, std::move(saved));
        return failed(Failure::Abandoned);
      }
      using platform::KEY_EXTENDED;
      using platform::KEY_UP;
      namespace vk = platform::vk;
      const platform::KeyInput select_line[] = {{vk::SHIFT, 0, 0},
                                                {vk::HOME, 0, KEY_EXTENDED},
                                                {vk::HOME, 0, KEY_EXTENDED | KEY_UP},
                                                {vk::SHIFT, 0, KEY_UP}};
      send_inputs(app_, select_line);
      pause_for(std::chrono::milliseconds(30));
      selection = copied_text(true);
    }
    if (!selection) {
      restore_clipboard(app_, std::move(saved));
      return failed(Failure::NothingSelected);
    }
    settings::log_line("selection: " + std::to_string(char_count(*selection)) + " chars");
    auto converted = convert(*selection);
    if (!converted) {
      restore_clipboard(app_, std::move(saved));
      return failed(Failure::NothingToFix);
    }
    if (!nothing_pressed_since_request()) {
      restore_clipboard(app_, std::move(saved));
      return failed(Failure::Abandoned);
    }
    // A failed write is not checked: the paste goes out all the same.
    (void)place_marked_text(app_, converted->text);
    pause_for(std::chrono::milliseconds(30));
    send_ctrl_chord(app_, platform::vk::KEY_V);
    // The editor has 400 ms from the paste to read the clipboard; the layout switch is made
    // within them, not ahead of them.
    const Instant pasted = clock_now();
    if (converted->direction) switch_layout(*converted->direction);
    pause_until(pasted + std::chrono::milliseconds(400));
    restore_clipboard(app_, std::move(saved));
    settings::log_line("fixed -> " + keymap::direction_log_text(converted->direction));
    fixer::reset_typing_state(app_);
    return Outcome{Fixed{std::move(*selection), std::move(converted->text), converted->direction},
                   Failure::NothingToFix,
                   {},
                   {}};
  }

  // The run of keys last typed in the target window, the one a click ended included.
  std::vector<KeyStroke> typed_in_target() {
    std::lock_guard lock(app_.TYPING_STATE.mutex);
    const fixer::TypingState& s = app_.TYPING_STATE.state;
    if (s.owner != target_) return {};
    for (const auto* run : {&s.current, &s.before_click, &s.previous})
      if (!run->empty()) return *run;
    return {};
  }

  // Text as the target keeps it: a terminal that writes a lam-alef ligature as its two letters
  // holds the letters.
  std::string shown(std::string text) const {
    if (ligatures_ != fixer::LigatureShown::AsTwo) return text;
    return keymap::lam_alef_forms_as_letters(text);
  }

  // What the end of the typing that `selection` is reads as: the keys that typed it, as they
  // typed it, when the selection begins where a key's text begins. (A terminal may hold lam and
  // alef for a lam-alef key, or for the two keys of lam and alef: only the keys tell which.)
  std::string reading_of_end(const std::vector<KeyStroke>& run,
                             const std::string& selection) const {
    std::size_t length = 0;  // of the tail's text as shown
    for (auto first = run.end(); first != run.begin();) {
      --first;
      length += shown(fixer::keystrokes_screen_text({*first})).size();
      if (length == selection.size())
        return fixer::keystrokes_screen_text(std::vector<KeyStroke>(first, run.end()));
      if (length > selection.size()) break;
    }
    return selection;
  }

  // In a terminal the selection is the primary selection of the terminal itself, read without a
  // key; the clipboard is never touched. Only a selection that is the end of what was just typed
  // there can be erased (Backspace is the one way to), so only then is it replaced; any other is
  // left as it is and its conversion shown.
  Outcome from_primary() {
    auto primary = app_.platform.clipboard().read_primary();
    if (!primary || !*primary || (*primary)->text.empty() ||
        !app_.platform.desktop().same_client((*primary)->owner, target_))
      return failed(Failure::NothingSelected);
    std::string selection = std::move((*primary)->text);
    settings::log_line("selection: " + std::to_string(char_count(selection)) + " chars");
    if (has_control_character(selection)) {
      settings::log_line("terminal selection holds a control character: nothing typed");
      return failed(Failure::ControlCharacter);
    }
    const std::vector<KeyStroke> run = typed_in_target();
    const bool at_end = shown(fixer::keystrokes_screen_text(run)).ends_with(selection);
    auto converted = convert(at_end ? reading_of_end(run, selection) : selection);
    if (!converted) return failed(Failure::NothingToFix);
    converted->text = shown(std::move(converted->text));
    if (has_control_character(converted->text)) return failed(Failure::ControlCharacter);
    if (!at_end) {
      settings::log_line("terminal selection is not the end of the typing: nothing typed");
      return Outcome{std::nullopt, Failure::NotTheEnd, std::move(selection),
                     std::move(converted->text)};
    }
    if (!replace_selection(app_, target_, selection, converted->text,
                           [this] { return nothing_pressed_since_request(); }))
      return failed(Failure::Abandoned);
    if (converted->direction) switch_layout(*converted->direction);
    settings::log_line("fixed -> " + keymap::direction_log_text(converted->direction));
    fixer::reset_typing_state(app_);
    return Outcome{Fixed{std::move(selection), std::move(converted->text), converted->direction},
                   Failure::NothingToFix,
                   {},
                   {}};
  }

  void switch_layout(Direction direction) {
    if (settings_.switch_layout && target_ != platform::NO_WINDOW)
      switch_window_layout(app_, target_, direction);
  }

  FixNotice info(const Texts& title, std::string_view detail) const {
    return FixNotice{"info", std::string(title.in(settings_)), std::string(detail), {}, {}};
  }
  FixNotice info(const Texts& title, const Texts& detail) const {
    return info(title, detail.in(settings_));
  }

  void conclude(Outcome outcome) {
    if (!outcome.fixed) {
      switch (outcome.failure) {
        case Failure::Abandoned:
          break;
        case Failure::NothingSelected:
          notice_ =
              info(NOTHING_SELECTED_TITLE,
                   settings_.double_shift ? NOTHING_SELECTED_SHIFT : NOTHING_SELECTED_SHORTCUT);
          break;
        case Failure::ControlCharacter:
          notice_ = info(NOTHING_TYPED_TITLE, NOTHING_TYPED_DETAIL);
          break;
        case Failure::NotTheEnd:
          notice_ = info(NOT_REPLACED_TITLE, NOT_REPLACED_DETAIL);
          if (!secret_) {
            notice_->before = std::move(outcome.before);
            notice_->after = std::move(outcome.after);
          }
          break;
        case Failure::NothingToFix:
          notice_ = mode_ == FixMode::Digits ? info(NO_NUMBERS_TITLE, NO_NUMBERS_DETAIL)
                                             : info(NOTHING_TO_FIX_TITLE, NOTHING_TO_FIX_DETAIL);
          break;
      }
      return;
    }
    Fixed& fixed = *outcome.fixed;
    now_ = clock_unix_secs();
    // Stored while the flag is still set, so that an undo asked for at once finds this fix. A
    // secret is kept nowhere: neither for an undo nor in the recent fixes.
    if (!secret_)
      app_.UNDO_SLOT.store(UndoRecord{fixed.before, fixed.after, target_, now_, fixed.direction});
    const std::string_view title = success_title(fixed.direction).in(settings_);
    if (secret_)
      notice_ =
          FixNotice{"ok", std::string(title), std::string(HIDDEN_DETAIL.in(settings_)), {}, {}};
    else
      notice_ = FixNotice{"ok", std::string(title), "", fixed.before, fixed.after};
    fixed_ = std::move(fixed);
  }

  app::App& app_;
  const FixMode mode_;
  const settings::Settings settings_;
  const RequestMark mark_;
  WindowId target_ = platform::NO_WINDOW;
  bool terminal_ = false;
  // How the target keeps a lam-alef ligature; as GTK, Qt and browsers do unless it is a terminal.
  fixer::LigatureShown ligatures_ = fixer::LigatureShown::AsOne;
  bool secret_ = false;   // the keys or the focused field must stay secret
  std::int64_t now_ = 0;  // Unix time of the fix, for its records
  std::optional<Fixed> fixed_;
  std::optional<FixNotice> notice_;
};

// Clears FIX_BUSY once the worker is done with what it guards, or however it ends.
class BusyRelease {
 public:
  explicit BusyRelease(app::App& app) : app_(app) {}
  BusyRelease(const BusyRelease&) = delete;
  BusyRelease& operator=(const BusyRelease&) = delete;
  ~BusyRelease() { now(); }
  void now() {
    if (!released_) app_.FIX_BUSY.store(false);
    released_ = true;
  }

 private:
  app::App& app_;
  bool released_ = false;
};

// A worker's place in the order of the fixes' ends, given up however it ends.
class EndTurn {
 public:
  explicit EndTurn(app::App& app) : order_(app.fix_admission.end_order), ticket_(order_.enter()) {}
  EndTurn(const EndTurn&) = delete;
  EndTurn& operator=(const EndTurn&) = delete;
  ~EndTurn() { order_.leave(ticket_); }
  void wait() { order_.wait_turn(ticket_); }

 private:
  app::FixEndOrder& order_;
  std::uint64_t ticket_;
};

}  // namespace

void set_fix_outlets(FixOutlets next) {
  const FixOutlets shell = shell_outlets();
  if (!next.notify) next.notify = shell.notify;
  if (!next.settings_changed) next.settings_changed = shell.settings_changed;
  if (!next.recent_changed) next.recent_changed = shell.recent_changed;
  if (!next.refresh_tray) next.refresh_tray = shell.refresh_tray;
  std::lock_guard lock(outlets_mutex);
  outlets = std::move(next);
}

void set_thread_starter_for_tests(ThreadStarter starter) {
  std::lock_guard lock(outlets_mutex);
  thread_starter = std::move(starter);
}

namespace {

void run_fix_since(app::App& app, FixMode mode, std::optional<platform::Combination> pressed,
                   RequestMark mark) {
  // Only one worker is past admission at a time, so tickets go in the order of admission.
  EndTurn turn(app);
  BusyRelease release(app);
  // The worker's thread must not end by what it throws; the fix is over either way.
  app::run_guarded("the fix", [&] {
    Worker worker(app, mode, settings::current_settings(app.store), mark);
    worker.run(pressed);
    release.now();
    turn.wait();
    worker.finish();
  });
}

}  // namespace

void run_fix(app::App& app, FixMode mode, std::optional<platform::Combination> pressed,
             std::optional<Instant> asked_at) {
  run_fix_since(app, mode, pressed, fixer::request_mark(app, asked_at));
}

void start_fix(app::App& app, FixMode mode, std::optional<platform::Combination> pressed,
               std::optional<Instant> asked_at) {
  if (app.quitting.load()) return;
  bool busy = false, log_drop = false;
  {
    std::lock_guard lock(app.fix_admission.mutex);
    busy = app.FIX_BUSY.exchange(true);
    if (busy)
      log_drop = !std::exchange(app.fix_admission.drop_logged, true);
    else
      app.fix_admission.drop_logged = false;
  }
  if (busy) {
    if (log_drop) settings::log_line("fix dropped: busy");
    return;
  }
  try {
    ThreadStarter starter;
    {
      std::lock_guard lock(outlets_mutex);
      starter = thread_starter;
    }
    // Without the request's own time, keys pressed from here on were typed after it.
    const RequestMark mark = fixer::request_mark(app, asked_at);
    std::function<void()> body = [&app, mode, pressed, mark] {
      run_fix_since(app, mode, pressed, mark);
    };
    if (starter)
      starter(std::move(body));
    else
      app.threads.start("the fix", std::move(body));
  } catch (const std::exception& error) {
    // Whatever kept the worker from starting (no thread, no memory), the next request is taken.
    app.FIX_BUSY.store(false);
    settings::log_line(std::string("fix not started: ") + error.what());
  }
}

}  // namespace qado::fixer
