// PNG decoding and scaling through gdk-pixbuf.
#include <gtk/gtk.h>

#include <cstring>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/linux_factories.h"

namespace qado::platform::linux_desktop {
namespace {

constexpr int DEFAULT_ICON_SIZE = 32;

class PixbufImageCodec final : public ImageCodec {
 public:
  int system_icon_size() const override {
    int width = 0;
    int height = 0;
    // The drag-and-drop size is GTK's large application icon (32 by default).
    if (gtk_icon_size_lookup(GTK_ICON_SIZE_DND, &width, &height) && width > 0) return width;
    return DEFAULT_ICON_SIZE;
  }

  // It feeds the whole buffer to a PNG loader and closes the loader to finish decoding. It then
  // scales the image bilinearly to exactly width × height, ensures an alpha channel and copies the
  // rows out packed; any failing step gives nullopt.
  std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png, int width,
                                           int height) const override {
    if (png.empty() || width <= 0 || height <= 0) return std::nullopt;
    GError* raw = nullptr;
    auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", &raw));
    GErrorPtr error(raw);
    if (!loader) return std::nullopt;
    bool fed = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw);
    // Each reset frees the GError of the step before, before raw is reused.
    error.reset(raw);
    raw = nullptr;
    bool closed = gdk_pixbuf_loader_close(loader.get(), &raw);
    error.reset(raw);
    if (!fed || !closed) return std::nullopt;
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!decoded) return std::nullopt;
    auto scaled = adopt(gdk_pixbuf_scale_simple(decoded, width, height, GDK_INTERP_BILINEAR));
    if (!scaled) return std::nullopt;
    // With FALSE the colours stay as they are; an image without alpha gains an opaque channel, so
    // every pixel is 4 bytes.
    auto rgba = adopt(gdk_pixbuf_add_alpha(scaled.get(), FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) return std::nullopt;

    RgbaImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
    // The row stride can exceed width * 4 because of padding, which is why rows are copied one at
    // a time into the packed buffer.
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    for (int row = 0; row < height; ++row)
      std::memcpy(image.rgba.data() + static_cast<size_t>(row) * width * 4,
                  pixels + static_cast<size_t>(row) * stride, static_cast<size_t>(width) * 4);
    return image;
  }
};

}  // namespace

std::unique_ptr<ImageCodec> make_image_codec() {
  return std::make_unique<PixbufImageCodec>();
}

}  // namespace qado::platform::linux_desktop
