#pragma once
// The image codec: the system's icon size, and PNG "decoding" that a test can make fail.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "fake/fake_core.h"
#include "platform/image.h"

namespace qado::fake {

class FakeImageCodec final : public platform::ImageCodec {
 public:
  explicit FakeImageCodec(FakeCore& core) : core_(core) {}

  int system_icon_size() const override;
  // PNGs are not really decoded: a working codec gives an opaque grey image of the asked size.
  std::optional<platform::RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png, int width,
                                                     int height) const override;

  void set_system_icon_size(int pixels);
  void set_decoding(bool works);

 private:
  FakeCore& core_;
  mutable std::mutex mutex_;
  int icon_size_ = 32;
  bool decodes_ = true;
};

}  // namespace qado::fake
