#pragma once
// Vocabulary shared by the platform interfaces and the core. Keys are Windows virtual-key codes,
// layout languages are primary language ids (1 Arabic, 9 English), windows are opaque 64-bit ids.
#include <cstdint>

namespace qado::platform {

using WindowId = std::uint64_t;  // 0 = no window
inline constexpr WindowId NO_WINDOW = 0;

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Size&) const = default;
};

// Physical screen pixels; a point is inside when left <= x < right and top <= y < bottom.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const Rect&) const = default;
  bool contains(Point p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
};

inline constexpr int LANG_ARABIC = 1;
inline constexpr int LANG_ENGLISH = 9;

// Virtual-key codes the program uses. Key events from the input watch use the left/right variants
// of Shift, Ctrl and Alt; letters and punctuation are named by their physical key on the US layout,
// whatever layout group is active.
namespace vk {
inline constexpr std::uint16_t BACK = 0x08, TAB = 0x09, RETURN = 0x0D, SHIFT = 0x10, CONTROL = 0x11,
                               MENU = 0x12, PAUSE = 0x13, CAPITAL = 0x14, ESCAPE = 0x1B,
                               SPACE = 0x20, PRIOR = 0x21, NEXT = 0x22, END = 0x23, HOME = 0x24,
                               LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28, INSERT = 0x2D,
                               DELETE_ = 0x2E, KEY_0 = 0x30, KEY_A = 0x41, KEY_C = 0x43,
                               KEY_V = 0x56, KEY_Z = 0x5A, LWIN = 0x5B, RWIN = 0x5C, NUMPAD0 = 0x60,
                               F1 = 0x70, F24 = 0x87, NUMLOCK = 0x90, LSHIFT = 0xA0, RSHIFT = 0xA1,
                               LCONTROL = 0xA2, RCONTROL = 0xA3, LMENU = 0xA4, RMENU = 0xA5,
                               OEM_1 = 0xBA,  // ; :
    OEM_PLUS = 0xBB,                          // = +
    OEM_COMMA = 0xBC,                         // , <
    OEM_MINUS = 0xBD,                         // - _
    OEM_PERIOD = 0xBE,                        // . >
    OEM_2 = 0xBF,                             // / ?
    OEM_3 = 0xC0,                             // ` ~
    OEM_4 = 0xDB,                             // [ {
    OEM_5 = 0xDC,                             // \ |
    OEM_6 = 0xDD,                             // ] }
    OEM_7 = 0xDE,                             // ' "
    UNASSIGNED = 0xE8;
}  // namespace vk

}  // namespace qado::platform
