#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qado::platform {

// Four bytes a pixel (red, green, blue, alpha), rows top-down without gaps between them.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

// The desktop's image services; the core carries no image codec of its own.
class ImageCodec {
 public:
  virtual ~ImageCodec() = default;

  // The desktop's standard icon edge in pixels; 0 or less when unknown.
  virtual int system_icon_size() const = 0;

  // Decodes a PNG file and scales it to width x height; none when the bytes are not a readable PNG.
  virtual std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png, int width,
                                                   int height) const = 0;
};

}  // namespace qado::platform
