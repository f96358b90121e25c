// The overlay's fonts: 6x8 (pixels in bits 7..2 of each row) and 8x16, indexed by
// character code.
#pragma once
#include <cstdint>

struct Font6x8 {
  uint8_t glyph[256][8];
};
struct Font8x16 {
  uint8_t glyph[256][16];
};
extern const Font6x8 font_6x8;
extern const Font8x16 font_8x16;
