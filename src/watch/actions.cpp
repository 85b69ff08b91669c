/*
 * Turns the keyboard watcher's observations into effects. check_typed_word judges each finished
 * word against the layout language and the word lists, collects suspects in the watcher's state
 * and, after a cooldown, builds a Hint. dispatch_watch_action applies the common gates and hands
 * each action to its handler: a fix, ignoring the hinted words, a delayed per-application layout,
 * or the hint itself. The hinted words pass from show_hint to ignore_hint_words through
 * app.HINT_WORDS.
 */
#include "watch/actions.h"

#include <algorithm>

#include "app/events.h"
#include "app/notice.h"
#include "base/utf8.h"
#include "fixer/fix.h"
#include "fixer/process.h"
#include "keymap/words.h"
#include "settings/limits.h"
#include "settings/settings.h"
#include "watch/watch.h"

namespace qado::watch {

namespace {

// The program's executable, as window_process_name names it.

std::size_t char_count(std::string_view text) {
  // Counts code points by stepping the byte length base::utf8::decode reports at each offset; e.g.
  // a two-letter Arabic word of four bytes counts 2.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += base::utf8::decode(text, i).len) ++count;
  return count;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

enum class Verdict { Right, Wrong, Undecided };

struct Texts {
  std::string confirmation_title;
  std::string confirmation_detail;
};

Texts confirmation_texts(const settings::Settings& record) {
  if (record.lang == "en") return {"Won't warn about it again", "You can undo this in Settings"};
  return {"ما راح ننبهك عليها", "تقدر تشيلها من الإعدادات"};
}

// Checked in this order: enabled, not paused until a later time, no full-screen application in
// front while pause_fullscreen is on, and the foreground window not this program's.
bool gates_pass(app::App& app, const settings::Settings& record) {
  if (!record.enabled) return false;
  if (settings::now_secs() < record.paused_until) return false;
  if (record.pause_fullscreen && app.FULLSCREEN_IN_FRONT.load()) return false;
  return !is_own_window(app, app.platform.desktop().foreground_window());
}

void ignore_hint_words(app::App& app) {
  app::hide_toast(app);
  std::vector<std::string> words = app.HINT_WORDS.take();
  if (words.empty()) return;
  // Words are compared in normalized form, so a word already ignored is not added twice; once the
  // list is full the remaining words are skipped silently.
  const settings::Settings updated =
      settings::update_settings(app.store, [&](settings::Settings& r) {
        for (const std::string& word : words) {
          std::string normal = keymap::normalize_word(word);
          // Within the limits of the page command, so that the file stays readable.
          if (normal.empty() || normal.size() > settings::MAX_WORD_BYTES ||
              r.ignored_words.size() >= settings::MAX_IGNORED_WORDS)
            continue;
          if (std::find(r.ignored_words.begin(), r.ignored_words.end(), normal) !=
              r.ignored_words.end())
            continue;
          r.ignored_words.push_back(std::move(normal));
        }
      });
  sync_watch_flags(app, updated);
  (void)app::emit_settings_changed(app, updated);
  const Texts texts = confirmation_texts(updated);
  app::notify_with_duration(app, app::NoticeKind::Info, texts.confirmation_title,
                            texts.confirmation_detail, {}, app::shorten_preview(join(words)),
                            IGNORE_NOTICE_MS);
}

// An unknown process name or one without an entry does nothing; "ar" selects Arabic and any other
// value English. The switch waits LAYOUT_SWITCH_DELAY and is re-checked in delayed_layout_switch,
// so a window that lost the front meanwhile keeps its layout.
void start_app_layout(app::App& app, platform::WindowId window) {
  const auto name = fixer::window_process_name(app, window);
  if (!name) return;
  const settings::Settings record = settings::current_settings(app.store);
  const auto entry = record.app_layouts.find(*name);
  if (entry == record.app_layouts.end()) return;
  const keymap::Direction direction =
      entry->second == "ar" ? keymap::Direction::Arabic : keymap::Direction::English;
  app.timers.schedule(LAYOUT_SWITCH_DELAY,
                      [&app, window, direction] { delayed_layout_switch(app, window, direction); });
}

// A process listed in excluded_apps drops the hint; an unknown process name never excludes. The
// words are stored before the notice appears so that an Ignore click finds them.
void show_hint(app::App& app, action::Hint hint) {
  const settings::Settings record = settings::current_settings(app.store);
  if (const auto name = fixer::window_process_name(app, app.platform.desktop().foreground_window());
      name && std::find(record.excluded_apps.begin(), record.excluded_apps.end(), *name) !=
                  record.excluded_apps.end())
    return;
  app.HINT_WORDS.set(std::move(hint.words));
  show_layout_hint(app, std::move(hint.as_typed), std::move(hint.meant));
}

}  // namespace

bool is_own_window(app::App& app, platform::WindowId window) {
  // By process, not by name: another program may be called the same.
  return app.platform.desktop().is_own_window(window);
}

// The word is taken out of the state first, so it is consumed even when hints are off.
void check_typed_word(WatcherState& state, app::App& app, Instant now) {
  if (state.typed_word.empty()) return;
  const std::string word = std::exchange(state.typed_word, {});
  if (!app.LAYOUT_HINTS_ON.load(std::memory_order_relaxed)) return;

  // The language at the word's last key is preferred; 0 falls back to the window's current layout,
  // and a language that is neither Arabic nor English leaves the verdict Undecided.
  int language = state.word_language;
  if (language == 0)
    language = app.platform.desktop().window_layout_language(state.window).value_or(0);
  const std::string converted = keymap::english_to_arabic(word);
  Verdict verdict = Verdict::Undecided;
  std::string as_typed;
  std::string meant;
  if (language == platform::LANG_ARABIC) {
    verdict = keymap::is_arabic_word(converted) ? Verdict::Right
              : keymap::is_english_word(word)   ? Verdict::Wrong
                                                : Verdict::Undecided;
    as_typed = converted;
    meant = word;
  } else if (language == platform::LANG_ENGLISH) {
    verdict = keymap::is_english_word(word)       ? Verdict::Right
              : keymap::is_arabic_word(converted) ? Verdict::Wrong
                                                  : Verdict::Undecided;
    as_typed = word;
    meant = converted;
  }
  if (app.WATCH_IGNORED.contains(keymap::normalize_word(as_typed))) verdict = Verdict::Right;

  // A right word breaks the streak: earlier suspects are dropped, so a multi-word hint needs wrong
  // words in a row.
  if (verdict == Verdict::Right) {
    state.suspects.clear();
    return;
  }
  if (verdict == Verdict::Undecided) return;

  const std::size_t meant_chars = char_count(meant);
  state.suspects.emplace_back(std::move(as_typed), std::move(meant));
  // A hint fires once the cooldown since the last one has passed and either HINT_MIN_WORDS
  // suspects are collected or the newest meant word has HINT_MIN_CHARS characters; e.g. a single
  // suspect whose meant form has 4 characters waits, one with 5 fires. During the cooldown
  // suspects keep accumulating.
  const bool cooled = !state.last_hint || now - *state.last_hint > HINT_COOLDOWN;
  if (!cooled || (state.suspects.size() < HINT_MIN_WORDS && meant_chars < HINT_MIN_CHARS)) return;

  action::Hint hint;
  // Only the newest HINT_MAX_WORDS suspects are shown; e.g. 5 suspects give first = 2, showing
  // suspects 2 to 4.
  const std::size_t first =
      state.suspects.size() > HINT_MAX_WORDS ? state.suspects.size() - HINT_MAX_WORDS : 0;
  std::vector<std::string> meant_words;
  for (std::size_t i = first; i < state.suspects.size(); ++i) {
    hint.words.push_back(state.suspects[i].first);
    meant_words.push_back(state.suspects[i].second);
  }
  hint.as_typed = join(hint.words);
  hint.meant = join(meant_words);
  // Stamped and cleared before the dispatch, so the cooldown restarts even when the gates then
  // block the hint.
  state.last_hint = now;
  state.suspects.clear();
  dispatch_watch_action(app, std::move(hint));
}

void dispatch_watch_action(app::App& app, WatchAction action) {
  // Requested before the gates, so a change of foreground is checked for full screen even while
  // the program is off or paused.
  if (std::holds_alternative<action::Foreground>(action)) request_fullscreen_check(app);
  if (!gates_pass(app, settings::current_settings(app.store))) return;
  std::visit(
      [&app](auto&& act) {
        using A = std::decay_t<decltype(act)>;
        if constexpr (std::is_same_v<A, action::DoubleShift>) {
          fixer::start_fix(app, fixer::FixMode::Auto, std::nullopt, act.at);
        } else if constexpr (std::is_same_v<A, action::HintFix>) {
          app::hide_toast(app);
          fixer::start_fix(app, fixer::FixMode::Auto, std::nullopt, act.at);
        } else if constexpr (std::is_same_v<A, action::HintIgnore>) {
          ignore_hint_words(app);
        } else if constexpr (std::is_same_v<A, action::Foreground>) {
          start_app_layout(app, act.window);
        } else {
          show_hint(app, std::move(act));
        }
      },
      std::move(action));
}

void delayed_layout_switch(app::App& app, platform::WindowId window, keymap::Direction direction) {
  if (app.platform.desktop().foreground_window() == window)
    fixer::switch_window_layout(app, window, direction);
}

}  // namespace qado::watch
