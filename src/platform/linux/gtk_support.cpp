/*
 * Turns RGBA images into pixbufs and quotes text as JSON string literals. json_quote handles the
 * JSON escapes itself and hands every other byte to append_script_safe, which can consume several
 * bytes by advancing the shared index.
 */
#include "platform/linux/gtk_support.h"

#include <cstdio>

namespace qado::platform::linux_desktop {

// The buffer must hold exactly width × height × 4 bytes, e.g. 24 for 2 × 3, with that product
// taken in size_t; rows are packed, so the rowstride is width × 4.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
    return nullptr;
  GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                         image.height, image.width * 4));
}

namespace {

// Escapes what breaks a script or an HTML parser; the rest of the text is copied as it stands.
void append_script_safe(std::string& out, std::string_view text, size_t& i) {
  if (text.compare(i, 3, "\xE2\x80\xA8") == 0) {
    out += "\\u2028";
    // Advanced two here and once more by the caller's loop, so all three matched bytes are
    // consumed.
    i += 2;
  } else if (text.compare(i, 3, "\xE2\x80\xA9") == 0) {
    out += "\\u2029";
    i += 2;
  } else if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
    out += "<\\/";
    // The slash is consumed too, so </script> comes out as <\/script>.
    ++i;
  } else {
    out += text[i];
  }
}

}  // namespace

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          append_script_safe(out, text, i);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace qado::platform::linux_desktop
