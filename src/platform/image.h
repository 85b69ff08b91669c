#pragma once
// Images as the core sees them (8-bit RGBA, rows top-down without gaps) and the codec the platform
// offers.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qado::platform {

struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;
  // The desktop's standard icon size in pixels (0 or less when unknown).
  virtual int system_icon_size() const = 0;
  // Decodes a PNG and scales it to width x height; none when it cannot be decoded.
  virtual std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png, int width,
                                                   int height) const = 0;
};

}  // namespace qado::platform
