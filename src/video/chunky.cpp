/*
 * Draws the ZX screen as one output pixel per chunk, coloured by how much of the chunk is ink.
 * render_chunky counts the ink pixels, scales the count to 16ths and looks the colour up in a
 * table that build_chunk_table fills from chunk_rgb and keeps until the pixel format or the video
 * flags change. The chunk size lives in the shared video_flags, which automatic detection may
 * switch between frames.
 */
#include "video/chunky.h"

#include <cstring>

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "video/output.h"
#include "video/palette.h"
#include "video/painter.h"

namespace {

uint32_t chunk_table[128][17];  // pixel values in the table format
uint8_t chunk_table_format = 0xFF;
uint32_t chunk_table_flags;

void build_chunk_table() {
  for (unsigned i = 0; i < 128; i++)
    for (unsigned n = 0; n <= 16; n++) {
      uint32_t rgb = chunk_rgb(i, n);
      uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF, px;
      switch (table_format) {
        case PIX_565: px = (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3; break;
        case PIX_555: px = (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3; break;
        case PIX_32: px = rgb; break;
        default: {
          // 8 bits: the nearest colour of the colour table.
          unsigned best = 0, best_d = ~0u;
          // Squared distance in RGB; on a tie the lower index stays.
          for (unsigned k = 0; k < 256; k++) {
            uint32_t c = colour_table[k];
            int dr = int(c >> 16 & 0xFF) - int(r), dg = int(c >> 8 & 0xFF) - int(g), db = int(c & 0xFF) - int(b);
            unsigned d = unsigned(dr * dr + dg * dg + db * db);
            if (d < best_d) best_d = d, best = k;
          }
          px = best;
        }
      }
      chunk_table[i][n] = px;
    }
  chunk_table_format = table_format;
}

// Fewer than 4 different attributes: big 4 x 4 chunks, else 2 x 2.
uint32_t detect_size_flag() {
  uint8_t seen[256] = {};
  unsigned kinds = 0;
  const uint8_t* attrs = screen_page + 0x1800;
  for (unsigned i = 0; i < 768 && kinds < 4; i++)
    if (!seen[attrs[i]]++) kinds++;
  return kinds < 4 ? FILTER_64X48 : FILTER_128X96;
}

}  // namespace

uint32_t chunk_rgb(unsigned i, unsigned n) {
  // BF is the full level without bright, and bit 6 raises it to FF. White ink on black (i = 7)
  // with n = 8 gives 191 * 8 / 16 = 95 per channel, so 5F5F5F.
  unsigned full = (i & 0x40) | 0xBF;
  auto channel = [&](unsigned ink_bit, unsigned paper_bit) {
    return (full * (n * ((i >> ink_bit) & 1) + (16 - n) * ((i >> paper_bit) & 1))) >> 4;
  };
  // Attribute bits: 0 blue, 1 red, 2 green for the ink, 3-5 for the paper.
  return channel(1, 4) << 16 | channel(2, 5) << 8 | channel(0, 3);
}

uint32_t chunky_initial_size_flag() { return conf.chunk_size == 4 ? FILTER_64X48 : FILTER_128X96; }

void render_chunky(uint8_t* dst, unsigned pitch) {
  if (conf.chunk_size != 2 && conf.chunk_size != 4 && !(machine.frame_counter & 7)) {
    uint32_t want = detect_size_flag();
    if (!(video_flags & want)) {
      video_flags = (video_flags & ~(FILTER_64X48 | FILTER_128X96)) | want;
      picture_size(video_flags, video_output.width, video_output.height);
      if (display_mode_hook) display_mode_hook();
      // dst and pitch still belong to the old size, so nothing is drawn into them.
      return;
    }
  }
  if (chunk_table_format != table_format || chunk_table_flags != video_flags) {
    build_chunk_table();
    chunk_table_flags = video_flags;
  }
  const unsigned size = video_flags & FILTER_64X48 ? 4 : 2;
  const unsigned cols = 256 / size, rows = 192 / size, bpp = pixel_bytes(table_format);
  const uint8_t* screen = screen_page;
  for (unsigned cy = 0; cy < rows; cy++) {
    uint8_t* out = dst + size_t(cy) * pitch;
    for (unsigned cx = 0; cx < cols; cx++) {
      unsigned x = cx * size, y0 = cy * size, ink = 0;
      for (unsigned y = y0; y < y0 + size; y++) {
        uint8_t bits = screen[screen_line_offset[y] + x / 8];
        // Selects the chunk's pixels, the leftmost being the top bit: size 2 at x = 2 gives 30,
        // size 4 at x = 4 gives 0F (hexadecimal).
        uint8_t mask = uint8_t(((1u << size) - 1) << (8 - size - (x & 7)));
        ink += unsigned(__builtin_popcount(bits & mask));
      }
      // A chunk lies within one 8 x 8 attribute cell, as its size divides 8. Bit 7 is dropped to
      // stay within the table's 128 rows.
      unsigned attr = screen[0x1800 + (y0 / 8) * 32 + x / 8] & 0x7F;
      // 3 ink pixels of 4 become 12 of 16; at size 4 the count is already in 16ths.
      uint32_t px = chunk_table[attr][ink * 16 / (size * size)];
      memcpy(out + cx * bpp, &px, bpp);
    }
  }
}
