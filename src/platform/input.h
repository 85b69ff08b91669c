#pragma once
// Synthetic keyboard input and key state. Events the program injects never come back through the
// input watch.
#include <cstdint>
#include <span>

#include "platform/result.h"

namespace qado::platform {

inline constexpr std::uint32_t KEY_EXTENDED = 0x1;
inline constexpr std::uint32_t KEY_UP = 0x2;
// With KEY_UNICODE, `vk` is 0 and `scan` is one UTF-16 code unit. A character outside the BMP comes
// as its high surrogate (down, up) followed by its low surrogate (down, up); the injector types the
// one character they make.
inline constexpr std::uint32_t KEY_UNICODE = 0x4;

struct KeyInput {
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  bool operator==(const KeyInput&) const = default;
};

class KeyboardInjector {
 public:
  virtual ~KeyboardInjector() = default;
  // Injects the batch in order, with no other input of the program between its events. Fails when
  // some events could not be injected (the others still are), with the text
  // "sent {injected}/{given}: {why the first one failed}".
  virtual Status inject(std::span<const KeyInput> batch) = 0;
  // Whether the key (a virtual-key code, generic or left/right) is down right now.
  virtual bool is_key_down(std::uint16_t vk) = 0;
};

}  // namespace qado::platform
