/*
 * Reports a settable icon size and "decodes" PNGs into a plain image, with both settings and reads
 * under one mutex.
 */
#include "fake/fake_image_codec.h"

#include <string>
#include <vector>

namespace qado::fake {

using namespace qado::platform;

int FakeImageCodec::system_icon_size() const {
  std::lock_guard lock(mutex_);
  return icon_size_;
}

std::optional<RgbaImage> FakeImageCodec::decode_png_rgba(std::span<const std::uint8_t> png,
                                                         int width, int height) const {
  std::lock_guard lock(mutex_);
  // The log entry comes before the checks, so failed attempts are logged too.
  core_.log("image.decode_png " + std::to_string(png.size()) + " " + std::to_string(width) + "x" +
            std::to_string(height));
  // Apart from being non-empty, the PNG bytes are never read.
  if (!decodes_ || png.empty() || width <= 0 || height <= 0) return std::nullopt;
  // For example, 2x3 pixels gives 24 bytes, each starting at 0x80.
  RgbaImage image{std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0x80),
                  width, height};
  // Every fourth byte, from index 3, is alpha and is set to 0xFF.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 0xFF;
  return image;
}

void FakeImageCodec::set_system_icon_size(int pixels) {
  std::lock_guard lock(mutex_);
  icon_size_ = pixels;
}

void FakeImageCodec::set_decoding(bool works) {
  std::lock_guard lock(mutex_);
  decodes_ = works;
}

}  // namespace qado::fake
