#include "video/extmodes.h"

#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "core/devices.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/z80.h"
#include "video/painter.h"
#include "video/palette.h"
#include "video/render_lines.h"

uint8_t pentagon_scroll_used[2];
uint8_t atm_font[8][256];

namespace {

constexpr unsigned MAX_LINE_PIXELS = 1536;
uint8_t indices[MAX_LINE_PIXELS];

// Screen memory relative to the visible page; negative offsets reach the pages below.
inline uint8_t vmem(int32_t offset) { return screen_page[offset]; }

inline const uint8_t (&text_font())[8][256] {
  return current_model().bf_port ? atm3_font_ram : atm_font;
}

// Palette index of a colour index (0..15) through the current ink table.
inline uint8_t colour(unsigned c) { return ink_index[c & 15]; }

// Two-pixel colour byte: left pixel bits 0-2 with bright bit 6, right pixel bits 3-5 with bit 7.
inline unsigned left_colour(uint8_t b) { return (b & 7) | ((b >> 3) & 8); }
inline unsigned right_colour(uint8_t b) { return ((b >> 3) & 7) | ((b >> 4) & 8); }
// Attribute of the hi-res and text modes: ink bits 0-2 (+ bit 6 bright), paper bits 3-5 (+ bit 7).
inline unsigned attr_ink(uint8_t a) { return (a & 7) | ((a >> 3) & 8); }
inline unsigned attr_paper(uint8_t a) { return ((a >> 3) & 7) | ((a >> 4) & 8); }

void mono_byte(uint8_t bits, unsigned ink, unsigned paper, uint8_t* out) {
  for (unsigned i = 0; i < 8; i++) out[i] = uint8_t((bits & (0x80 >> i)) ? colour(ink) : colour(paper));
}

unsigned picture_width(unsigned scale) { return video.width * scale; }

// Writes a line of `count` palette indices centred (or cropped) into picture row `row`,
// each index repeated `hscale` times.
void put_line(uint8_t* dst, unsigned pitch, unsigned row, unsigned scale, unsigned count, unsigned hscale,
              unsigned dimmed) {
  unsigned width = picture_width(scale);
  static uint8_t wide[MAX_LINE_PIXELS * 2];
  const uint8_t* src = indices;
  if (hscale > 1) {
    for (unsigned i = 0; i < count; i++) memset(wide + i * hscale, indices[i], hscale);
    count *= hscale;
    src = wide;
  }
  uint8_t* out = dst + size_t(row) * pitch;
  if (count >= width) {
    indices_to_pixels(src + (count - width) / 2, width, dimmed, out);
    return;
  }
  unsigned left = ((width - count) / 2) & ~1u;
  static uint8_t padded[MAX_LINE_PIXELS * 2];
  memset(padded, colour(machine.border), width);
  memcpy(padded + left, src, count);
  indices_to_pixels(padded, width, dimmed, out);
}

void fill_row(uint8_t* dst, unsigned pitch, unsigned row, unsigned scale) {
  unsigned width = picture_width(scale);
  static uint8_t plain[MAX_LINE_PIXELS * 2];
  memset(plain, colour(machine.border), width);
  indices_to_pixels(plain, width, 0, dst + size_t(row) * pitch);
}

// Draws `lines` source lines centred in the picture, each `vscale` rows high (second row dimmed).
template <typename LineFn>
void draw_centred(uint8_t* dst, unsigned pitch, unsigned scale, unsigned lines, unsigned vscale, LineFn line) {
  unsigned height = video.height * scale;
  int top = (int(height) - int(lines * vscale)) / 2;
  for (unsigned row = 0; row < height; row++) {
    int src = (int(row) - top) / int(vscale);
    if (int(row) < top || src >= int(lines)) {
      fill_row(dst, pitch, row, scale);
      continue;
    }
    unsigned count = 0, hscale = 1;
    if (!line(unsigned(src), count, hscale)) {
      fill_row(dst, pitch, row, scale);
      continue;
    }
    put_line(dst, pitch, row, scale, count, hscale, vscale > 1 && ((row - top) % vscale) != 0);
  }
}

// Pentagon 16 colours: 128 two-pixel bytes per line, drawn over the paper area of the frame.
void pentagon_16c_line(unsigned y, unsigned vofs, unsigned hofs) {
  static constexpr int32_t plane[4] = {-0x4000, 0, -0x2000, 0x2000};
  unsigned l = (y + vofs) & 0xFF;
  int32_t row = int32_t(((l & 0xC0) << 5) | ((l & 7) << 8) | ((l & 0x38) << 2));
  for (unsigned j = 0; j < 128; j++) {
    unsigned k = (j + hofs) & 127;
    uint8_t b = vmem(row + int32_t(k / 4) + plane[k % 4]);
    indices[2 * j] = colour(left_colour(b));
    indices[2 * j + 1] = colour(right_colour(b));
  }
}

void render_pentagon_16c(uint8_t* dst, unsigned pitch, unsigned scale) {
  for (unsigned i = 0; i < 2; i++) pentagon_scroll_used[i] = renderer_counters[i];
  reset_renderer_counters();
  // The border comes from the painted frame; the paper area is replaced.
  alignas(16) static uint8_t line[FB_MAX_WIDTH * 4];
  unsigned bpp = pixel_bytes(table_format);
  for (unsigned y = 0; y < video.height; y++) {
    render_display_line(y, 0, line);
    unsigned paper_y = y - video.top;
    bool paper = y >= video.top && paper_y < 192 && !video_no_paper;
    if (paper) {
      pentagon_16c_line(paper_y, pentagon_scroll_used[0], pentagon_scroll_used[1]);
      indices_to_pixels(indices, 256, 0, line + video.left * bpp);
    }
    for (unsigned r = 0; r < scale; r++) {
      uint8_t* out = dst + size_t(y * scale + r) * pitch;
      if (scale == 1) {
        memcpy(out, line, video.width * bpp);
      } else {
        if (r && paper) indices_to_pixels(indices, 256, 1, line + video.left * bpp);
        scale_line(line, video.width, scale, out, table_format);
      }
    }
  }
  keep_previous_frame();
}

// Pentagon 512 x 192: each byte column gives 8 pixels from the page and 8 from 0x2000 above.
void render_pentagon_512(uint8_t* dst, unsigned pitch) {
  const unsigned ink = 7, paper = 0;  // the mode's own two colours: white on black
  draw_centred(dst, pitch, 2, 192, 2, [&](unsigned y, unsigned& count, unsigned&) {
    int32_t row = screen_line_offset[y];
    for (unsigned c = 0; c < 32; c++) {
      mono_byte(vmem(row + int32_t(c)), ink, paper, indices + 16 * c);
      mono_byte(vmem(row + int32_t(c) + 0x2000), ink, paper, indices + 16 * c + 8);
    }
    count = 512;
    return true;
  });
}

// Profi 512 x 240: 64 pixel bytes per line, even columns from one page and odd ones from
// the next but one, 32 bytes per line; each pixel byte's colour byte sits 0x38 pages higher.
void render_profi(uint8_t* dst, unsigned pitch) {
  unsigned first_page = (machine.p7FFD & 8) ? 5 : 4;
  const uint8_t* ram = screen_page - ((machine.p7FFD & 8) ? 7 : 5) * 0x4000;
  draw_centred(dst, pitch, 2, 240, 2, [&](unsigned y, unsigned& count, unsigned&) {
    for (unsigned c = 0; c < 64; c++) {
      size_t at = size_t(first_page + (c & 1) * 2) * 0x4000 + y * 32 + c / 2;
      uint8_t bits = ram[at], attr = ram[at + 0x38 * 0x4000];
      unsigned ink = attr_ink(attr), paper = attr_paper(attr);
      if (conf.profi_monochrome) ink = machine.border & 15, paper = (machine.border ^ 7) & 15;
      mono_byte(bits, ink, paper, indices + 8 * c);
    }
    count = 512;
    return true;
  });
}

// One picture line (0..199) of the ATM modes; false when the filter does not draw its mode.
bool atm_line(unsigned y, unsigned scale, unsigned& count, unsigned& hscale) {
  const AtmLine& e = atm_lines[ATM_FIRST_LINE + y];
  uint32_t o = e.offset;
  switch (e.mode) {
    case 0:  // 320 x 200, 16 colours
      for (unsigned g = 0; g < 40; g++, o++) {
        int32_t a = int32_t(o & 0x1FFF);
        const uint8_t b[4] = {vmem(a - 0x10000), vmem(a), vmem(a - 0xE000), vmem(a + 0x2000)};
        for (unsigned k = 0; k < 4; k++) {
          indices[8 * g + 2 * k] = colour(left_colour(b[k]));
          indices[8 * g + 2 * k + 1] = colour(right_colour(b[k]));
        }
      }
      count = 320, hscale = scale;
      return true;
    case 1:
    case 2:  // 640 x 200, two colours per 8 pixels
      if (scale < 2) return false;
      for (unsigned g = 0; g < 40; g++, o++) {
        int32_t a = int32_t(o & 0x1FFF);
        uint8_t a0 = vmem(a - 0x10000), a1 = vmem(a - 0xE000);
        mono_byte(vmem(a), attr_ink(a0), attr_paper(a0), indices + 16 * g);
        mono_byte(vmem(a + 0x2000), attr_ink(a1), attr_paper(a1), indices + 16 * g + 8);
      }
      count = 640;
      return true;
    case 4:  // ATM-Turbo 3: 80-column text, codes then their attributes 0x2000 higher
    case 6: {  // 80 x 25 text
      if (scale < 2) return false;
      unsigned glyph_row = (ATM_FIRST_LINE + y) & 7;
      for (unsigned col = 0; col < 80; col++) {
        uint8_t code, attr;
        if (e.mode == 6) {
          int32_t a = int32_t((o + col / 2) & 0x1FFF);
          code = (col & 1) ? vmem(a + 0x2000) : vmem(a);
          attr = (col & 1) ? vmem(a - 0xFFFF) : vmem(a - 0xE000);
        } else {
          int32_t a = int32_t((o + col) & 0x1FFF);
          code = vmem(a), attr = vmem(a + 0x2000);
        }
        mono_byte(text_font()[glyph_row][code], attr_ink(attr), attr_paper(attr), indices + 8 * col);
      }
      count = 640;
      return true;
    }
    default:
      return false;
  }
}

// Mode 7 (Double size only): 24 rows of 64 characters from offset 0x1840, attributes 0x2000 higher.
bool atm_mode7_line(unsigned y, unsigned& count) {
  unsigned row = y / 8, glyph_row = y & 7;
  for (unsigned col = 0; col < 64; col++) {
    int32_t a = int32_t(0x1840 + row * 64 + col);
    uint8_t attr = vmem(a + 0x2000);
    mono_byte(text_font()[glyph_row][vmem(a)], attr_ink(attr), attr_paper(attr), indices + 8 * col);
  }
  count = 512;
  return true;
}

void render_atm(uint8_t* dst, unsigned pitch, unsigned scale) {
  if (atm_mode() == 7) {
    if (scale < 2) return;
    draw_centred(dst, pitch, 2, 192, 2, [](unsigned y, unsigned& count, unsigned&) {
      return atm_mode7_line(y, count);
    });
    return;
  }
  draw_centred(dst, pitch, scale, 200, scale, [scale](unsigned y, unsigned& count, unsigned& hscale) {
    return atm_line(y, scale, count, hscale);
  });
}

}  // namespace

bool render_machine_mode(uint8_t* dst, unsigned pitch, unsigned scale) {
  if (palette_changed) {
    palette_changed = 0;
    build_palette(video_flags, table_format);
  }
  switch (current_model().video_modes) {
    case MODES_PENTAGON:
      if ((machine.pEFF7 & 2) && scale == 2) {
        render_pentagon_512(dst, pitch);
        return true;
      }
      if (machine.pEFF7 & 1) {
        render_pentagon_16c(dst, pitch, scale);
        return true;
      }
      return false;
    case MODES_PROFI:
      if ((machine.pDFFD & 0x80) && scale == 2) {
        render_profi(dst, pitch);
        return true;
      }
      return false;
    case MODES_ATM450:
    case MODES_ATM2:
      if (atm_shows_zx_screen()) return false;
      render_atm(dst, pitch, scale);
      return true;
    default:
      return false;
  }
}

void profi_palette_set(unsigned entry, uint8_t value) {
  hw_palette[entry & 15] = value;
  palette_changed = 1;
}

void atm_palette_write(uint32_t, uint8_t value) {
  hw_palette[machine.border & 15] = value;
  palette_changed = 1;
}

uint8_t atm_palette_read() { return hw_palette[machine.border & 15]; }

void plug_video_devices() {
  devices.palette_set = profi_palette_set;
  devices.atm_palette_write = atm_palette_write;
  devices.atm_palette_read = atm_palette_read;
  devices.video_mode_changed = atm_video_mode_changed;
  devices.paint_to_ray = paint_to_now;
  devices.read_floating_bus = floating_bus_byte;
}
