#pragma once
// The desktop clipboard. Writes make the program the owner and serve the content to other
// applications from a thread of the platform layer until another owner takes over. Every read has
// one deadline for the whole operation, so a hung owner costs a bounded wait; a snapshot has a
// budget besides, so a slow owner of many forms costs a bounded one. Callable from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"
#include "platform/result.h"
#include "platform/types.h"

namespace qado::platform {

// One form of the clipboard's content as its owner offered it: the form's name ("image/png"), the
// type the owner gave the data, the size of its items in bits (8, 16 or 32) and the items in the
// machine's byte order.
struct ClipboardFormat {
  std::string name;
  std::string type;
  int item_bits = 8;
  std::vector<std::uint8_t> data;

  bool operator==(const ClipboardFormat&) const = default;
};

// The whole content of the clipboard, every form it was offered in; none: it was empty.
struct ClipboardContent {
  std::vector<ClipboardFormat> formats;
};

// A selection's text and the window that owns the selection.
struct SelectionText {
  std::string text;
  WindowId owner = NO_WINDOW;
};

class Clipboard {
 public:
  // A snapshot larger than this in all is refused.
  static constexpr std::size_t MAX_SNAPSHOT_BYTES = 64u * 1024 * 1024;

  virtual ~Clipboard() = default;
  // Moves on every change of the clipboard's content or owner, the program's own writes included.
  virtual std::uint64_t sequence_number() = 0;
  // The clipboard's Unicode text (may be empty); none when it holds no text. An error when its
  // owner does not answer in time.
  virtual Result<std::optional<std::string>> read_text() = 0;
  // A PNG when one is offered (none when it cannot be decoded), else the desktop's other image
  // form; none when no image is offered.
  virtual Result<std::optional<RgbaImage>> read_image() = 0;
  // The forms the clipboard's owner offers, with their data, in the owner's order: its text and its
  // image (the forms read_text and read_image take) first, then its formatting and pictures, its
  // other forms, and last its other text forms, each with one read's deadline while the snapshot's
  // budget lasts, so that an owner that answers every request late still gives them all. The text
  // forms a toolkit makes from its text (the UTF-8 ones, STRING, TEXT, COMPOUND_TEXT, text/plain)
  // are asked for only at the start; those that did not come are made from the text read, as GTK
  // makes them. A form not given in time or refused, or one that would take the whole past
  // MAX_SNAPSHOT_BYTES, is left out and logged, so what was read is kept (the program's own
  // history mark is left out too, and so are targets whose conversion acts on the owner, such as
  // DELETE and INSERT_SELECTION). An error only when nothing could be read: the owner did not
  // answer ("the clipboard's owner did not answer in time") or every form is too large ("the
  // clipboard holds more than 64 MiB"); an empty content means the clipboard was empty.
  virtual Result<ClipboardContent> snapshot() = 0;
  // Replaces the whole content with every form of the snapshot, unmarked; an empty one empties
  // the clipboard.
  virtual Status restore(const ClipboardContent& content) = 0;
  // Replaces the whole content. With exclude_from_history the text is marked so that clipboard
  // managers keep it out of their history.
  virtual Status write_text(std::string_view text, bool exclude_from_history) = 0;
  // Replaces the whole content with the image, offered as PNG and as the desktop's other image
  // form.
  virtual Status write_image(const RgbaImage& image) = 0;
  // Empties the clipboard.
  virtual Status clear() = 0;
  // The text of the primary selection (what is selected in a terminal) and its owner; none when
  // nothing is selected or the owner offers no text.
  virtual Result<std::optional<SelectionText>> read_primary() = 0;
  // Before the program ends: when it owns the clipboard, asks the desktop's clipboard manager to
  // keep a copy of every form so that the content outlives the program, serving the manager's reads
  // for at most `deadline`. True when a manager took it, false when the program owns nothing to
  // hand on; an error when no manager runs ("no clipboard manager"), it refused, or it did not
  // finish in time ("the clipboard manager did not take the clipboard in time").
  virtual Result<bool> hand_over(std::chrono::milliseconds deadline) = 0;
};

}  // namespace qado::platform
