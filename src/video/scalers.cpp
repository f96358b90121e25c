/*
 * Draws the frame through one of four filters, which differ in the form they work on. The
 * television look turns palette indices into YUV and smooths them along and down the picture,
 * bilinear doubling averages one-byte palette pixels, vector scaling looks only at ink bits, and
 * AdvMAME compares finished host pixels widened to 32 bits. Work buffers are static, so two frames
 * cannot be drawn at the same time. The previous frame is saved after drawing, because blending
 * still reads the old one until then.
 */
#include "video/scalers.h"

#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "video/output.h"
#include "video/palette.h"
#include "video/render_lines.h"
#include "video/render_plain.h"

namespace {

constexpr unsigned MAX_W = FB_MAX_WIDTH, MAX_H = FB_MAX_HEIGHT;
alignas(16) uint8_t line_a[MAX_W * 8], line_b[MAX_W * 8];

// Palette indices of frame-buffer line y of `fb` (one byte per pixel).
void index_line(const uint8_t* fb, unsigned y, uint8_t* out) {
  // A cell is two bytes, pixel bits and then colour, with the leftmost pixel in bit 7.
  const uint8_t* cell = fb + size_t(y) * video.stride;
  for (unsigned c = 0; c < video.width / 8; c++, cell += 2)
    for (unsigned i = 0; i < 8; i++) *out++ = (cell[0] & (0x80 >> i)) ? ink_index[cell[1]] : paper_index[cell[1]];
}

void store_pixel(uint8_t* p, uint32_t v, unsigned bpp) { memcpy(p, &v, bpp); }

// The unused high bytes stay zero, so loaded pixels can be compared as whole words.
uint32_t load_pixel(const uint8_t* p, unsigned bpp) {
  uint32_t v = 0;
  memcpy(&v, p, bpp);
  return v;
}

// ---- TV: luma smoothing along the line, then a running average with the line above ----

struct Yuv {
  uint8_t y, u, v;
};

// Adding 0.5 before the caller's value is truncated rounds it: 12.6 becomes 13.
unsigned clamp255(double v) { return unsigned(std::clamp(v + 0.5, 0.0, 255.0)); }

// The luma weights add up to 1.02, so white reaches 260.1 and needs the clamp. The weights of
// either chroma row add up to zero, which keeps greys at about 128.
Yuv to_yuv(uint32_t rgb) {
  double r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  return {uint8_t(std::clamp(0.29 * r + 0.59 * g + 0.14 * b, 0.0, 255.0)),
          uint8_t(std::clamp(128 - 0.14 * r - 0.29 * g + 0.43 * b, 0.0, 255.0)),
          uint8_t(std::clamp(128 + 0.36 * r - 0.29 * g - 0.07 * b, 0.0, 255.0))};
}

// Inverse of to_yuv's matrix (rows r, g, b over y, u - 128, v - 128).
uint32_t to_rgb(unsigned y, unsigned u, unsigned v) {
  // 0.9804 undoes the 1.02 luma gain: luma 255 with neutral chroma gives 250 in the three
  // channels.
  static const double inv[9] = {0.9804, 0.0047, 1.9899, 0.9804, -0.4780, -0.9757, 0.9804, 2.0047, -0.0101};
  double uu = double(u) - 128, vv = double(v) - 128;
  auto ch = [&](int row) { return clamp255(inv[3 * row] * y + inv[3 * row + 1] * uu + inv[3 * row + 2] * vv); };
  return ch(0) << 16 | ch(1) << 8 | ch(2);
}

// ---- AdvMAME ----

uint32_t img_a[MAX_W * MAX_H], img_b[MAX_W * 3 * MAX_H * 3];  // the 1x picture; its 2x or 3x scaling

// Splits a pixel E into four, letting a corner take the colour of the two neighbours that meet
// there when they are equal. With B and D set to 1 and E, F and H to 0, only the top left corner
// becomes 1. Neighbours outside the picture count as E.
void scale2x(const uint32_t* src, unsigned w, unsigned h, uint32_t* dst) {
  for (unsigned y = 0; y < h; y++)
    for (unsigned x = 0; x < w; x++) {
      uint32_t E = src[y * w + x];
      uint32_t B = y ? src[(y - 1) * w + x] : E, H = y + 1 < h ? src[(y + 1) * w + x] : E;
      uint32_t D = x ? src[y * w + x - 1] : E, F = x + 1 < w ? src[y * w + x + 1] : E;
      uint32_t e0 = E, e1 = E, e2 = E, e3 = E;
      // Equal pixels on opposite sides mean a straight line or flat area, which must not have its
      // corners cut.
      if (B != H && D != F) {
        e0 = D == B ? B : E;
        e1 = B == F ? B : E;
        e2 = D == H ? H : E;
        e3 = H == F ? H : E;
      }
      uint32_t* o = dst + (2 * y) * (2 * w) + 2 * x;
      o[0] = e0, o[1] = e1, o[2 * w] = e2, o[2 * w + 1] = e3;
    }
}

// Same idea as scale2x with nine output pixels. Coordinates are clamped, so border pixels repeat
// outwards.
void scale3x(const uint32_t* src, unsigned w, unsigned h, uint32_t* dst) {
  auto at = [&](int x, int y) {
    x = std::clamp(x, 0, int(w) - 1), y = std::clamp(y, 0, int(h) - 1);
    return src[unsigned(y) * w + unsigned(x)];
  };
  for (int y = 0; y < int(h); y++)
    for (int x = 0; x < int(w); x++) {
      uint32_t A = at(x - 1, y - 1), B = at(x, y - 1), C = at(x + 1, y - 1);
      uint32_t D = at(x - 1, y), E = at(x, y), F = at(x + 1, y);
      uint32_t G = at(x - 1, y + 1), H = at(x, y + 1), I = at(x + 1, y + 1);
      uint32_t e[9];
      std::fill(e, e + 9, E);
      if (B != H && D != F) {
        e[0] = D == B ? D : E;
        // A side's middle pixel changes only if an adjoining corner does and E differs from the
        // pixel diagonally beyond the other end of that side; this keeps edges from growing too
        // thick. The centre e[4] stays E.
        e[1] = (D == B && E != C) || (B == F && E != A) ? B : E;
        e[2] = B == F ? F : E;
        e[3] = (D == B && E != G) || (D == H && E != A) ? D : E;
        e[5] = (B == F && E != I) || (H == F && E != C) ? F : E;
        e[6] = D == H ? D : E;
        e[7] = (D == H && E != I) || (H == F && E != G) ? H : E;
        e[8] = H == F ? F : E;
      }
      for (unsigned r = 0; r < 3; r++)
        for (unsigned c = 0; c < 3; c++) dst[(3 * y + r) * (3 * w) + 3 * x + c] = e[3 * r + c];
    }
}

}  // namespace

void render_tv(uint8_t* dst, unsigned pitch) {
  const unsigned w = video.width, bpp = pixel_bytes(table_format);
  Yuv yuv[256];
  // Converting the 256 palette entries once per frame spares the matrix for single pixels.
  for (unsigned i = 0; i < 256; i++) yuv[i] = to_yuv(colour_table[i]);
  static uint8_t now[MAX_W], prev[MAX_W];
  // YUY2 words of the previous output line: Y0 U Y1 V per pixel pair.
  static uint8_t above[MAX_W * 2], smoothed[MAX_W * 2], samples[MAX_W * 2 + 16];
  // The running average starts from black with neutral chroma in each frame, so the first lines
  // fade in from black.
  memset(above, 0, sizeof above);
  for (unsigned j = 0; j < w; j++) above[2 * j + 1] = 0x80;
  for (unsigned y = 0; y < video.height; y++) {
    index_line(frame_buffer, y, now);
    if (conf.no_flic) index_line(prev_frame_buffer, y, prev);
    for (unsigned j = 0; j < w; j += 2) {
      Yuv a = yuv[now[j]], b = yuv[now[j + 1]];
      if (conf.no_flic) {
        Yuv pa = yuv[prev[j]], pb = yuv[prev[j + 1]];
        a = {uint8_t((a.y + pa.y) / 2), uint8_t((a.u + pa.u) / 2), uint8_t((a.v + pa.v) / 2)};
        b = {uint8_t((b.y + pb.y) / 2), uint8_t((b.u + pb.u) / 2), uint8_t((b.v + pb.v) / 2)};
      }
      uint8_t* s = samples + 2 * j;
      // A pixel pair keeps both lumas but shares one averaged U and V.
      s[0] = a.y, s[1] = uint8_t((a.u + b.u) / 2), s[2] = b.y, s[3] = uint8_t((a.v + b.v) / 2);
    }
    // Black beyond the line end.
    for (unsigned j = w; j < w + 8; j++) samples[2 * j] = 0, samples[2 * j + 1] = 0x80;
    for (unsigned j = 0; j < w; j++) {
      // The weights 1, 2, 4 and 9 add up to 16, so flat areas keep their level. The taps look up
      // to four pixels ahead, hence the black padding. For a step from 0 to 160 at pixel 10,
      // outputs 6 to 10 are 90, 130, 150, 150 and 160.
      unsigned luma = (samples[2 * j] + 2 * samples[2 * (j + 2)] + 4 * samples[2 * (j + 3)] +
                       9 * samples[2 * (j + 4)]) >> 4;
      smoothed[2 * j] = uint8_t(luma);
      // Chroma of sample j + 4: U sits at odd bytes of even pixels, V at odd bytes of odd pixels.
      unsigned pair = (j + 4) & ~1u;
      // For j = 5 the pair is 8 and the byte is 19, the V of pixels 8 and 9.
      smoothed[2 * j + 1] = samples[2 * pair + 1 + ((j & 1) ? 2 : 0)];
    }
    for (unsigned i = 0; i < 2 * w; i += 4) {
      uint32_t a, b;
      memcpy(&a, smoothed + i, 4);
      memcpy(&b, above + i, 4);
      // Averages four bytes in one word. The mask removes the bit shifted in from the neighbouring
      // byte, and halves of at most 127 cannot carry over: 101 and 51 give 50 + 25 = 75. Storing
      // the result in above makes a line's influence halve with each line further down.
      uint32_t v = ((a >> 1) & 0x7F7F7F7F) + ((b >> 1) & 0x7F7F7F7F);
      memcpy(above + i, &v, 4);
    }
    uint8_t* out = dst + size_t(y) * pitch;
    if (table_format == PIX_YUY2) {
      memcpy(out, above, 2 * w);
      continue;
    }
    for (unsigned j = 0; j < w; j++) {
      unsigned pair = j & ~1u;
      uint32_t rgb = to_rgb(above[2 * j], above[2 * pair + 1], above[2 * pair + 3]);
      uint32_t px = table_format == PIX_565   ? ((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x7E0) | ((rgb >> 3) & 0x1F)
                    : table_format == PIX_555 ? ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x3E0) | ((rgb >> 3) & 0x1F)
                                              : rgb;
      store_pixel(out + j * bpp, px, bpp);
    }
  }
  keep_previous_frame();
}

void render_bilinear(uint8_t* dst, unsigned pitch) {
  const unsigned w = video.width, h = video.height;
  static uint8_t rows[2][MAX_W * 2];
  // Works only with a one-byte table format, since line_a is indexed by pixel. The last pixel is
  // averaged with itself.
  auto doubled = [&](unsigned y, uint8_t* out) {
    render_display_line(y, 0, line_a);
    for (unsigned x = 0; x < w; x++) {
      uint8_t a = line_a[x], b = line_a[x + 1 < w ? x + 1 : x];
      out[2 * x] = a;
      out[2 * x + 1] = uint8_t((a + b) / 2);
    }
  };
  doubled(0, rows[0]);
  for (unsigned y = 0; y < h; y++) {
    // The two buffers swap roles by parity: what was next for line y is cur for y + 1, so a line
    // is rendered only once.
    uint8_t* cur = rows[y & 1];
    uint8_t* next = rows[(y + 1) & 1];
    if (y + 1 < h) doubled(y + 1, next);
    else memcpy(next, cur, 2 * w);
    memcpy(dst + size_t(2 * y) * pitch, cur, 2 * w);
    uint8_t* mid = dst + size_t(2 * y + 1) * pitch;
    for (unsigned x = 0; x < 2 * w; x += 4) {
      uint32_t a, b;
      memcpy(&a, cur + x, 4);
      memcpy(&b, next + x, 4);
      // Channels sit in bits 7-6, 4-3 and 1-0. The horizontal average can leave a half in the
      // gaps, as 0x08 and 0x00 give 0x04, and the masks in average_2bit drop it.
      uint32_t v = average_2bit(a, b);
      memcpy(mid + x, &v, 4);
    }
  }
  keep_previous_frame();
}

void render_vector_scale(uint8_t* dst, unsigned pitch) {
  const unsigned w = video.width, h = video.height;
  const unsigned bpp = pixel_bytes(table_format);
  // R(y): the pixel row doubled horizontally, one byte per output pixel (1 = ink).
  static uint8_t rows[2][MAX_W * 2];
  auto row = [&](unsigned y, uint8_t* out) {
    const uint8_t* cell = frame_buffer + size_t(y) * video.stride;
    for (unsigned x = 0; x < w; x++) out[2 * x] = out[2 * x + 1] = (cell[(x / 8) * 2] >> (7 - (x & 7))) & 1;
  };
  auto neighbours = [&](const uint8_t* r, unsigned x) {
    return uint8_t((x ? r[x - 1] : 0) | (x + 1 < 2 * w ? r[x + 1] : 0));
  };
  row(0, rows[0]);
  for (unsigned y = 0; y < h; y++) {
    const uint8_t* r0 = rows[y & 1];
    uint8_t* r1 = rows[(y + 1) & 1];
    if (y + 1 < h) row(y + 1, r1);
    else memcpy(r1, r0, 2 * w);
    const uint8_t* colours = frame_buffer + size_t(y) * video.stride;
    for (unsigned half = 0; half < 2; half++) {
      const uint8_t* a = half ? r1 : r0;
      const uint8_t* b = half ? r0 : r1;
      uint8_t* out = dst + size_t(2 * y + half) * pitch;
      for (unsigned x = 0; x < 2 * w; x++) {
        // Ink from the other line is added only where it touches ink of this row sideways. If line
        // y has pixel 0 and line y + 1 has pixel 1, the upper row inks 0 to 2 and the lower one 1
        // to 3, smoothing the diagonal step.
        bool ink = a[x] | (b[x] & neighbours(a, x));
        // Sixteen output pixels cover one cell, and both output rows take their colours from line
        // y.
        uint8_t c = colours[(x / 16) * 2 + 1];
        store_pixel(out + x * bpp, index_pixel[0][ink ? ink_index[c] : paper_index[c]], bpp);
      }
    }
  }
  keep_previous_frame();
}

void render_advmame(uint8_t* dst, unsigned pitch) {
  unsigned factor = video_flags & FILTER_X4 ? 4 : video_flags & FILTER_X3 ? 3 : video_flags & FILTER_X2 ? 2 : 1;
  if (factor == 1) {
    // render_normal saves the previous frame itself, so returning here does not skip that.
    render_normal(dst, pitch);
    return;
  }
  const unsigned w = video.width, h = video.height, bpp = pixel_bytes(table_format);
  for (unsigned y = 0; y < h; y++) {
    render_display_line(y, 0, line_b);
    // Comparing host pixels means that two palette entries with the same pixel value count as
    // equal.
    for (unsigned x = 0; x < w; x++) img_a[y * w + x] = load_pixel(line_b + x * bpp, bpp);
  }
  const uint32_t* out = img_b;
  unsigned ow = w * factor, oh = h * factor;
  if (factor == 2) {
    scale2x(img_a, w, h, img_b);
  } else if (factor == 3) {
    scale3x(img_a, w, h, img_b);
  } else {
    // 4x is scale2x applied twice; its 16 pixels per source pixel exceed the nine img_b has room
    // for.
    static uint32_t quad[MAX_W * 4 * MAX_H * 4];
    scale2x(img_a, w, h, img_b);
    scale2x(img_b, 2 * w, 2 * h, quad);
    out = quad;
  }
  for (unsigned y = 0; y < oh; y++) {
    uint8_t* row = dst + size_t(y) * pitch;
    for (unsigned x = 0; x < ow; x++) store_pixel(row + x * bpp, out[y * ow + x], bpp);
  }
  keep_previous_frame();
}
