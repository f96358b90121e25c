#include "video/painter.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/state.h"
#include "core/z80.h"
#include "video/atm_lines.h"
#include "video/output.h"
#include "video/palette.h"

uint16_t screen_line_offset[192];
uint8_t video_no_paper;
void (*frame_finished_hook)();

namespace {

enum SegmentKind : uint8_t { SEG_BLANK = 0, SEG_BORDER = 1, SEG_PAPER = 2 };

// One stretch of the raster: it runs from the previous segment's end up to `end`.
struct Segment {
  uint32_t end;       // t-state where the segment ends
  uint32_t fb_pos;    // byte offset in frame_buffer of its first cell
  uint16_t attr;      // paper: attribute offset of its line in the screen page
  uint16_t pixels;    // paper: pixel-row offset of its line
  uint8_t kind;
};

// 1 + 2 x (top border lines) + 4 x 192 + 2 x (bottom border lines) is below this for every geometry.
constexpr unsigned MAX_SEGMENTS = 1100;
Segment segments[MAX_SEGMENTS];
unsigned segment_count;

uint16_t attr_offset_std[192];
uint16_t attr_offset_mc[192];
const uint16_t* attr_offset = attr_offset_std;  // the layout chosen at the last timing set-up

uint32_t painted_to = ~0u;  // t-state painted up to; all ones: inactive
bool picture_dropped;       // this frame's picture is not wanted: the ray moves, nothing is drawn
unsigned current;           // index of the segment under the ray
uint32_t target_add, target_mask, target_phase;

constexpr unsigned BORDER_GEOMETRY[3][4] = {
    // width, height, top lines, left pixels
    {256, 192, 0, 0},
    {320, 240, 24, 32},
    {384, 300, 64, 64},
};

inline uint32_t segment_start(unsigned i) { return i ? segments[i - 1].end : 0; }

inline uint32_t clamp_t(int64_t t) { return t < 0 ? 0 : uint32_t(t); }

void add_segment(uint8_t kind, int64_t end, uint32_t fb_pos, uint16_t attr = 0, uint16_t pixels = 0) {
  segments[segment_count++] = {clamp_t(end), fb_pos, attr, pixels, kind};
}

inline void fill_border(uint8_t* p, unsigned cells) {
  const uint64_t four = uint64_t(machine.border * 0x11) * 0x0100010001000100ull;  // 4 cells
  unsigned i = 0;
  for (; i + 4 <= cells; i += 4) memcpy(p + 2 * i, &four, 8);
  for (; i < cells; i++) memcpy(p + 2 * i, &four, 2);
}

// Paper cells: pixel bytes and their attributes through the attribute table.
inline void paint_paper(uint8_t* __restrict p, const uint8_t* __restrict pix, const uint8_t* __restrict att,
                        unsigned cells) {
  const uint8_t* __restrict table = attr_table;
  for (unsigned i = 0; i < cells; i++) {
    uint16_t cell = uint16_t(pix[i] | table[att[i]] << 8);
    memcpy(p + 2 * i, &cell, 2);
  }
}

void paint_until(uint32_t target) {
  // A screen switch since the last call has remapped screen_page; writes follow it.
  const uint8_t* screen = screen_page;
  if (!picture_dropped) screen_watch_base = screen_page;
  for (;;) {
    const Segment& s = segments[current];
    switch (s.kind) {
      case SEG_BLANK:
        painted_to = std::max(painted_to, s.end);
        current++;
        if (painted_to >= target) return;
        continue;
      case SEG_BORDER: {
        uint32_t end = std::min(s.end, target);
        if (painted_to < end) {
          uint32_t off = painted_to - segment_start(current);
          uint8_t* p = frame_buffer + s.fb_pos + ((off >> 1) & ~1u);
          if (unsigned k = off & 3) {
            // The ray is inside a cell: its first 2k pixels keep the colour painted before.
            if (!picture_dropped) {
              p[0] = uint8_t(0xFF00 >> (2 * k));
              p[1] = uint8_t((p[1] & 0x0F) | machine.border << 4);
            }
            p += 2;
            painted_to += 4 - k;
          }
          if (painted_to < end) {
            if (!picture_dropped) fill_border(p, ((end - painted_to - 1) >> 2) + 1);
            painted_to = end;
          }
        }
        break;
      }
      case SEG_PAPER: {
        uint32_t end = std::min(s.end, target);
        if (painted_to < end) {
          unsigned first = (painted_to - segment_start(current)) >> 2;
          unsigned cells = ((end - painted_to - 1) >> 2) + 1;
          uint8_t* p = frame_buffer + s.fb_pos + first * 2;
          if (!picture_dropped) paint_paper(p, screen + s.pixels + first, screen + s.attr + first, cells);
          painted_to = end;
        }
        break;
      }
    }
    if (painted_to >= s.end) current++;
    if (painted_to >= target) return;
  }
}

// The machine shows a picture of its own that the filters read from video memory.
bool other_picture_shown() {
  switch (current_model().video_modes) {
    case MODES_PROFI: return (machine.pDFFD & 0x80) != 0;
    case MODES_ATM450: return (machine.atm450_fe & 0x60) != 0x60;
    case MODES_ATM2: return (machine.pFF77 & 7) != 3;
    default: return false;
  }
}

// 32 cells of a paper line from its pixel bytes and translated colour bytes.
inline void interleave_line(uint8_t* p, const uint8_t* pix, const uint8_t* colours) {
#ifdef __SSE2__
  for (unsigned half = 0; half < 2; half++) {
    __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pix + 16 * half));
    __m128i co = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + 16 * half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32 * half), _mm_unpacklo_epi8(px, co));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32 * half + 16), _mm_unpackhi_epi8(px, co));
  }
#else
  for (unsigned i = 0; i < 32; i++) p[2 * i] = pix[i], p[2 * i + 1] = colours[i];
#endif
}

bool ray_painter_needed() {
  return conf.update || !((video_flags & FILTER_FROM_MEMORY) || other_picture_shown());
}

// The painter's target for a processor t-state. With "4TBorder" changes land on the
// 4-t-state grid of the cells, which is phased like the paper start.
inline uint32_t painter_target(uint32_t t) { return ((t + target_add - target_phase) & target_mask) + target_phase; }

// Pentagon 384 x 304: six 64-pixel column groups per line straight from RAM, cropped to the buffer.
void paint_pentagon_384() {
  static constexpr uint32_t column[6] = {0x0018, 0x2000, 0x2008, 0x2010, 0x2018, 0x0008};
  static constexpr uint32_t pixel_band[5] = {0x10000, 0x14000, 0x14800, 0x15000, 0x11800};
  static constexpr uint32_t attr_band[5] = {0x11000, 0x15800, 0x15900, 0x15A00, 0x11300};
  // Offsets count from RAM page 0 when the normal screen shows; the shadow screen
  // adds 0x8000, which is where screen_page points anyway.
  const uint8_t* base = screen_page - 0x14000;
  unsigned first_line = (304 - video.height) / 2;
  unsigned skip_cells = (384 - video.width) / 16;  // cells cut off at each side
  for (unsigned y = 0; y < video.height; y++) {
    unsigned l = first_line + y;
    unsigned band = l >> 6;
    uint8_t* out = frame_buffer + y * video.stride;
    unsigned cell = 0;
    for (unsigned g = 0; g < 6; g++) {
      uint32_t pix = column[g] + pixel_band[band] + ((l & 7) << 8) + ((l & 0x38) << 2);
      uint32_t att = column[g] + attr_band[band] + ((l & 0x38) << 2);
      for (unsigned i = 0; i < 8; i++, cell++) {
        if (cell < skip_cells || cell >= 48 - skip_cells) continue;
        *out++ = base[pix + i];
        *out++ = attr_table[base[att + i]];
      }
    }
  }
}

}  // namespace

void init_video_tables() {
  for (unsigned y = 0; y < 192; y++) {
    screen_line_offset[y] = uint16_t(((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2));
    attr_offset_std[y] = uint16_t(0x1800 + (y >> 3) * 32);
    attr_offset_mc[y] = uint16_t(0x2000 + screen_line_offset[y]);
  }
  build_attr_table(0);
}

void setup_video_timing() {
  if (conf.frame_tstates < 2000) conf.frame_tstates = 2000;
  if (conf.line < 128) conf.line = 128;
  const unsigned* g = BORDER_GEOMETRY[conf.border <= BORDER_WIDE ? conf.border : unsigned(BORDER_SMALL)];
  unsigned paper_lines = video_no_paper ? 0 : 192;
  video.width = g[0];
  video.height = g[1];
  video.stride = g[0] / 4;
  video.top = g[2];
  video.left = g[3];
  video.right = video.width - video.left - 256;
  video.bottom = video.height - video.top - paper_lines;

  const int64_t P = conf.paper, L = conf.line;
  const unsigned W = video.width, T = video.top, Bl = video.left, stride = video.stride;
  attr_offset = (machine.pEFF7 & 0x20) ? attr_offset_mc : attr_offset_std;
  segment_count = 0;
  add_segment(SEG_BLANK, P - T * L - Bl / 2, 0);
  for (unsigned k = 0; k < T; k++) {
    int64_t s = P - (T - k) * L - Bl / 2;
    add_segment(SEG_BORDER, s + W / 2, k * stride);
    add_segment(SEG_BLANK, s + L, 0);
  }
  for (unsigned y = 0; y < paper_lines; y++) {
    int64_t s = P + y * L;
    uint32_t line = (T + y) * stride;
    add_segment(SEG_BORDER, s, line);
    add_segment(SEG_PAPER, s + 128, line + Bl / 4, attr_offset[y], screen_line_offset[y]);
    add_segment(SEG_BORDER, s + (W - Bl) / 2, line + (Bl + 256) / 4);
    add_segment(SEG_BLANK, s + L - Bl / 2, 0);
  }
  for (unsigned j = 0; j < video.bottom; j++) {
    unsigned line = T + paper_lines + j;
    int64_t s = P + (int64_t(line) - T) * L - Bl / 2;
    add_segment(SEG_BORDER, s + W / 2, line * stride);
    add_segment(SEG_BLANK, s + L, 0);
  }
  segments[segment_count - 1].end = 0x7FFFFFFF;
  target_add = conf.border_4t ? 6 : 0;
  target_mask = conf.border_4t ? ~3u : ~0u;
  target_phase = conf.border_4t ? conf.paper & 3 : 0;
  painted_to = ~0u;
  screen_watch_base = nullptr;
}

// The painter keeps nothing between frames but the flash phase of its attribute table.
static StateRegistration painter_state(
    {.name = "painter", .restored = [] { build_attr_table((machine.frame_counter >> 4) & 1); }});

void video_frame_start(bool picture_wanted) {
  if (!(machine.frame_counter & 15)) build_attr_table((machine.frame_counter >> 4) & 1);
  picture_dropped = !picture_wanted;
  painted_to = ~0u;
  screen_watch_base = nullptr;
  if (atm_modes() && !atm_shows_zx_screen()) atm_prepare_lines();
  if (!ray_painter_needed()) return;
  if (!picture_dropped) screen_watch_base = screen_page;
  current = 0;
  painted_to = 0;
}

// The ray up to cpu.t, drawing unless the picture is dropped.
static void ray_to_now() {
  uint32_t target = painter_target(cpu.t);
  if (painted_to >= target) return;
  paint_until(target);
}

void paint_to_now() {
  if (!picture_dropped) ray_to_now();
}

void video_frame_end() {
  if (picture_dropped) {
    // The frame buffer keeps the last picture drawn; the ray ends where a drawn frame's does.
    if (painted_to != ~0u) painted_to = 0x7FFFFFFF, current = segment_count;
    picture_dropped = false;  // the monitor and the next frame draw again
    return;
  }
  if (current_model().video_modes == MODES_PENTAGON && (machine.pEFF7 & 0x40)) {
    // The 384 x 304 picture replaces whatever the ray painted.
    paint_pentagon_384();
    painted_to = 0x7FFFFFFF;
  } else if (painted_to == 0) {
    // Nothing visible changed while the frame ran: one pass paints it all.
    paint_whole_frame();
    painted_to = 0x7FFFFFFF;
  } else if (painted_to != ~0u) {
    paint_until(0x7FFF0000);
  }
  if (frame_finished_hook) frame_finished_hook();
  frame_buffer_changed();
}

void paint_whole_frame() {
  unsigned cells_per_line = video.width / 8;
  if (video_no_paper || !screen_watch_base) {
    for (unsigned y = 0; y < video.height; y++) fill_border(frame_buffer + y * video.stride, cells_per_line);
    return;
  }
  const uint8_t* screen = screen_watch_base;
  for (unsigned y = 0; y < video.top; y++) fill_border(frame_buffer + y * video.stride, cells_per_line);
  uint8_t colours[32];
  const uint8_t* colours_of = nullptr;  // attribute row the colours were translated from
  for (unsigned y = 0; y < 192; y++) {
    uint8_t* p = frame_buffer + (video.top + y) * video.stride;
    fill_border(p, video.left / 8);
    p += video.left / 4;
    const uint8_t* att = screen + attr_offset[y];
    if (att != colours_of) {
      for (unsigned i = 0; i < 32; i++) colours[i] = attr_table[att[i]];
      colours_of = att;
    }
    interleave_line(p, screen + screen_line_offset[y], colours);
    fill_border(p + 64, video.right / 8);
  }
  for (unsigned y = video.top + 192; y < video.height; y++)
    fill_border(frame_buffer + y * video.stride, cells_per_line);
}

uint8_t floating_bus_byte() {
  ray_to_now();
  if (painted_to == ~0u || current >= segment_count) return 0xFF;
  const Segment& s = segments[current];
  if (s.kind != SEG_PAPER) return 0xFF;
  uint32_t t = painter_target(cpu.t);
  uint32_t start = segment_start(current);
  if (t < start || t >= s.end) return 0xFF;
  return screen_page[s.attr + ((t - start) >> 2)];
}

void paint_for_monitor(unsigned kind) {
  uint8_t* saved_watch = screen_watch_base;
  if (kind == 1) {
    machine.p7FFD ^= 8;
    set_banks();
  }
  if (kind <= 1) {
    screen_watch_base = screen_page;
    paint_whole_frame();
    screen_watch_base = saved_watch;
    if (kind == 1) {
      machine.p7FFD ^= 8;
      set_banks();
    }
    return;
  }
  paint_to_now();
  if (painted_to == ~0u) return;
  // Cells after the ray show as a solid block.
  size_t from = video.height * video.stride;
  if (current < segment_count) {
    const Segment& s = segments[current];
    uint32_t off = painted_to - segment_start(current);
    if (s.kind == SEG_BLANK) {
      for (unsigned i = current + 1; i < segment_count; i++)
        if (segments[i].kind != SEG_BLANK) {
          from = segments[i].fb_pos;
          break;
        }
    } else {
      from = s.fb_pos + ((off >> 1) & ~1u) + ((off & 3) ? 2 : 0);
    }
  }
  for (size_t i = from; i + 1 < size_t(video.height) * video.stride; i += 2) {
    frame_buffer[i] = 0;
    frame_buffer[i + 1] = 0x55;
  }
}
