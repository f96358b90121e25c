/*
 * Turns the selected palette and the filter flags into look-up tables, so that drawing code can
 * fetch finished pixels instead of computing colours. An attribute byte becomes a colour byte
 * through attr_table, which leads to an ink and a paper index, then to RGB in colour_table, and
 * ends as packed groups of four pixels in pattern_table. build_palette runs these stages in
 * dependency order over shared globals, so a helper called alone works with whatever the last
 * build left. A hook announces the finished set. The hardware palette is kept here too, with its
 * reset and its saved state.
 */
#include "video/palette.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "config/status.h"
#include "core/memory.h"
#include "core/state.h"

// The matrix factors count in 1/256, so 255 on the diagonal is slightly below one: level 255 comes
// out as 255 * 255 >> 8 = 254.
const PaletteRecord default_palette = {
    "default", 0x00, 0x80, 0xC0, 0xE0, 0xFF, 0xC8, {255, 0, 0, 0, 255, 0, 0, 0, 255}};

uint32_t colour_table[256];
uint8_t attr_table[256];
uint32_t half_mask = 0xFEFEFEFE;
uint8_t ink_index[256], paper_index[256];
alignas(16) uint8_t pattern_table[2][256][16][16];
uint8_t table_format = PIX_32;
uint32_t index_pixel[2][256];
uint8_t hw_palette[16];
uint8_t palette_changed;
uint32_t colour_override[256];
uint8_t colour_override_used;
void (*palette_rebuilt_hook)();

namespace {

uint32_t current_flags;  // filter flags of the last build

// Channel level of a colour-table entry: k combines the channel and bright bits of both colours.
uint8_t mixed_level(const PaletteRecord& pal, unsigned c1, unsigned c2, unsigned channel_bit) {
  // Bits of k from the top: c1 bright, c1 channel, c2 bright, c2 channel. A bright bit counts only
  // where the same colour's channel bit is set, so k = 2 still gives zz. For channel bit 2 with c1
  // = 2 and c2 = 10, k = 4 + 2 + 1 = 7 selects nb.
  const uint8_t levels[16] = {pal.zz, pal.zn, pal.zz, pal.zb, pal.zn, pal.nn, pal.zn, pal.nb,
                              pal.zz, pal.zn, pal.zz, pal.zb, pal.zb, pal.nb, pal.zb, pal.bb};
  unsigned k = ((c2 & channel_bit) ? 1 : 0) | ((c2 & 8) ? 2 : 0) | ((c1 & channel_bit) ? 4 : 0) |
               ((c1 & 8) ? 8 : 0);
  return levels[k];
}

uint8_t two_bit_level(const PaletteRecord& pal, unsigned v) {
  const uint8_t levels[4] = {pal.zz, pal.zn, pal.nn, pal.bb};
  return levels[v & 3];
}

void build_colour_table(const PaletteRecord& pal, uint32_t flags) {
  for (unsigned i = 0; i < 256; i++) {
    unsigned lr, lg, lb;
    if (flags & FILTER_PALETTE_GREY) {
      lr = lg = lb = i;
    } else if (flags & FILTER_PALETTE_2BIT) {
      lb = two_bit_level(pal, i), lr = two_bit_level(pal, i >> 3), lg = two_bit_level(pal, i >> 6);
    } else {
      unsigned c1 = i >> 4, c2 = i & 15;
      lr = mixed_level(pal, c1, c2, 2), lg = mixed_level(pal, c1, c2, 4), lb = mixed_level(pal, c1, c2, 1);
    }
    const uint32_t* m = pal.matrix;
    // Each matrix row mixes the three levels into one output channel. A row may add up to more
    // than 256, and without the cap the excess would spill into the neighbouring channel.
    unsigned r = std::min(255u, (m[0] * lr + m[1] * lg + m[2] * lb) >> 8);
    unsigned g = std::min(255u, (m[3] * lr + m[4] * lg + m[5] * lb) >> 8);
    unsigned b = std::min(255u, (m[6] * lr + m[7] * lg + m[8] * lb) >> 8);
    colour_table[i] = r << 16 | g << 8 | b;
  }
}

// A colour index in the layout of the 2-bit-channel palette.
unsigned two_bit_index(unsigned c) {
  // A set channel bit gives 2, or 3 when bright, and bright black stays 0. For c = 10 only the red
  // field is filled: 3 << 3 = 0x18.
  auto ch = [c](unsigned bit) { return (c & bit) ? 2u + ((c & 8) ? 1 : 0) : 0u; };
  return ch(1) | ch(2) << 3 | ch(4) << 6;
}

void build_indices(uint32_t flags) {
  // With flash_color, bit 3 of the paper nibble carries the attribute's flash bit instead of its
  // brightness, as build_attr_table puts it there.
  bool fc = conf.flash_color && !(flags & FILTER_MONITOR);
  for (unsigned c = 0; c < 256; c++) {
    unsigned p = c >> 4, n = c & 15, ink, paper;
    if (flags & FILTER_PALETTE_GREY) {
      ink = n << 4, paper = p << 4;
    } else if (flags & FILTER_HW_PALETTE) {
      ink = hw_palette[n], paper = hw_palette[p];
    } else if (flags & FILTER_PALETTE_2BIT) {
      if (fc && (p & 8)) {
        ink = 0;
        // Ink and paper are added per channel to 0, 1 or 2, plus 1 for a bright non-zero sum, so
        // the result fits the 2-bit field. With p = 10 and n = 10 the red field becomes 3 and ink
        // is 0x18.
        for (unsigned bit = 1; bit <= 4; bit <<= 1) {
          unsigned sum = ((p & bit) ? 1 : 0) + ((n & bit) ? 1 : 0);
          if (sum && (n & 8)) sum++;
          ink |= sum << (bit == 1 ? 0 : bit == 2 ? 3 : 6);
        }
        paper = 0;
      } else {
        ink = two_bit_index(n), paper = two_bit_index(p);
      }
    } else if (fc) {
      // The paper borrows its brightness from the ink nibble, since its own bit 3 means flash.
      // With p = 10 and n = 13, p2 is 10 and ink becomes the mixed entry 0xAD over paper 0.
      unsigned p2 = (p & 7) | (n & 8);
      if (p & 8) ink = p2 << 4 | n, paper = 0;
      else ink = n * 0x11, paper = p2 * 0x11;
    } else {
      // Multiplying by 0x11 repeats the nibble, which picks the unmixed entry where c1 equals c2.
      ink = n * 0x11, paper = p * 0x11;
    }
    ink_index[c] = uint8_t(ink);
    paper_index[c] = uint8_t(paper);
  }
}

unsigned dimmed_index8(unsigned i) {
  if (conf.scan_intens == 0) return 0;
  // An 8-bit pixel is only an index, so dimming has to pick another table entry and cannot follow
  // the exact percentage.
  if (conf.scan_intens < 100 && !conf.no_flic && !colour_override_used) {
    // Lowers each 2-bit field by one and stops at zero, with no borrow between fields: 3 becomes
    // 2, 2 becomes 1, and 1 becomes 0. So 0xDB turns into 0x92.
    if (current_flags & FILTER_PALETTE_2BIT) return ((i >> 1) & ~i & 0x49) | (((i & 0x49) << 1) & i);
    // Clearing c1 leaves the colour mixed with black: 0x77 becomes 0x07.
    return i & 0x0F;
  }
  return i;
}

uint32_t dim_rgb(uint32_t rgb) {
  // The cap keeps a setting above 100 from brightening the colour. At 50 a channel of 255 becomes
  // 127.
  unsigned s = std::min(conf.scan_intens, 100u);
  unsigned r = (rgb >> 16 & 0xFF) * s / 100, g = (rgb >> 8 & 0xFF) * s / 100, b = (rgb & 0xFF) * s / 100;
  return r << 16 | g << 8 | b;
}

// The clamp must come before the cast, because converting an out-of-range double to uint8_t is
// undefined. Full white, for one, reaches about 260 in Y.
uint8_t clamp_byte(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

// Y, U, V of an RGB colour for the overlay format.
void rgb_to_yuv(uint32_t rgb, uint8_t& y, uint8_t& u, uint8_t& v) {
  double r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  y = clamp_byte(0.29 * r + 0.59 * g + 0.14 * b);
  u = clamp_byte(128 - 0.14 * r - 0.29 * g + 0.43 * b);
  v = clamp_byte(128 + 0.36 * r - 0.29 * g - 0.07 * b);
}

// One pixel of a colour given as RGB, in a 16- or 32-bit RGB format.
uint32_t rgb_pixel(uint32_t rgb, unsigned format) {
  uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  switch (format) {
    case PIX_565: return (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3;
    case PIX_555: return (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3;
    default: return rgb;
  }
}

// Colour of override byte b: the two indices it names, averaged when they differ.
uint32_t override_rgb(unsigned b, bool dimmed) {
  uint32_t c1 = colour_table[(b >> 4) * 0x11], c2 = colour_table[(b & 15) * 0x11];
  // Equal colours are taken whole, since halving both would turn 0xFF into 0xFE. The mask removes
  // the bit that the shift brings in from the channel above.
  uint32_t rgb = c1 == c2 ? c1 : ((c1 >> 1) & 0x7F7F7F) + ((c2 >> 1) & 0x7F7F7F);
  return dimmed ? dim_rgb(rgb) : rgb;
}

// Writes four pixels of the given RGB colours (or palette indices in 8 bits) into a table slot.
void store_four(uint8_t* slot, const uint32_t value[4], unsigned format) {
  switch (format) {
    case PIX_8:
      for (unsigned i = 0; i < 4; i++) slot[i] = uint8_t(value[i]);
      break;
    case PIX_YUY2:
      for (unsigned pair = 0; pair < 2; pair++) {
        uint8_t y0, u0, v0, y1, u1, v1;
        rgb_to_yuv(value[2 * pair], y0, u0, v0);
        rgb_to_yuv(value[2 * pair + 1], y1, u1, v1);
        uint8_t* p = slot + 4 * pair;
        p[0] = y0, p[1] = uint8_t((u0 + u1) / 2), p[2] = y1, p[3] = uint8_t((v0 + v1) / 2);
      }
      break;
    case PIX_565:
    case PIX_555:
      for (unsigned i = 0; i < 4; i++) {
        uint16_t px = uint16_t(rgb_pixel(value[i], format));
        memcpy(slot + 2 * i, &px, 2);
      }
      break;
    default:
      memcpy(slot, value, 16);
  }
}

void build_pattern_tables(unsigned format) {
  for (unsigned dim = 0; dim < 2; dim++)
    for (unsigned c = 0; c < 256; c++) {
      uint32_t ink, paper;
      if (format == PIX_8) {
        ink = dim ? dimmed_index8(ink_index[c]) : ink_index[c];
        paper = dim ? dimmed_index8(paper_index[c]) : paper_index[c];
      } else {
        ink = colour_table[ink_index[c]], paper = colour_table[paper_index[c]];
        if (dim) ink = dim_rgb(ink), paper = dim_rgb(paper);
      }
      for (unsigned k = 0; k < 16; k++) {
        uint32_t four[4];
        for (unsigned i = 0; i < 4; i++) four[i] = (k & (8 >> i)) ? ink : paper;
        store_four(pattern_table[dim][c][k], four, format);
      }
    }
}

// Attribute overrides replace the table entries of the colour byte the attribute shows as:
// each pixel pair of a pattern (left: k >> 2, right: k & 3) selects one of the four colours.
void apply_colour_override(unsigned format, uint32_t flags) {
  if (!colour_override_used || (flags & FILTER_MONITOR)) return;
  for (unsigned a = 0; a < 256; a++) {
    uint32_t v = colour_override[a];
    if (!v) continue;
    // attr_table must already hold flash phase 0 here. Several attributes can share one colour
    // byte, such as 0x00 and 0x40, and then the highest one with an override wins.
    unsigned c = attr_table[a];
    for (unsigned dim = 0; dim < 2; dim++) {
      uint32_t colours[4];
      for (unsigned j = 0; j < 4; j++) {
        unsigned b = v >> (8 * j) & 0xFF;
        colours[j] = format == PIX_8 ? (dim ? dimmed_index8(b) : b) : override_rgb(b, dim);
      }
      for (unsigned k = 0; k < 16; k++) {
        // Both pixels of a pair get the same colour: k = 6 (01 10) gives colours 1, 1, 2, 2.
        uint32_t four[4] = {colours[k >> 2], colours[k >> 2], colours[k & 3], colours[k & 3]};
        store_four(pattern_table[dim][c][k], four, format);
      }
    }
  }
}

}  // namespace

void build_attr_table(unsigned flash_phase) {
  for (unsigned a = 0; a < 256; a++) {
    unsigned ink = a & 7, paper = (a >> 3) & 7;
    // Brightness is added only to a non-zero colour, so black has a single code. Attribute 0x47
    // gives ink 15 and paper 0, stored as 0x0F.
    if (ink) ink |= (a >> 3) & 8;
    if (paper) paper |= ((conf.flash_color ? a >> 4 : a >> 3) & 8);
    // With flash_color the phase has no effect, as flash is then part of the colour byte.
    if (!conf.flash_color && flash_phase && (a & 0x80)) std::swap(ink, paper);
    attr_table[a] = uint8_t(paper << 4 | ink);
  }
}

uint32_t pixel_value(unsigned index, bool dimmed, unsigned format) {
  index &= 0xFF;
  if (format == PIX_8) {
    uint32_t i = dimmed ? dimmed_index8(index) : index;
    return i * 0x01010101u;
  }
  uint32_t rgb = dimmed ? dim_rgb(colour_table[index]) : colour_table[index];
  if (format == PIX_YUY2) {
    uint8_t y, u, v;
    rgb_to_yuv(rgb, y, u, v);
    return uint32_t(y) | uint32_t(u) << 8 | uint32_t(y) << 16 | uint32_t(v) << 24;
  }
  if (format == PIX_32) return rgb;
  uint32_t px = rgb_pixel(rgb, format);
  return px | px << 16;
}

void build_palette(uint32_t flags, unsigned format) {
  // Entry 0 is rewritten on every build. With the two checks below, conf.color then names an
  // existing palette.
  conf.palettes[0] = default_palette;
  if (!conf.palette_count) conf.palette_count = 1;
  if (conf.color >= conf.palette_count) conf.color = 0;
  // The flags and colour_override_used must be set before any table is built, because
  // dimmed_index8 reads both.
  current_flags = flags;
  colour_override_used = 0;
  for (uint32_t v : colour_override)
    if (v) colour_override_used = 1;
  table_format = uint8_t(format);
  build_colour_table(conf.palettes[conf.color], flags);
  // Each mask clears the lowest bit of every channel, so halving a pixel word cannot push a bit
  // into the channel below.
  half_mask = format == PIX_565 ? 0xF7DEF7DE : format == PIX_555 ? 0x7BDE7BDE : 0xFEFEFEFE;
  build_attr_table(0);
  build_indices(flags);
  build_pattern_tables(format);
  // Comes after build_pattern_tables because it overwrites some of that function's slots.
  apply_colour_override(format, flags);
  for (unsigned dim = 0; dim < 2; dim++)
    for (unsigned i = 0; i < 256; i++) {
      uint32_t v = pixel_value(i, dim, format);
      // pixel_value repeats narrow pixels across the word, and only one copy is kept here.
      index_pixel[dim][i] = format == PIX_8 ? v & 0xFF : format == PIX_565 || format == PIX_555 ? v & 0xFFFF : v;
    }
  if (palette_rebuilt_hook) palette_rebuilt_hook();
}

void indices_to_pixels(const uint8_t* indices, unsigned count, unsigned dimmed, uint8_t* out) {
  const uint32_t* px = index_pixel[dimmed & 1];
  switch (table_format) {
    case PIX_8:
      for (unsigned i = 0; i < count; i++) out[i] = uint8_t(px[indices[i]]);
      break;
    case PIX_YUY2:
      // Two pixels share one chroma pair, so the last index of an odd count is not written.
      for (unsigned i = 0; i + 1 < count; i += 2, out += 4) {
        uint32_t a = px[indices[i]], b = px[indices[i + 1]];
        out[0] = uint8_t(a), out[2] = uint8_t(b);
        out[1] = uint8_t(((a >> 8 & 0xFF) + (b >> 8 & 0xFF)) / 2);
        out[3] = uint8_t(((a >> 24) + (b >> 24)) / 2);
      }
      break;
    case PIX_32:
      for (unsigned i = 0; i < count; i++) memcpy(out + 4 * i, &px[indices[i]], 4);
      break;
    default:
      for (unsigned i = 0; i < count; i++) {
        uint16_t v = uint16_t(px[indices[i]]);
        memcpy(out + 2 * i, &v, 2);
      }
  }
}

void select_palette(int step) {
  int count = int(std::max(1u, conf.palette_count));
  // The % operator keeps the sign of a negative value, hence the second addition: colour 0, step
  // -1 and count 3 give -1, then 2.
  conf.color = unsigned(((int(conf.color) + step) % count + count) % count);
  char text[64];
  snprintf(text, sizeof text, "Palette: %s", conf.palettes[conf.color].name);
  set_status(text, 50);
  build_palette(video_flags, table_format);
  if (display_mode_hook) display_mode_hook();
}

void reset_hardware_palette() {
  static constexpr uint8_t reset_value[16] = {0x00, 0x02, 0x10, 0x12, 0x80, 0x82, 0x90, 0x92,
                                              0x00, 0x03, 0x18, 0x1B, 0xC0, 0xC3, 0xD8, 0xDB};
  memcpy(hw_palette, reset_value, sizeof hw_palette);
  palette_changed = 1;
}

// The models with a palette of their own start with its reset colours.
static StateRegistration palette_state({.name = "palette",
                                        .record = hw_palette,
                                        .size = sizeof hw_palette,
                                        .reset = [] {
                                          // Models without a hardware palette leave these bytes as
                                          // they are on reset.
                                          if (current_model().hw_palette) reset_hardware_palette();
                                        },
                                        .restored = [] { palette_changed = 1; }});
