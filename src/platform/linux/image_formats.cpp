/*
 * Converts between RgbaImage and PNG or BMP bytes; an RgbaImage holds rows of 4 bytes per pixel
 * (R, G, B, A), top row first, with no padding. PNG goes through libpng's simplified read and
 * write calls. BMP is parsed and written by hand with the little-endian helpers below. Each
 * decoder checks the pixel count against MAX_PIXELS before it allocates, each encoder first checks
 * valid(), and every failure comes back as nullopt.
 */
#include "platform/linux/image_formats.h"

#include <png.h>

#include <cstring>

#include "platform/linux/gobject_ptr.h"

namespace qado::platform::linux_desktop {
namespace {

// Larger images are refused rather than risking an allocation the size of the address space.
constexpr std::uint64_t MAX_PIXELS = 64ull * 1024 * 1024;

// The buffer must match the size exactly so the encoders can read rows without bounds checks; a
// 2×3 image needs 24 bytes.
bool valid(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 &&
         std::uint64_t(image.width) * std::uint64_t(image.height) <= MAX_PIXELS &&
         image.rgba.size() == std::size_t(image.width) * std::size_t(image.height) * 4;
}

// The caller must ensure at + 3 is inside the span; bytes 0x36, 0, 0, 0 read as 54.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The value of a channel under a bit-field mask, scaled to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  // A zero mask means the file has no such channel.
  if (mask == 0) return 0;
  // The shift finds the lowest set bit: mask 0x0000f800 gives shift 11 and max 0x1f, so a field
  // value of 16 becomes 16 * 255 / 31 = 131.
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  std::uint32_t max = mask >> shift;
  std::uint32_t v = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>(v * 255 / max);
}

}  // namespace

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  PngImage image;
  // This reads only the signature and header into the image; no pixels are decoded yet.
  if (!png_image_begin_read_from_memory(image.get(), png.data(), png.size())) return std::nullopt;
  // The size is checked here, before the buffer below is allocated.
  if (image->width == 0 || image->height == 0 ||
      std::uint64_t(image->width) * image->height > MAX_PIXELS)
    return std::nullopt;
  // Setting the format before finishing asks libpng to convert any source layout to 8-bit RGBA.
  image->format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = static_cast<int>(image->width);
  out.height = static_cast<int>(image->height);
  out.rgba.resize(PNG_IMAGE_SIZE(*image.get()));
  // A row stride of 0 means packed rows of width * 4 bytes.
  if (!png_image_finish_read(image.get(), nullptr, out.rgba.data(), 0, nullptr))
    return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_png(const RgbaImage& source) {
  if (!valid(source)) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(source.width);
  image.height = static_cast<png_uint_32>(source.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only measures the size; the second call writes into a buffer
  // of that size, and the resize trims it to what was written.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, source.rgba.data(), 0, nullptr))
    return std::nullopt;
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, source.rgba.data(), 0, nullptr))
    return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<RgbaImage> decode_bmp(std::span<const std::uint8_t> bmp) {
  // A file needs a 14-byte file header and at least a 40-byte info header.
  if (bmp.size() < 14 + 40 || bmp[0] != 'B' || bmp[1] != 'M') return std::nullopt;
  // The fields read below sit at these offsets: pixel data 10, header size 14, width 18, height
  // 22, bit count 28, compression 30.
  std::uint32_t data_offset = le32(bmp, 10);
  std::uint32_t header_size = le32(bmp, 14);
  if (header_size < 40 || 14 + std::uint64_t(header_size) > bmp.size()) return std::nullopt;
  auto width = static_cast<std::int32_t>(le32(bmp, 18));
  auto height = static_cast<std::int32_t>(le32(bmp, 22));
  std::uint16_t bits = le16(bmp, 28);
  std::uint32_t compression = le32(bmp, 30);
  bool top_down = height < 0;
  // A negative height means the rows are stored top first; the 64-bit copy lets INT32_MIN be
  // negated without overflow.
  std::int64_t h = top_down ? -std::int64_t(height) : height;
  if (width <= 0 || h <= 0 || std::uint64_t(width) * std::uint64_t(h) > MAX_PIXELS)
    return std::nullopt;
  if (bits != 24 && bits != 32) return std::nullopt;
  // These defaults read an uncompressed pixel, taken little-endian, as 0x00RRGGBB.
  std::uint32_t rmask = 0x00ff0000, gmask = 0x0000ff00, bmask = 0x000000ff, amask = 0;
  if (compression == 3 || compression == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
    if (bits != 32) return std::nullopt;
    constexpr std::size_t masks = 14 + 40;  // inside a V4/V5 header, or right after a V3 one
    if (masks + 12 > bmp.size()) return std::nullopt;
    rmask = le32(bmp, masks);
    gmask = le32(bmp, masks + 4);
    bmask = le32(bmp, masks + 8);
    // Headers of at least 56 bytes, or compression 6, also carry an alpha mask after the three
    // colour masks.
    if (header_size >= 56 || compression == 6) {
      if (masks + 16 > bmp.size()) return std::nullopt;
      amask = le32(bmp, masks + 12);
    }
  } else if (compression == 0) {
    // For uncompressed 32-bit files the top byte is taken as alpha and fixed after the loop if it
    // is zero everywhere.
    if (bits == 32) amask = 0xff000000;
  } else {
    return std::nullopt;
  }
  // Rows are padded to 4 bytes: a 3-pixel 24-bit row is 9 bytes, rounded up to 12.
  std::uint64_t stride = (std::uint64_t(width) * bits / 8 + 3) & ~std::uint64_t(3);
  // The subtraction keeps the end-of-data check from overflowing, and it runs only after
  // data_offset is known to be inside the buffer.
  if (data_offset > bmp.size() || stride * std::uint64_t(h) > bmp.size() - data_offset)
    return std::nullopt;
  RgbaImage out;
  out.width = width;
  out.height = static_cast<int>(h);
  out.rgba.resize(std::size_t(width) * std::size_t(h) * 4);
  bool any_alpha = false;
  for (std::int64_t y = 0; y < h; ++y) {
    // Bottom-up files store the bottom row first, so output row y reads file row h - 1 - y.
    std::size_t row = data_offset + std::size_t(top_down ? y : h - 1 - y) * stride;
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint8_t* px = &out.rgba[(std::size_t(y) * width + x) * 4];
      if (bits == 24) {
        const std::uint8_t* p = &bmp[row + std::size_t(x) * 3];
        // 24-bit pixels are stored blue, green, red.
        px[0] = p[2];
        px[1] = p[1];
        px[2] = p[0];
        px[3] = 255;
        continue;
      }
      std::uint32_t v = le32(bmp, row + std::size_t(x) * 4);
      px[0] = channel(v, rmask);
      px[1] = channel(v, gmask);
      px[2] = channel(v, bmask);
      px[3] = amask ? channel(v, amask) : 255;
      if (px[3]) any_alpha = true;
    }
  }
  // Many writers leave the fourth byte zero; an image that would be wholly transparent is opaque.
  if (bits == 32 && !any_alpha)
    for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  return out;
}

// The 108-byte V4 header carries explicit masks, so the alpha byte survives a round trip.
std::optional<std::vector<std::uint8_t>> encode_bmp(const RgbaImage& image) {
  if (!valid(image)) return std::nullopt;
  // valid() caps this at 64 Mi pixels, 256 MiB, so it fits the 32-bit size fields.
  std::uint64_t pixels_size = std::uint64_t(image.width) * image.height * 4;
  constexpr std::uint32_t header = 14 + 108;  // file header and BITMAPV4HEADER with the masks
  std::vector<std::uint8_t> out;
  out.reserve(header + pixels_size);
  out.push_back('B');
  out.push_back('M');
  put32(out, static_cast<std::uint32_t>(header + pixels_size));
  put32(out, 0);
  put32(out, header);
  put32(out, 108);
  put32(out, static_cast<std::uint32_t>(image.width));
  // A positive height marks the file bottom-up, which is why the pixel loop starts at the last
  // row.
  put32(out, static_cast<std::uint32_t>(image.height));
  put16(out, 1);
  put16(out, 32);
  put32(out, 3);  // BI_BITFIELDS
  put32(out, static_cast<std::uint32_t>(pixels_size));
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  // The masks place channels as 0xAARRGGBB, which matches the B, G, R, A bytes written below.
  put32(out, 0x00ff0000);
  put32(out, 0x0000ff00);
  put32(out, 0x000000ff);
  put32(out, 0xff000000);
  put32(out, 0x73524742);  // 'sRGB'
  // Sixty bytes of header are written so far, so this pads 48 zero bytes up to 122.
  out.resize(header, 0);   // endpoints and gamma unused for sRGB
  // 32-bit rows are always a multiple of 4 bytes, so no row padding is written.
  for (int y = image.height - 1; y >= 0; --y) {
    const std::uint8_t* row = &image.rgba[std::size_t(y) * image.width * 4];
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = row + std::size_t(x) * 4;
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
      out.push_back(p[3]);
    }
  }
  return out;
}

}  // namespace qado::platform::linux_desktop
