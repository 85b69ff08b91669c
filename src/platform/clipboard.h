#pragma once
// The desktop clipboard. Writes make the program the owner and serve the content to other
// applications from a thread of the platform layer until another owner takes over. Reads wait for a
// slow owner for a bounded time. Callable from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image.h"

namespace qado::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Moves on every change of the clipboard's content or owner, the program's own writes included.
  virtual std::uint64_t sequence_number() = 0;
  // The clipboard's Unicode text (may be empty); none when it holds no text or cannot be read.
  virtual std::optional<std::string> read_text() = 0;
  // A PNG when one is offered (none when it cannot be decoded), else the desktop's other image
  // form.
  virtual std::optional<RgbaImage> read_image() = 0;
  // Replaces the whole content. With exclude_from_history the text is marked so that clipboard
  // managers keep it out of their history.
  virtual bool write_text(std::string_view text, bool exclude_from_history) = 0;
  // Replaces the whole content with the image, offered as PNG and as the desktop's other image
  // form.
  virtual bool write_image(const RgbaImage& image) = 0;
  // Empties the clipboard.
  virtual bool clear() = 0;
};

}  // namespace qado::platform
