// Colours: the palettes of the configuration, the 256-entry colour table, host pixel
// values per pixel format, scan-line dimming, the machine's hardware palette and the
// per-attribute colour override.
#pragma once
#include <cstdint>

#include "config/config.h"
#include "video/output.h"

extern const PaletteRecord default_palette;

// Entry (c1 << 4 | c2): the colour seen for pixels alternating between colour indices
// c1 and c2, as 0x00RRGGBB (in memory: blue, green, red, 0 - the bitmap order).
extern uint32_t colour_table[256];
// Mask for averaging two pixel words: ((a >> 1) & (m >> 1)) + ((b >> 1) & (m >> 1)).
extern uint32_t half_mask;
// Palette indices of the paper and ink of each frame-buffer colour byte.
extern uint8_t ink_index[256], paper_index[256];
// For [dimmed][colour byte][4-pixel pattern, bit 3 leftmost]: the four pixels in the
// output format, packed (4, 8 or 16 bytes used).
alignas(16) extern uint8_t pattern_table[2][256][16][16];
// [dimmed][palette index]: one pixel in the table format (YUY2: the word Y U Y V).
extern uint32_t index_pixel[2][256];
// Converts a line of palette indices into pixels of the table format.
void indices_to_pixels(const uint8_t* indices, unsigned count, unsigned dimmed, uint8_t* out);
// The pixel format the tables were built for.
extern uint8_t table_format;

// ZX attribute byte -> frame-buffer colour byte, for the current flash phase.
extern uint8_t attr_table[256];
// Rebuilds attr_table for a flash phase (0 or 1).
void build_attr_table(unsigned flash_phase);

// Machine palette (Profi, ATM): colour index -> 8-bit colour with 2-bit channels
// (bits 7-6 green, 4-3 red, 1-0 blue).
extern uint8_t hw_palette[16];
extern uint8_t palette_changed;  // set by the palette ports; the mode renderers rebuild
// "AtariPreset": ZX attribute -> four colour bytes (byte 0 first), 0 = no override;
// filled by the configuration (read_atari_palette) before build_palette.
extern uint32_t colour_override[256];
extern uint8_t colour_override_used;  // some entry is non-zero (set by build_palette)

// Builds colour_table, half_mask, ink/paper indices, pattern tables (for `format` and
// the filter flags) and attr_table with flash phase 0.
void build_palette(uint32_t filter_flags, unsigned format);
// Colour-table entry `index` as a pixel of `format`, repeated to fill 32 bits
// (8 bits x4, 16 bits x2, YUY2 one two-pixel word, 32 bits once).
uint32_t pixel_value(unsigned index, bool dimmed, unsigned format);
// Moves the selected palette by `step` with wrap-around, shows "Palette: %s" and
// rebuilds the tables (and the host palette in 8 bits).
void select_palette(int step);
// The hardware palette's reset value; marks it changed.
void reset_hardware_palette();
// Called after the tables were rebuilt, e.g. to load the host palette in 8-bit output.
extern void (*palette_rebuilt_hook)();

// Average of two pixel words with the half-colour mask.
inline uint32_t blend_pixels(uint32_t a, uint32_t b) {
  uint32_t m = half_mask >> 1;
  return ((a >> 1) & m) + ((b >> 1) & m);
}
