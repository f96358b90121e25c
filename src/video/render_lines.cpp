/*
 * Turns lines of the emulated frame buffer into output pixels and widens finished lines by a whole
 * factor. Each cell's pixel byte and colour byte select ready-made groups of four pixels from
 * pattern_table, already in table_format. With conf.no_flic set, the same line of the previous
 * frame is rendered into a shared scratch line and blended in. keep_previous_frame must therefore
 * run after a frame's lines are drawn, or both inputs of the blend would be the same picture.
 */
#include "video/render_lines.h"

#include <cstring>

#include "config/config.h"
#include "video/output.h"
#include "video/palette.h"

namespace {

// Sized for 4 bytes per pixel, the largest pixel that cells_to_pixels writes. Shared, so only one
// line can be blended at a time.
alignas(16) uint8_t line_prev[FB_MAX_WIDTH * 4];

// An entry row of 16 bytes holds four pixels of up to 4 bytes. Pixel byte 0xA5 takes its left half
// from row 10 and its right half from row 5 of the colour's table.
template <unsigned BPP>
void cells_to_pixels(const uint8_t* cell, unsigned cells, const uint8_t (*table)[16][16], uint8_t* out) {
  for (unsigned i = 0; i < cells; i++, cell += 2, out += 8 * BPP) {
    const uint8_t(&entry)[16][16] = table[cell[1]];
    memcpy(out, entry[cell[0] >> 4], 4 * BPP);
    memcpy(out + 4 * BPP, entry[cell[0] & 15], 4 * BPP);
  }
}

// Averages two lines of pixels of the table format into `a`.
void blend_line(uint8_t* a, const uint8_t* b, unsigned bytes) {
  if (table_format == PIX_8) {
    // Palette indices: the mixed pair of this frame's colour and the previous one's.
    for (unsigned i = 0; i < bytes; i++) a[i] = uint8_t((a[i] & 0xF0) | (b[i] & 0x0F));
    return;
  }
  // Works in 4-byte steps whatever the pixel size, so a 16-bit format blends two pixels at a time.
  for (unsigned i = 0; i < bytes; i += 4) {
    uint32_t x, y;
    memcpy(&x, a + i, 4);
    memcpy(&y, b + i, 4);
    x = blend_pixels(x, y);
    memcpy(a + i, &x, 4);
  }
}

inline unsigned line_bytes() { return video.width * pixel_bytes(table_format); }

}  // namespace

void render_fb_line(const uint8_t* fb, unsigned y, unsigned dimmed, uint8_t* out) {
  const uint8_t* cell = fb + size_t(y) * video.stride;
  unsigned cells = video.width / 8;
  switch (pixel_bytes(table_format)) {
    case 1: cells_to_pixels<1>(cell, cells, pattern_table[dimmed], out); break;
    case 2: cells_to_pixels<2>(cell, cells, pattern_table[dimmed], out); break;
    default: cells_to_pixels<4>(cell, cells, pattern_table[dimmed], out); break;
  }
}

void render_display_line(unsigned y, unsigned dimmed, uint8_t* out) {
  render_fb_line(frame_buffer, y, dimmed, out);
  if (!conf.no_flic) return;
  render_fb_line(prev_frame_buffer, y, dimmed, line_prev);
  blend_line(out, line_prev, line_bytes());
}

void keep_previous_frame() {
  if (conf.no_flic) memcpy(prev_frame_buffer, frame_buffer, size_t(video.height) * video.stride);
}

void scale_line(const uint8_t* in, unsigned pixels, unsigned factor, uint8_t* out, unsigned format) {
  switch (format) {
    case PIX_8:
      for (unsigned i = 0; i < pixels; i++, out += factor) memset(out, in[i], factor);
      break;
    case PIX_YUY2:
      // Each output pixel takes the luma of its source pixel and the chroma of its source pair.
      for (unsigned j = 0; j < pixels * factor; j++) {
        // With factor 3, output pixel 4 comes from source pixel 1: luma from pair[2] and, as 4 is
        // even, chroma from pair[1]. Choosing by j and not by src keeps the two chroma bytes
        // alternating in the output.
        unsigned src = j / factor;
        const uint8_t* pair = in + (src & ~1u) * 2;
        out[2 * j] = pair[(src & 1) * 2];
        out[2 * j + 1] = pair[(j & 1) ? 3 : 1];
      }
      break;
    case PIX_32: {
      const uint32_t* p = reinterpret_cast<const uint32_t*>(in);
      for (unsigned i = 0; i < pixels; i++, out += 4 * factor)
        for (unsigned k = 0; k < factor; k++) memcpy(out + 4 * k, p + i, 4);
      break;
    }
    default:
      for (unsigned i = 0; i < pixels; i++, out += 2 * factor)
        for (unsigned k = 0; k < factor; k++) memcpy(out + 2 * k, in + 2 * i, 2);
  }
}

