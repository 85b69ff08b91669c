#include "fixer/undo.h"

#include "base/utf8.h"
#include "fixer/clock.h"
#include "fixer/fix.h"
#include "fixer/input.h"
#include "fixer/process.h"
#include "fixer/typing.h"
#include "settings/log.h"

namespace qado::fixer {

namespace {

std::string_view pick(const settings::Settings& record, std::string_view ar, std::string_view en) {
  return record.lang == "en" ? en : ar;
}

}  // namespace

void run_undo(app::App& app, const settings::Settings& record,
              std::span<const std::uint16_t> held) {
  std::optional<UndoRecord> last = app.UNDO_SLOT.take();
  if (!last || clock_unix_secs() - last->time >= UNDO_WINDOW_SECS) {
    fix_notify(
        app, "info", pick(record, "ما فيه شيء نرجّعه", "Nothing to undo"),
        pick(record, "التراجع متاح لدقيقتين بعد التصحيح", "Undo works for 2 minutes after a fix"));
    return;
  }
  std::optional<keymap::Direction> back;
  if (last->direction)
    back = *last->direction == keymap::Direction::Arabic ? keymap::Direction::English
                                                         : keymap::Direction::Arabic;
  wait_modifiers_released(app, held);
  const platform::WindowId window = app.platform.desktop().foreground_window();
  if (window != last->hwnd) {
    settings::log_line("undo: different window, skipped");
    app.UNDO_SLOT.store(std::move(*last));
    fix_notify(app, "info", pick(record, "ما يمدي نرجّع", "Can't undo here"),
               pick(record, "ارجع للنافذة اللي صححت فيها", "Go back to the window you fixed"));
    return;
  }
  replace_selection(app, window, last->after, last->before);
  fixer::reset_typing_state(app);
  if (record.switch_layout && back) switch_window_layout(app, window, *back);
  settings::log_line("undo sent");
  fix_notify(app, "info", pick(record, "رجّعناها", "Undone"),
             pick(record, "رجع النص مثل ما كان", "The text is back as it was"));
}

}  // namespace qado::fixer
