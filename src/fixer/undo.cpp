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

struct Text {
  std::string_view ar, en;
};

FixNotice info(const settings::Settings& record, Text title, Text detail) {
  const bool en = record.lang == "en";
  return FixNotice{"info",
                   std::string(en ? title.en : title.ar),
                   std::string(en ? detail.en : detail.ar),
                   {},
                   {}};
}

}  // namespace

std::optional<FixNotice> run_undo(app::App& app, const settings::Settings& record,
                                  std::span<const std::uint16_t> held,
                                  const std::function<bool()>& still_wanted) {
  std::optional<UndoRecord> last = app.UNDO_SLOT.take();
  if (!last || clock_unix_secs() - last->time >= UNDO_WINDOW_SECS) {
    return info(record, {"ما فيه شيء نرجّعه", "Nothing to undo"},
                {"التراجع متاح لدقيقتين بعد التصحيح", "Undo works for 2 minutes after a fix"});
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
    return info(record, {"ما يمدي نرجّع", "Can't undo here"},
                {"ارجع للنافذة اللي صححت فيها", "Go back to the window you fixed"});
  }
  if (!replace_selection(app, window, last->after, last->before, still_wanted)) {
    app.UNDO_SLOT.store(std::move(*last));
    return std::nullopt;
  }
  fixer::reset_typing_state(app);
  if (record.switch_layout && back) switch_window_layout(app, window, *back);
  settings::log_line("undo sent");
  return info(record, {"رجّعناها", "Undone"}, {"رجع النص مثل ما كان", "The text is back as it was"});
}

}  // namespace qado::fixer
