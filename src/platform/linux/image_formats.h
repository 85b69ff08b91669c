#pragma once
// The two image forms of the clipboard: PNG (through libpng) and the BMP file form.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/image.h"

namespace qado::platform::linux_desktop {

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png);
std::optional<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);
// 24- and 32-bit uncompressed or bit-field BMP files, top-down or bottom-up.
std::optional<RgbaImage> decode_bmp(std::span<const std::uint8_t> bmp);
// A 32-bit bottom-up BMP file with alpha.
std::optional<std::vector<std::uint8_t>> encode_bmp(const RgbaImage& image);

}  // namespace qado::platform::linux_desktop
