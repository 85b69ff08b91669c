#pragma once
// Borrowing the user's clipboard for a fix: what it held is saved before and put back after, the
// copy of the selection is waited for, and the program's own texts are marked so that clipboard
// managers keep them out of their history.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/app.h"
#include "platform/clipboard.h"
#include "platform/image.h"

namespace qado::fixer {

inline constexpr std::chrono::milliseconds COPY_WAIT{450};

// What the clipboard held before a fix. `Whole` is every form its owner offered; the single text or
// image is the fallback when the owner did not answer in time or offered more than can be kept.
// `Unread`: nothing of it could be read, so putting it back leaves the clipboard as it is rather
// than emptying it.
struct ClipboardSnapshot {
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  struct Unread {
    bool operator==(const Unread&) const = default;
  };
  std::variant<Nothing, std::string, platform::RgbaImage, platform::ClipboardContent, Unread>
      content;
};

// Never fails: a clipboard of which nothing can be read is `Unread`.
ClipboardSnapshot snapshot_clipboard(app::App& app);
// Sends Ctrl+C and tells whether the clipboard changed within 450 ms.
bool copy_selection(app::App& app);
// Puts the snapshot back, unmarked; failures are ignored.
void restore_clipboard(app::App& app, ClipboardSnapshot snapshot);
// Writes one of the program's own texts, marked to stay out of the clipboard history.
bool place_marked_text(app::App& app, std::string_view text);

}  // namespace qado::fixer
