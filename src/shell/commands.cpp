/*
 * Takes each command a page sends, decides whether it may run, and runs it off the main thread
 * with one reply. handle_page_call asks the permissions for a route: a refusal is answered at
 * once, and any other call goes to the page_commands queue. There, run_page_call parses the
 * arguments and sends framework names to run_framework_command and every other name through
 * dispatch_command to the COMMANDS table. Each handler reads its typed arguments with the *_arg
 * helpers and stops at the first one that is missing. It changes the record only through
 * update_settings, then refreshes the tray, the shortcuts or the watch flags, and answers with the
 * serialized record. The update commands, and the hand-overs to the desktop, answer later from
 * other threads.
 */
#include "shell/commands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/events.h"
#include "app/notice.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config/permissions.h"
#include "fixer/process.h"
#include "fixer/recent.h"
#include "keymap/convert.h"
#include "keymap/words.h"
#include "settings/limits.h"
#include "settings/log.h"
#include "settings/settings_file.h"
#include "shell/pause.h"
#include "shell/report.h"
#include "shell/shortcuts.h"
#include "shell/tray.h"
#include "shell/update.h"
#include "watch/watch.h"

namespace qado::shell {
namespace {

using nlohmann::json;
using settings::Settings;

// One argument read from the command's JSON object; none when it is missing or of another type.
std::optional<std::string> text_arg(const json& args, const char* name) {
  // A present value of another type, such as a number or null, counts as missing, so the caller
  // answers with the invalid-arguments error instead of converting it.
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only a JSON true or false is taken; 0, 1 or the strings "true" and "false" count as missing.
std::optional<bool> bool_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// A JSON integer within the signed 64-bit range; a fraction or a larger number is refused.
std::optional<std::int64_t> int_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end()) return std::nullopt;
  // The library reads a non-negative integer as unsigned, so the range is checked there first.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    // Example: 9223372036854775807 passes, while 9223372036854775808 is above the signed maximum
    // and gives none. A fraction such as 2.5 is neither unsigned nor integer and also gives none.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(value);
    return std::nullopt;
  }
  // After parsing, a value held as signed here is a negative integer.
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// All or nothing: a single element that is not a string refuses the whole list, so a partly valid
// list is never stored. An empty array gives an empty list.
std::optional<std::vector<std::string>> text_list_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(it->size());
  for (const json& item : *it) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Four numbers (a page rectangle); none when the value is not an array of exactly four numbers.
std::optional<std::array<double, 4>> four_numbers(const json& value) {
  // Integers and fractions are both read as double; an array of three or five items, or one
  // holding a string, gives none.
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!value[i].is_number()) return std::nullopt;
    out[i] = value[i].get<double>();
  }
  return out;
}

// Answers with the compact form of the whole record, so the page can replace its copy in one step.
void reply_settings(const platform::PageReply& reply, const Settings& record) {
  reply(true, settings::serialize_settings(record));
}

// The answer of commands that have no result: success with the JSON text null.
void reply_null(const platform::PageReply& reply) {
  reply(true, "null");
}

// Texts from other applications (process names) may hold bytes that are not UTF-8; they are written
// with U+FFFD instead of making the reply fail.
template <typename Json>
std::string json_text(const Json& value) {
  // -1 writes with no indentation, false keeps non-ASCII characters unescaped, and replace puts
  // U+FFFD for invalid bytes instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Works on decoded code points, so U+00A0 counts as a whole character rather than as its two UTF-8
// bytes.
bool is_unicode_space(char32_t cp) {
  // Unicode White_Space.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The first loop skips leading spaces and stops at the first invalid byte, which is kept. The
// second loop moves end past every point that is not a space, so only the spaces after the last
// such point are cut. Example: " ab" followed by U+3000 gives "ab". A text of only spaces gives an
// empty string, because end starts at start.
std::string trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto d = base::utf8::decode(text, start);
    if (d.cp == base::utf8::kInvalid || !is_unicode_space(d.cp)) break;
    start += d.len;
  }
  std::size_t end = start;
  for (std::size_t i = start; i < text.size();) {
    const auto d = base::utf8::decode(text, i);
    i += d.len;
    if (d.cp == base::utf8::kInvalid || !is_unicode_space(d.cp)) end = i;
  }
  return std::string(text.substr(start, end - start));
}

// Trimmed and lower-cased, as executable names are stored and compared.
std::string clean_app_name(std::string_view name) {
  // Trimming comes before lowering, and callers test the empty result of an all-space name to drop
  // it.
  return base::lower_unicode(trim_unicode_space(name));
}

// Sorts by byte order and keeps one of each run of equal texts. After clean_app_name, names that
// differ only in case or surrounding space become a single entry.
void sort_unique(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Only ASCII letters are lowered, so "Ctrl+Q" and "ctrl+q" count as the same combo. The size test
// first skips lowering texts that cannot match.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && base::lower_ascii(a) == base::lower_ascii(b);
}

// The five shortcut fields with the kind that names each, in their fixed order.
struct ShortcutField {
  std::string_view kind;
  // A pointer to member, so one loop can read or write the same shortcut in any record.
  std::string Settings::*field;
};
// The kind texts here must match those tested in flag_of_kind.
constexpr std::array<ShortcutField, 5> SHORTCUT_FIELDS{{
    {"smart", &Settings::shortcut},
    {"ar", &Settings::shortcut_ar},
    {"en", &Settings::shortcut_en},
    {"undo", &Settings::shortcut_undo},
    {"num", &Settings::shortcut_num},
}};

// Any other kind reads the num flag. set_shortcut calls this only with a kind found in
// SHORTCUT_FIELDS.
bool flag_of_kind(const ShortcutStatus& status, std::string_view kind) {
  if (kind == "smart") return status.smart;
  if (kind == "ar") return status.ar;
  if (kind == "en") return status.en;
  if (kind == "undo") return status.undo;
  return status.num;
}

// Returns the error text of `set_shortcut`, or the record after the change.
std::variant<Settings, std::string> set_shortcut(app::App& app, const std::string& kind,
                                                 const std::string& combo) {
  // One snapshot taken before the checks; the duplicate check and the restore after a refused
  // trial both use it.
  const Settings working = settings::current_settings(app.store);
  const auto field = std::find_if(SHORTCUT_FIELDS.begin(), SHORTCUT_FIELDS.end(),
                                  [&](const ShortcutField& f) { return f.kind == kind; });
  // An empty combo clears the shortcut, except smart, which must keep one. An empty combo skips
  // both the parse and the duplicate check.
  if (combo.empty()) {
    if (kind == "smart") return std::string("required");
  } else {
    // A combo that is too long, or that the platform cannot parse, is invalid before any other
    // field is looked at.
    if (combo.size() > settings::MAX_SHORTCUT_BYTES || !app.platform.shortcuts().parse(combo).ok())
      return std::string("invalid");
    // Example: setting ar to Ctrl+Q while en holds ctrl+q gives duplicate. The field being set is
    // skipped, so entering its own combo again is allowed.
    for (const ShortcutField& other : SHORTCUT_FIELDS) {
      if (other.kind == kind) continue;
      const std::string& existing = working.*other.field;
      if (!existing.empty() && equal_ignoring_ascii_case(existing, combo))
        return std::string("duplicate");
    }
  }
  // An unknown kind is answered only after the combo checks, so a bad combo with a bad kind
  // reports the combo's error.
  if (field == SHORTCUT_FIELDS.end()) return std::string("invalid");

  // The trial registers a copy of the snapshot with only this field changed; the store is not
  // touched until the trial passes.
  Settings candidate = settings::clone_settings(working);
  candidate.*field->field = combo;
  // The trial and its undoing run whole on the main thread, so no other registration of the
  // shortcuts comes between them.
  bool taken = false;
  (void)app.platform.main_thread().invoke([&] {
    apply_shortcuts(app, candidate);
    const bool registered = flag_of_kind(app.SHORTCUT_FLAGS.get(), kind);
    // Taken only when registration failed while shortcuts should be active. When the program is
    // disabled or still paused, nothing is registered, so a missing flag then says nothing about
    // the combo.
    taken = !registered && candidate.enabled && candidate.paused_until <= settings::now_secs();
    // Puts back the registrations of the unchanged record inside the same main-thread call.
    if (taken) apply_shortcuts(app, working);
  });
  if (taken) return std::string("taken");
  // The update writes only this field, so changes made since the snapshot are kept. The reply
  // carries the store's record, not the candidate.
  Settings updated =
      settings::update_settings(app.store, [&](Settings& record) { record.*field->field = combo; });
  refresh_tray(app);
  return updated;
}

std::vector<std::string> running_apps(app::App& app) {
  platform::Desktop& desktop = app.platform.desktop();
  // The shell processes are fetched once, before the loop, and compared by exact name.
  const auto shell = desktop.desktop_shell_processes();
  std::vector<std::string> names;
  // Only visible titled windows are walked. A process with several such windows is collected
  // several times until sort_unique.
  for (platform::WindowId window : desktop.visible_titled_windows()) {
    // The program's own windows are told by process, whatever its executable is called.
    if (desktop.is_own_window(window)) continue;
    auto name = fixer::window_process_name(app, window);
    // Windows whose process name cannot be read are skipped, as are names on is_listed_app's
    // left-out list.
    if (!name || !is_listed_app(*name)) continue;
    if (std::find(shell.begin(), shell.end(), *name) != shell.end()) continue;
    names.push_back(std::move(*name));
  }
  // The page gets each executable once, in a stable order.
  sort_unique(names);
  return names;
}

platform::Status open_log(app::App& app, platform::LaunchDone done) {
  const auto path = settings::log_path();
  std::error_code error;
  const auto metadata = std::filesystem::status(path, error);  // one look at the file
  // When the log is absent, or its status cannot be read, a line is written first so that there is
  // a file to reveal; an existing log is left as it is.
  if (error || !std::filesystem::exists(metadata)) settings::log_line("log opened");
  // The returned status says only whether the hand-over started; done reports later whether the
  // desktop took it.
  return app.platform.launcher().reveal_file(path, std::move(done));
}

// Runs a command that hands the log or a mail to the desktop: the page hears whether the desktop
// took it, and a refusal is logged with its reason.
template <typename HandOver>
void reply_when_taken(const platform::PageReply& reply, std::string_view what, HandOver hand_over) {
  // done holds its own copies of the reply and of the text, since it may run after this function
  // has returned.
  platform::LaunchDone done = [reply, what = std::string(what)](const platform::Status& taken) {
    if (taken) return reply_null(reply);
    settings::log_line(what + " was not opened: " + taken.error());
    reply(false, taken.error());
  };
  // A hand-over that fails at once is passed to done here, so the page is answered and the failure
  // logged on that path too.
  if (platform::Status started = hand_over(done); !started) done(started);
}

// The update commands run on a thread of the application's and answer from it.
template <typename Work>
void run_async(app::App& app, const platform::PageReply& reply, Work work) {
  // The outer catch answers when the thread cannot be started; the inner one answers when the work
  // throws on the thread. The reply is copied into the thread so that it outlives this call.
  try {
    app.threads.start("an update command", [reply, work = std::move(work)]() mutable {
      try {
        work(reply);
      } catch (const std::exception& error) {
        reply(false, error.what());
      }
    });
  } catch (const std::exception& error) {
    reply(false, error.what());
  }
}

using Handler = void (*)(app::App&, const json&, const platform::PageReply&, std::string_view);

// Answers the invalid-arguments error when the argument could not be read.
template <typename T>
bool missing(const std::optional<T>& value, const platform::PageReply& reply,
             std::string_view command, std::string_view name) {
  // Returns true after answering, so a handler stops at the first bad argument. Example:
  // set_option without key answers "invalid args `key` for command `set_option`".
  if (value) return false;
  reply(false, invalid_argument_error(command, name));
  return true;
}

void cmd_get_settings(app::App& app, const json&, const platform::PageReply& reply,
                      std::string_view) {
  reply_settings(reply, settings::current_settings(app.store));
}

void cmd_set_lang(app::App& app, const json& args, const platform::PageReply& reply,
                  std::string_view command) {
  const auto lang = text_arg(args, "lang");
  if (missing(lang, reply, command, "lang")) return;
  // Any text other than en, an empty one included, stores ar, so this command stores only en or
  // ar.
  const std::string value = *lang == "en" ? "en" : "ar";
  Settings updated =
      settings::update_settings(app.store, [&](Settings& record) { record.lang = value; });
  refresh_tray(app);
  reply_settings(reply, updated);
}

void cmd_set_theme(app::App& app, const json& args, const platform::PageReply& reply,
                   std::string_view command) {
  const auto theme = text_arg(args, "theme");
  if (missing(theme, reply, command, "theme")) return;
  // The size limit is checked before the store is touched, and its error text goes to the page as
  // it is.
  if (auto error = settings::text_limit_error(*theme, settings::MAX_THEME_BYTES, "the theme"))
    return reply(false, *error);
  reply_settings(reply, settings::update_settings(
                            app.store, [&](Settings& record) { record.theme = *theme; }));
}

void cmd_set_pause(app::App& app, const json& args, const platform::PageReply& reply,
                   std::string_view command) {
  const auto minutes = int_arg(args, "minutes");
  if (missing(minutes, reply, command, "minutes")) return;
  // Any signed 64-bit value is passed on; apply_pause decides what zero, negative or large counts
  // mean.
  reply_settings(reply, apply_pause(app, *minutes));
}

void cmd_set_option(app::App& app, const json& args, const platform::PageReply& reply,
                    std::string_view command) {
  const auto key = text_arg(args, "key");
  if (missing(key, reply, command, "key")) return;
  const auto value = bool_arg(args, "value");
  if (missing(value, reply, command, "value")) return;
  // An unknown key matches no entry, so the record stays as it was and the reply still succeeds.
  static constexpr std::array<std::pair<std::string_view, bool Settings::*>, 7> OPTIONS{{
      {"show_toast", &Settings::show_toast},
      {"auto_update", &Settings::auto_update},
      {"double_shift", &Settings::double_shift},
      {"layout_hints", &Settings::layout_hints},
      {"switch_layout", &Settings::switch_layout},
      {"line_fallback", &Settings::line_fallback},
      {"pause_fullscreen", &Settings::pause_fullscreen},
  }};
  Settings updated = settings::update_settings(app.store, [&](Settings& record) {
    for (const auto& [name, field] : OPTIONS)
      if (name == *key) record.*field = *value;
  });
  // The watch flags are synced after every option, whichever key changed.
  watch::sync_watch_flags(app, updated);
  // Of these options, only pause_fullscreen makes this command apply the shortcuts again.
  if (*key == "pause_fullscreen") apply_shortcuts(app, updated);
  reply_settings(reply, updated);
}

void cmd_set_shortcut(app::App& app, const json& args, const platform::PageReply& reply,
                      std::string_view command) {
  const auto kind = text_arg(args, "kind");
  if (missing(kind, reply, command, "kind")) return;
  const auto combo = text_arg(args, "combo");
  if (missing(combo, reply, command, "combo")) return;
  auto outcome = set_shortcut(app, *kind, *combo);
  // set_shortcut's error texts (required, invalid, duplicate, taken) reach the page as the reason
  // for the failure.
  if (auto* error = std::get_if<std::string>(&outcome))
    reply(false, *error);
  else
    reply_settings(reply, std::get<Settings>(outcome));
}

void cmd_suspend_shortcuts(app::App& app, const json& args, const platform::PageReply& reply,
                           std::string_view command) {
  const auto suspend = bool_arg(args, "suspend");
  if (missing(suspend, reply, command, "suspend")) return;
  // Suspending only drops the registrations and leaves the record unchanged, so resuming rebuilds
  // them from the stored settings.
  if (*suspend) {
    // On the main thread, as every other change of the registrations.
    (void)app.platform.main_thread().invoke([&app] { app.platform.shortcuts().unregister_all(); });
  } else {
    apply_shortcuts(app, settings::current_settings(app.store));
  }
  reply_null(reply);
}

void cmd_set_excluded(app::App& app, const json& args, const platform::PageReply& reply,
                      std::string_view command) {
  const auto apps = text_list_arg(args, "apps");
  if (missing(apps, reply, command, "apps")) return;
  std::vector<std::string> cleaned;
  // Names are trimmed and lower-cased, and those left empty are dropped, so blank entries never
  // count toward the limits.
  for (const std::string& name : *apps)
    if (auto clean = clean_app_name(name); !clean.empty()) cleaned.push_back(std::move(clean));
  // Deduplication comes before the limit check, so " Notepad.exe" and "notepad.exe" count once
  // toward MAX_EXCLUDED_APPS.
  sort_unique(cleaned);
  if (auto error = settings::list_limit_error(cleaned, settings::MAX_EXCLUDED_APPS,
                                              settings::MAX_APP_NAME_BYTES, "excluded applications",
                                              "an application name"))
    return reply(false, *error);
  // The whole list is replaced, not merged, so the page must send every excluded name each time.
  reply_settings(reply, settings::update_settings(
                            app.store, [&](Settings& record) { record.excluded_apps = cleaned; }));
}

void cmd_set_ignored(app::App& app, const json& args, const platform::PageReply& reply,
                     std::string_view command) {
  const auto words = text_list_arg(args, "words");
  if (missing(words, reply, command, "words")) return;
  // normalize_words gives the stored form of each word, and sort_unique removes the duplicates it
  // makes.
  std::vector<std::string> normalized = keymap::normalize_words(*words);
  sort_unique(normalized);
  if (auto error = settings::list_limit_error(normalized, settings::MAX_IGNORED_WORDS,
                                              settings::MAX_WORD_BYTES, "ignored words", "a word"))
    return reply(false, *error);
  Settings updated = settings::update_settings(
      app.store, [&](Settings& record) { record.ignored_words = normalized; });
  // The watch flags are synced from the updated record, as in set_option.
  watch::sync_watch_flags(app, updated);
  reply_settings(reply, updated);
}

void cmd_set_app_layout(app::App& app, const json& args, const platform::PageReply& reply,
                        std::string_view command) {
  const auto exe = text_arg(args, "exe");
  if (missing(exe, reply, command, "exe")) return;
  const auto lang = text_arg(args, "lang");
  if (missing(lang, reply, command, "lang")) return;
  // Cleaned as excluded names are, so both lists key an application the same way.
  const std::string key = clean_app_name(*exe);
  if (auto error =
          settings::text_limit_error(key, settings::MAX_APP_NAME_BYTES, "the application name"))
    return reply(false, *error);
  bool full = false;
  Settings updated = settings::update_settings(app.store, [&](Settings& record) {
    // An exe that trims to nothing changes nothing, yet the command still succeeds with the
    // current record.
    if (key.empty()) return;
    // Any lang other than ar or en removes the application's entry; removing an absent key does
    // nothing.
    if (*lang == "ar" || *lang == "en") {
      // Computed inside the update, from the record being changed. It is full only for a new key,
      // so an application already listed can still switch language when the map holds
      // MAX_APP_LAYOUTS entries.
      full = !record.app_layouts.contains(key) &&
             record.app_layouts.size() >= settings::MAX_APP_LAYOUTS;
      if (!full) record.app_layouts[key] = *lang;
    } else {
      record.app_layouts.erase(key);
    }
  });
  // The refusal is answered after update_settings returns, since full is only set inside the
  // update.
  if (full)
    return reply(false, "too many application layouts: at most " +
                            std::to_string(settings::MAX_APP_LAYOUTS));
  reply_settings(reply, updated);
}

void cmd_reset_stats(app::App& app, const json&, const platform::PageReply& reply,
                     std::string_view) {
  // Only the counters, the time of the last fix and the per-day history are cleared; every other
  // field is kept.
  Settings updated = settings::update_settings(app.store, [](Settings& record) {
    record.total = 0;
    record.total_ar = 0;
    record.total_en = 0;
    record.last_fix = 0;
    record.days.clear();
  });
  (void)emit_settings_changed(app, updated);
  reply_settings(reply, updated);
}

void cmd_shortcut_status(app::App& app, const json&, const platform::PageReply& reply,
                         std::string_view) {
  reply(true, serialize_shortcut_status(app.SHORTCUT_FLAGS.get()));
}

void cmd_fullscreen_paused(app::App& app, const json&, const platform::PageReply& reply,
                           std::string_view) {
  // Paused only while the option is on and a full-screen window is in front, so with the option
  // off the answer is false at once.
  const bool paused =
      settings::current_settings(app.store).pause_fullscreen && app.FULLSCREEN_IN_FRONT.load();
  reply(true, paused ? "true" : "false");
}

void cmd_running_apps(app::App& app, const json&, const platform::PageReply& reply,
                      std::string_view) {
  // json_text replaces bytes in process names that are not UTF-8.
  reply(true, json_text(json(running_apps(app))));
}

void cmd_convert_text(app::App&, const json& args, const platform::PageReply& reply,
                      std::string_view command) {
  const auto text = text_arg(args, "text");
  if (missing(text, reply, command, "text")) return;
  // The size is checked before any conversion is tried.
  if (auto error = settings::text_limit_error(*text, MAX_CONVERT_TEXT_BYTES, "the text"))
    return reply(false, *error);
  auto converted = keymap::convert_layout(*text);
  // A text that cannot be converted answers null with success, not with an error.
  if (!converted) return reply_null(reply);
  nlohmann::ordered_json out;  // keys in this order: text, dir
  out["text"] = converted->text;
  out["dir"] = std::string(keymap::direction_page_text(converted->direction));
  reply(true, json_text(out));
}

void cmd_recent_fixes(app::App& app, const json&, const platform::PageReply& reply,
                      std::string_view) {
  // Answers with the recent fixes as JSON, written from a snapshot of RECENT_LIST.
  reply(true, fixer::write_recent_fixes_json(app.RECENT_LIST.snapshot()));
}

// A fixed pair, typed text and meant text, shown by both previews.
constexpr std::string_view SAMPLE_TYPED = "hgsghl ugd;l";
constexpr std::string_view SAMPLE_MEANT = "السلام عليكم";

void cmd_preview_hint(app::App& app, const json&, const platform::PageReply& reply,
                      std::string_view) {
  // HINT_WORDS is cleared before the sample hint is shown.
  app.HINT_WORDS.clear();
  watch::show_layout_hint(app, std::string(SAMPLE_TYPED), std::string(SAMPLE_MEANT));
  reply_null(reply);
}

void cmd_preview_toast(app::App& app, const json&, const platform::PageReply& reply,
                       std::string_view) {
  // The toast's title follows the record's language; any lang other than en gets the Arabic title.
  const bool english = settings::current_settings(app.store).lang == "en";
  notify(app, app::NoticeKind::Ok, english ? "Now in Arabic" : "صار عربي", "",
         std::string(SAMPLE_TYPED), std::string(SAMPLE_MEANT));
  reply_null(reply);
}

void cmd_open_log(app::App& app, const json&, const platform::PageReply& reply, std::string_view) {
  reply_when_taken(reply, "the log",
                   [&app](platform::LaunchDone done) { return open_log(app, std::move(done)); });
}

void cmd_open_contact(app::App& app, const json& args, const platform::PageReply& reply,
                      std::string_view command) {
  const auto kind = text_arg(args, "kind");
  if (missing(kind, reply, command, "kind")) return;
  // Kinds other than email answer null with success and open nothing.
  if (*kind != "email") return reply_null(reply);
  reply_when_taken(reply, "the contact mail", [&app](platform::LaunchDone done) {
    return app.platform.launcher().open_mail_link("mailto:" + std::string(config::CONTACT_ADDRESS),
                                                  std::move(done));
  });
}

void cmd_report_problem(app::App& app, const json&, const platform::PageReply& reply,
                        std::string_view) {
  reply_when_taken(reply, "the problem report", [&app](platform::LaunchDone done) {
    return report_problem(app, std::move(done));
  });
}

void cmd_toast_layout(app::App& app, const json& args, const platform::PageReply& reply,
                      std::string_view command) {
  // card is required and must be four numbers. ignore may be absent or null, both meaning none,
  // but any other value that is not four numbers is refused.
  auto card_it = args.find("card");
  std::optional<std::array<double, 4>> card;
  if (card_it != args.end()) card = four_numbers(*card_it);
  if (!card) return reply(false, invalid_argument_error(command, "card"));
  std::optional<std::array<double, 4>> ignore;
  if (auto it = args.find("ignore"); it != args.end() && !it->is_null()) {
    ignore = four_numbers(*it);
    if (!ignore) return reply(false, invalid_argument_error(command, "ignore"));
  }
  toast_layout(app, *card, ignore);
  reply_null(reply);
}

void cmd_check_update(app::App& app, const json&, const platform::PageReply& reply,
                      std::string_view) {
  // The check runs on a worker thread: a failure answers its error, no update answers null, and an
  // available update answers its serialized info.
  run_async(app, reply, [&app](const platform::PageReply& answer) {
    auto result = check_update(app);
    if (!result.ok()) return answer(false, result.error());
    answer(true, result->has_value() ? serialize_update_info(**result) : "null");
  });
}

void cmd_install_update(app::App& app, const json&, const platform::PageReply& reply,
                        std::string_view) {
  // Runs on a worker thread, as check_update does.
  run_async(app, reply, [&app](const platform::PageReply& answer) {
    auto result = install_update(app);
    // On success the process has been replaced; an answer comes only with an error.
    if (!result.ok()) answer(false, result.error());
  });
}

struct Command {
  std::string_view name;
  Handler handler;
};

// Searched one by one by name. Each handler also gets its entry's name, for the texts of its
// errors.
constexpr std::array<Command, 24> COMMANDS{{
    {"get_settings", cmd_get_settings},
    {"set_lang", cmd_set_lang},
    {"set_theme", cmd_set_theme},
    {"set_pause", cmd_set_pause},
    {"set_option", cmd_set_option},
    {"set_shortcut", cmd_set_shortcut},
    {"suspend_shortcuts", cmd_suspend_shortcuts},
    {"set_excluded", cmd_set_excluded},
    {"set_ignored", cmd_set_ignored},
    {"set_app_layout", cmd_set_app_layout},
    {"reset_stats", cmd_reset_stats},
    {"shortcut_status", cmd_shortcut_status},
    {"fullscreen_paused", cmd_fullscreen_paused},
    {"running_apps", cmd_running_apps},
    {"convert_text", cmd_convert_text},
    {"recent_fixes", cmd_recent_fixes},
    {"preview_hint", cmd_preview_hint},
    {"preview_toast", cmd_preview_toast},
    {"open_log", cmd_open_log},
    {"open_contact", cmd_open_contact},
    {"report_problem", cmd_report_problem},
    {"toast_layout", cmd_toast_layout},
    {"check_update", cmd_check_update},
    {"install_update", cmd_install_update},
}};

// The framework's own commands that the pages are granted.
void run_framework_command(app::App& app, const platform::PageCall& call, const json& args,
                           const platform::PageReply& reply) {
  const std::string_view name = call.command;
  // The version is written as a JSON string, quoted.
  if (name == "framework/app/version") return reply(true, json(app.context.version).dump());
  if (name == "framework/autostart/is_enabled") {
    auto enabled = app.platform.autostart().is_enabled();
    if (!enabled.ok()) return reply(false, enabled.error());
    return reply(true, *enabled ? "true" : "false");
  }
  // Enabling registers the program to start with --minimized. Both answer null on success and the
  // platform's error text on failure.
  if (name == "framework/autostart/enable" || name == "framework/autostart/disable") {
    auto& autostart = app.platform.autostart();
    auto done = name == "framework/autostart/enable" ? autostart.enable({"--minimized"})
                                                     : autostart.disable();
    if (!done.ok()) return reply(false, done.error());
    return reply_null(reply);
  }
  // theme may be absent or null, both passed on as none, or a string; any other type is refused.
  if (name == "framework/window/set_theme") {
    auto it = args.find("theme");
    std::optional<std::string> theme;
    if (it != args.end() && it->is_string())
      theme = it->get<std::string>();
    else if (it != args.end() && !it->is_null())
      return reply(false, invalid_argument_error(name, "theme"));
    (void)app.platform.web_windows().set_theme(call.window_label, theme);
    return reply_null(reply);
  }
  if (name == "framework/event/listen") {
    // Every event reaches every page; the page's bridge keeps the handlers, so an id is all a
    // listener needs.
    static std::atomic<std::uint64_t> next_listener{0};
    // Pre-increment makes the first id 1, and the atomic keeps ids distinct across threads.
    return reply(true, std::to_string(++next_listener));
  }
  // No listener is kept here, so unlisten has nothing to remove.
  if (name == "framework/event/unlisten") return reply_null(reply);
  // Any other framework name gets the same not-found text as an unknown command.
  reply(false, "command " + call.command + " not found");
}

// Takes the call, so that everything made of it has been freed when it returns.
void run_page_call(app::App& app, platform::PageCall call, const platform::PageReply& reply,
                   config::PageCallRoute route) {
  try {
    // Parsed without exceptions. Unreadable arguments, or arguments that are not an object, become
    // an empty object, so each handler answers with its invalid-arguments error instead of a parse
    // error.
    json args = json::parse(call.args_json, nullptr, false);
    if (args.is_discarded() || !args.is_object()) args = json::object();
    if (route == config::PageCallRoute::Framework)
      return run_framework_command(app, call, args, reply);
    // A name missing from COMMANDS gets the not-found text.
    if (!dispatch_command(app, call.command, args, reply))
      reply(false, "command " + call.command + " not found");
  } catch (const std::exception& error) {
    // Any exception from parsing or from a handler becomes a failed reply with its message.
    reply(false, error.what());
  }
}

}  // namespace

std::string invalid_argument_error(std::string_view command, std::string_view argument) {
  // Example: ("set_lang", "lang") gives "invalid args `lang` for command `set_lang`".
  return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) + "`";
}

bool is_listed_app(std::string_view name) {
  static constexpr std::array<std::string_view, 7> LEFT_OUT{"qado.exe",
                                                            "explorer.exe",
                                                            "searchhost.exe",
                                                            "textinputhost.exe",
                                                            "shellexperiencehost.exe",
                                                            "applicationframehost.exe",
                                                            "qado"};
  // Compared exactly, so the same name in another case is not left out.
  return std::find(LEFT_OUT.begin(), LEFT_OUT.end(), name) == LEFT_OUT.end();
}

bool dispatch_command(app::App& app, std::string_view command, const json& args,
                      const platform::PageReply& reply) {
  const auto it = std::find_if(COMMANDS.begin(), COMMANDS.end(),
                               [&](const Command& c) { return c.name == command; });
  // false lets the caller send the not-found reply.
  if (it == COMMANDS.end()) return false;
  // A single shared empty object, made once, is passed when the arguments are not an object.
  static const json EMPTY = json::object();
  it->handler(app, args.is_object() ? args : EMPTY, reply, it->name);
  return true;
}

void handle_page_call(app::App& app, platform::PageCall call, platform::PageReply reply) {
  // The permissions decide by command, page URL and window label; a refusal is answered at once,
  // on the calling thread, with the decision's reason.
  const auto decision = config::decide_page_call(app.context.permissions, call.command,
                                                 call.page_url, call.window_label);
  if (decision.route == config::PageCallRoute::Refused) return reply(false, decision.reason);
  // Reading the arguments, the command's work and writing its reply can take long for a large
  // call or record; the main thread only hands them on, in order, and the reply is sent from the
  // worker.
  app.page_commands.post(
      [&app, call = std::move(call), reply = std::move(reply), route = decision.route]() mutable {
        // The size is read before the call is moved into run_page_call.
        const bool large = call.args_json.size() >= LARGE_PAGE_CALL_BYTES;
        run_page_call(app, std::move(call), reply, route);
        // The allocator keeps what this thread freed for the thread's next use: a large call would
        // hold its peak for the life of the program.
        if (large) app.platform.release_free_memory();
      });
}

}  // namespace qado::shell
