#pragma once
// Small helpers shared by the GTK services: images into pixbufs, JSON string quoting.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/image.h"
#include "platform/linux/gobject_ptr.h"

namespace qado::platform::linux_desktop {

// A pixbuf holding its own copy of the pixels; none when the buffer does not match the size.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image);

// The text as a JSON string literal that is also safe inside a script or HTML: U+2028, U+2029 and
// "</" are escaped as well.
std::string json_quote(std::string_view text);

}  // namespace qado::platform::linux_desktop
