/*
 * Saves the clipboard, copies the selection into it and puts it back, around a fix of the
 * selection. snapshot_clipboard keeps the fullest form it can read: the whole content, else the
 * text, else the image. copy_selection then sends Ctrl+C and waits for the clipboard's sequence
 * number to change, and restore_clipboard writes back whichever form was saved. The snapshot must
 * come before the copy, which overwrites the clipboard.
 */
#include "fixer/clipboard.h"

#include <string>
#include <utility>

#include "fixer/clock.h"
#include "fixer/input.h"
#include "settings/log.h"

namespace qado::fixer {

ClipboardSnapshot snapshot_clipboard(app::App& app) {
  platform::Clipboard& clipboard = app.platform.clipboard();
  // A text or image read counts only when it both succeeds and holds a value; otherwise the next
  // form is tried, and the snapshot ends as Unread.
  if (auto whole = clipboard.snapshot()) return {std::move(whole).value()};
  if (auto text = clipboard.read_text(); text && *text) return {std::move(**text)};
  if (auto image = clipboard.read_image(); image && *image) return {std::move(**image)};
  return {ClipboardSnapshot::Unread{}};
}

bool copy_selection(app::App& app) {
  platform::Clipboard& clipboard = app.platform.clipboard();
  const std::uint64_t before = clipboard.sequence_number();
  send_ctrl_chord(app, platform::vk::KEY_C);
  const Instant start = clock_now();
  // Polls every 10 ms until the sequence number moves off the one read before the chord, and gives
  // up after COPY_WAIT, treating an unchanged clipboard as nothing copied.
  while (clipboard.sequence_number() == before) {
    if (clock_now() - start >= COPY_WAIT) {
      settings::log_line("copy: clipboard did not change");
      return false;
    }
    pause_for(std::chrono::milliseconds(10));
  }
  pause_for(std::chrono::milliseconds(20));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_now() - start);
  settings::log_line("copy ok after " + std::to_string(ms.count()) + " ms");
  return true;
}

void restore_clipboard(app::App& app, ClipboardSnapshot snapshot) {
  platform::Clipboard& clipboard = app.platform.clipboard();
  struct Restore {
    platform::Clipboard& clipboard;
    platform::Status operator()(const ClipboardSnapshot::Nothing&) { return clipboard.clear(); }
    platform::Status operator()(const ClipboardSnapshot::Unread&) {
      settings::log_line("clipboard: it could not be read before the fix, so it is not put back");
      return {};
    }
    platform::Status operator()(const std::string& text) {
      return clipboard.write_text(text, false);
    }
    platform::Status operator()(const platform::RgbaImage& image) {
      return clipboard.write_image(image);
    }
    platform::Status operator()(const platform::ClipboardContent& whole) {
      return clipboard.restore(whole);
    }
  };
  // A failed restore leaves the program's text on the clipboard; nothing more can be done.
  (void)std::visit(Restore{clipboard}, snapshot.content);
}

bool place_marked_text(app::App& app, std::string_view text) {
  return app.platform.clipboard().write_text(text, true).ok();
}

}  // namespace qado::fixer
