// The status line and the indicators drawn into the frame buffer after the frame has
// been painted.
#include "app/overlay.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/input.h"
#include "config/config.h"
#include "config/status.h"
#include "core/keyboard.h"
#include "core/memory.h"
#include "core/z80.h"
#include "debugger/breakpoints.h"
#include "debugger/monitor.h"
#include "debugger/ripper.h"
#include "debugger/watches.h"
#include "host/host.h"
#include "media/tape.h"
#include "sound/ay.h"
#include "video/filters.h"
#include "video/fonts.h"
#include "video/painter.h"

// Filled again from the settings by compute_led_places() on every draw that shows indicators, so a
// value written here by hand does not last.
LedPlace led_place[LED_COUNT];
double fps_value;
uint32_t fps_frames = 1;
uint64_t fps_tsc;
// The machine time at which the current tape block would have begun, or the unknown marker until
// draw_cassette() has located it.
int64_t tape_time_base = TAPE_TIME_UNKNOWN;

namespace {

constexpr uint64_t SECOND_NS = 1000000000;  // host_time_ns() ticks in a second

char clock_text[9];
uint64_t clock_tsc;
bool clock_valid;
// Starts at a number meant to match no block, so the first cassette drawn goes through the block
// change.
unsigned tape_block_seen = ~0u;

// The status line: bright white ink on black paper.
constexpr uint8_t STATUS_COLOUR = 0x0F;

// ---- frame-buffer access, clipped to the picture ---------------------------------------

bool inside(int x, int y) {
  return x >= 0 && y >= 0 && unsigned(x) < video.width && unsigned(y) < video.height;
}

// Each cell of eight pixels is two bytes, the pixel bits and then a colour byte with paper in the
// high nibble and ink in the low. Nothing is checked here, and a negative argument would wrap to a
// huge offset, so callers test inside() or cell_inside() first.
uint8_t* cell_at(int cell, int y) {
  return frame_buffer + size_t(y) * video.stride + size_t(cell) * 2;
}

bool cell_inside(int cell, int y) { return inside(cell * 8, y); }

void set_pixel(int x, int y, bool on) {
  if (!inside(x, y)) return;
  uint8_t* c = cell_at(x >> 3, y);
  // The leftmost pixel is the top bit: x = 10 falls in the second cell with mask 0x20.
  uint8_t bit = uint8_t(0x80 >> (x & 7));
  c[0] = on ? c[0] | bit : c[0] & ~bit;
}

// Keeps the paper nibble, so text and bars stand on whatever paper the picture already has there.
void set_ink(int cell, int y, uint8_t colour) {
  if (!cell_inside(cell, y)) return;
  uint8_t* c = cell_at(cell, y);
  c[1] = uint8_t((c[1] & 0xF0) | (colour & 0x0F));
}

void set_cell(int cell, int y, uint8_t pixels, uint8_t colour_byte) {
  if (!cell_inside(cell, y)) return;
  uint8_t* c = cell_at(cell, y);
  c[0] = pixels;
  c[1] = colour_byte;
}

void set_cell_pixels_ink(int cell, int y, uint8_t pixels, uint8_t ink) {
  if (!cell_inside(cell, y)) return;
  cell_at(cell, y)[0] = pixels;
  set_ink(cell, y, ink);
}

void set_cell_colour(int cell, int y, uint8_t colour_byte) {
  if (cell_inside(cell, y)) cell_at(cell, y)[1] = colour_byte;
}

// ---- indicators --------------------------------------------------------------------------

// Two bar lines and one untouched line per channel.
bool draw_ay_chip(const AyChip& chip, int x, int y) {
  bool drew = false;
  for (unsigned ch = 0; ch < 3; ch++, y += 3) {
    const uint8_t* r = chip.regs;
    // The mixer switches in register 7 are active low: bits 0-2 enable tone and bits 3-5 noise.
    bool tone = !(r[7] >> ch & 1), noise = !(r[7] >> (ch + 3) & 1);
    unsigned n = noise ? 14 : tone ? 15 : 0;
    unsigned v, length;
    uint8_t volume = r[8 + ch];
    if (volume & 0x10) {
      v = 12;
      unsigned period = unsigned(r[12]) << 8 | r[11];
      // A slow envelope shows its current level, halved from 0-31 to 0-15. A faster one takes its
      // length from the period instead: 80 gives (3 - 10) mod 16 = 9, while 24 gives 0, which is
      // replaced by 6 so that the bar stays visible. The added 16 is needed because % keeps the
      // sign of a negative number.
      if (period >= 1024) {
        length = (chip.env_level & 31) / 2;
      } else {
        length = unsigned((3 - int(period / 8)) % 16 + 16) % 16;
        if (!length) length = 6;
      }
    } else {
      v = tone ? 15 : 0;
      length = volume & 15;
    }
    // The upper line prefers the tone or envelope colour and the lower one the noise colour, and a
    // missing one borrows from the other. At fixed volume, tone with noise gives 15 over 14 and
    // noise alone 14 on both; tone under the envelope gives 12 over 15. With fixed volume and both
    // switches off there is no bar.
    unsigned upper = v ? v : n;
    unsigned lower = n ? n : upper;
    if (!upper) length = 0;
    draw_bar(x, y, length, uint8_t(upper));
    draw_bar(x, y + 1, length, uint8_t(lower));
    drew |= length != 0;
  }
  return drew;
}

// Four operator bars (operators 1, 3, 2, 4) and one untouched line per FM channel.
void draw_fm_chip(const FmCore& fm, int x, int y) {
  // The bar is 15 less the number of these limits that lie below the attenuation: 0 gives 15, 50
  // passes six limits and gives 9, and anything above 761 gives no bar.
  static const uint16_t thresholds[16] = {4, 9, 15, 23, 35, 48, 70, 105, 140, 195, 243, 335,
                                          452, 608, 761, 1023};
  // By algorithm: the colours of operators 1, 2, 3, 4.
  static const uint8_t colours[8][4] = {{9, 11, 12, 15},  {11, 11, 12, 15}, {12, 11, 12, 15},
                                        {11, 12, 12, 15}, {12, 15, 12, 15}, {11, 15, 15, 15},
                                        {12, 15, 15, 15}, {15, 15, 15, 15}};
  static const unsigned op_number[4] = {0, 2, 1, 3};  // slot order 1, 3, 2, 4
  bool three_freq = (fm.regs[0x27] & 0xC0) == 0x40;
  for (unsigned ch = 0; ch < 3; ch++, y += 5) {
    const FmChannel& channel = fm.channels[ch];
    for (unsigned slot = 0; slot < 4; slot++) {
      int32_t att = channel.op[slot].attenuation;
      if (att > 1023) att = 1023;
      unsigned k = 0;
      while (k < 15 && thresholds[k] < att) k++;
      // The operators are stored in slot order but the colours are listed by operator number,
      // hence the lookup. Colour 15 falls on the operators that feed the output, such as 2 and 4
      // in algorithm 4.
      uint8_t colour = colours[channel.algorithm & 7][op_number[slot]];
      // Bits 7-6 of register 27h at 01 give the third channel's operators separate frequencies;
      // colour 14 in place of 15 shows that mode.
      if (ch == 2 && three_freq && colour == 15) colour = 14;
      draw_bar(x, y + int(slot), 15 - k, colour);
    }
  }
}

void draw_ay(const LedPlace& p) {
  draw_ay_chip(ay_chips[0], p.x, p.y);
  bool two = conf.ay_scheme == AY_SCHEME_QUADRO || conf.ay_scheme == AY_SCHEME_RUV ||
             conf.ay_scheme == AY_SCHEME_NOLK;
  if (two) draw_ay_chip(ay_chips[1], p.x, p.y + 9);
  if (conf.ay_chip != CHIP_YM2203) return;
  // An AY block takes 9 lines (three channels of three) and an FM block 15 (three of five), so the
  // FM bars start below however many AY blocks were drawn.
  int y = p.y + (two ? 18 : 9);
  draw_fm_chip(ay_chips[0].fm, p.x, y);
  if (two) draw_fm_chip(ay_chips[1].fm, p.x, y + 15);
}

void draw_perf(const LedPlace& p) {
  char text[32];
  unsigned w;
  if (conf.perf_show_t) {
    snprintf(text, sizeof text, "%6d*%2.2f", int(cpu.haltpos ? cpu.haltpos : cpu.t), fps_value);
    w = 7;
  } else {
    snprintf(text, sizeof text, "%2.2f fps", fps_value);
    w = 5;
  }
  draw_text(p.x, p.y, text, 14);
  if (!cpu.haltpos) return;
  int y = p.y + 8, cell = p.x / 8;
  for (unsigned c = 0; c < w; c++) set_cell(cell + int(c), y, 0, 0x9A);
  // The fill is haltpos as a share of the frame: 35000 of 70000 T-states over five cells gives m =
  // 20, so pixels 1 to 19 are set. The product is taken in 64 bits to keep it from overflowing,
  // and a zero frame length is replaced by 1.
  unsigned m = unsigned(uint64_t(cpu.haltpos) * w * 8 / (frame_tstates ? frame_tstates : 1));
  for (unsigned x = 1; x < m && x < w * 8; x++) set_pixel(p.x + int(x), y, true);
}

void draw_cassette(const LedPlace& p) {
  static const uint8_t shape[11][2] = {
    {0x7F, 0xFE}, {0x80, 0x01}, {0x80, 0x01}, {0x93, 0xC9}, {0xAA, 0x55}, {0x93, 0xC9},
    {0x80, 0x01}, {0x8F, 0xF1}, {0x80, 0x01}, {0xB5, 0xA9}, {0xFF, 0xFF}};
  int cell = p.x / 8;
  for (int line = 0; line < 11; line++) {
    set_cell(cell, p.y + line, shape[line][0], 0x51);
    set_cell(cell + 1, p.y + line, shape[line][1], 0x51);
  }
  TapeProgress progress = tape_progress();
  // The old base means nothing in a new block. The unknown marker is so far below zero that r
  // comes out negative and the block is located again.
  if (progress.block != tape_block_seen) {
    tape_block_seen = progress.block;
    tape_time_base = TAPE_TIME_UNKNOWN;
  }
  int64_t r = int64_t(progress.duration) + tape_time_base - int64_t(machine.t_total);
  if (r < 0) {
    // Re-locate: the block's time so far is counted from its start.
    uint32_t start = progress.block < tape.blocks.size() ? tape.blocks[progress.block].start : 0;
    uint32_t position = progress.position > start ? progress.position : start;
    // The base is the current time less what has already played of the block. With 1000 played at
    // t_total 5000 it is 4000, so at t_total 6000 r is the duration less 2000. The draw that
    // locates the block shows 0:00, and the countdown starts with the next one.
    tape_time_base = int64_t(machine.t_total) - int64_t(tape_pulse_time(start, position));
    r = 0;
  }
  uint64_t per_second = uint64_t(conf.int_rate ? conf.int_rate : 50) * (frame_tstates ? frame_tstates : 1);
  unsigned seconds = unsigned(uint64_t(r) / per_second);
  char text[16];
  // Minutes are printed in hex, which keeps them to one digit up to 15.
  snprintf(text, sizeof text, "%X:%02u", seconds / 60, seconds % 60);
  draw_text(p.x - 8, p.y + 12, text, 13);
}

void draw_load(const LedPlace& p) {
  int colour = -1;
  uint8_t* counters[3] = {&disk_format_count, &disk_write_count, &disk_read_count};
  static const uint8_t bright[3] = {14, 10, 9}, dim[3] = {6, 2, 1};
  // Formatting outranks writing and writing outranks reading: only the first counter above zero is
  // shown and counted down, while the others wait their turn. It is bright from 12 upwards and dim
  // for its last 11 draws.
  for (unsigned k = 0; k < 3; k++) {
    if (!*counters[k]) continue;
    colour = *counters[k] >= 12 ? bright[k] : dim[k];
    (*counters[k])--;
    break;
  }
  if (colour < 0) {
    // A pending step count uses up draws without showing an icon, and holds back the cassette
    // until it reaches zero.
    if (disk_step_count) disk_step_count--;
    else if (tape.playing) draw_cassette(p);
  }
  if (colour < 0) return;
  static const uint8_t disk[12][2] = {
    {0x3F, 0xFC}, {0x3F, 0xFC}, {0x3F, 0xFC}, {0x3F, 0xFC}, {0x3F, 0xFC}, {0x3F, 0xFC},
    {0x3F, 0xFC}, {0x38, 0x1C}, {0x3B, 0x9C}, {0x3B, 0x9C}, {0x3B, 0x9C}, {0x38, 0x1C}};
  int cell = p.x / 8;
  for (int line = 0; line < 12; line++) {
    set_cell_pixels_ink(cell, p.y + line, disk[line][0], uint8_t(colour));
    set_cell_pixels_ink(cell + 1, p.y + line, disk[line][1], uint8_t(colour));
  }
}

void draw_input(const LedPlace& p) {
  // The frame bytes have equal paper and ink, so those lines look solid whatever pixels lie under
  // them.
  uint8_t frame = 0x99, read = 0x9F, unread = 0x90;
  if (input.mode == INPUT_PASTE_HOLD) frame = 0xAA, read = 0xAF, unread = 0xA0;
  else if (input.mode == INPUT_PASTE_GAP) frame = 0x22, read = 0x2F, unread = 0x20;
  int cell = p.x / 8;
  if (half_rows_read != 0xFF) {
    for (int line = 0; line <= 8; line += 2) {
      set_cell_colour(cell, p.y + line, frame);
      set_cell_colour(cell + 1, p.y + line, frame);
    }
    // A clear bit means that the half-row was read. Bits 3 to 0 run down the left cell and bits 4
    // to 7 down the right, the same arrangement as the rows of the sticky-key panel.
    for (int k = 0; k < 4; k++) {
      int y = p.y + 1 + 2 * k;
      set_cell(cell, y, 0x7F, half_rows_read >> (3 - k) & 1 ? unread : read);
      set_cell(cell + 1, y, 0xFE, half_rows_read >> (4 + k) & 1 ? unread : read);
    }
  }
  static const uint8_t joystick[12] = {0x10, 0x38, 0x1C, 0x1C, 0x1C, 0x1C,
                                       0x08, 0x00, 0x7E, 0xFF, 0x00, 0xE7};
  static const uint8_t mouse[12] = {0x0C, 0x12, 0x01, 0x79, 0xB5, 0xB5,
                                    0xB5, 0xFC, 0xFC, 0xFC, 0xFC, 0x78};
  for (int line = 0; line < 12; line++) {
    if (input_use & INPUT_USED_JOYSTICK) set_cell_pixels_ink(cell + 2, p.y + line, joystick[line], 15);
    if (input_use & INPUT_USED_MOUSE) set_cell_pixels_ink(cell + 3, p.y + line, mouse[line], 15);
  }
  // Both records start afresh, so each draw shows the input used since the one before; 0xFF stands
  // for no half-row read.
  half_rows_read = 0xFF;
  input_use = 0;
}

void draw_time(const LedPlace& p) {
  uint64_t now = host_time_ns();
  // The flag forces the first reading, and after that the local time is looked up at most once a
  // second, however often this draws.
  if (!clock_valid || now - clock_tsc >= SECOND_NS) {  // once a second
    time_t t = time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    snprintf(clock_text, sizeof clock_text, "%2d:%02d", local.tm_hour, local.tm_min);
    clock_tsc = now;
    clock_valid = true;
  }
  draw_text(p.x, p.y, clock_text, 13);
}

// The debugger's watches, one "%8X" line each, then the bank traces.
void draw_osw(const LedPlace& p) {
  int y = p.y;
  for (const std::string& line : watch_lines()) {
    draw_text(p.x, y, line.c_str(), 15);
    y += 8;
  }
  if (!trace_banks) return;
  set_banks();
  auto used = [](const uint8_t* rom) { return page_used[page_index(rom)] ? uint8_t(12) : uint8_t(1); };
  if (watches.trace_rom) {
    draw_text(p.x + 8, y, "B48", used(rom_basic48));
    draw_text(p.x + 32, y, "DOS", used(rom_trdos));
    draw_text(p.x + 8, y + 8, "128", used(rom_basic128));
    draw_text(p.x + 32, y + 8, "SYS", used(rom_service));
    y += 16;
  }
  if (watches.trace_ram) {
    // Each row covers eight pages, 128 units of ram_size: 512 gives four rows, and a size below
    // 128 gives none.
    for (unsigned row = 0; row < conf.ram_size / 128; row++, y += 8) {
      char text[9];
      for (unsigned k = 0; k < 8; k++) text[k] = page_used[row * 8 + k] ? '*' : '-';
      text[8] = 0;
      draw_text(p.x, y, text, 13);
    }
  }
  // Cleared only after both tables are drawn, so that the next draw shows the pages used in
  // between.
  memset(page_used, 0, sizeof page_used);
}

// The access marks of the processor the monitor shows.
void draw_memband(const LedPlace& p) {
  Z80* shown = debug_processor(monitor.processor);
  uint8_t* marks = (shown ? shown : &cpu)->access_marks;
  if (!marks) return;
  unsigned s = conf.band_bpp;
  // Other values fall back to 512 bytes per pixel, where one row of 128 pixels covers the whole
  // 64K; 64 bytes per pixel need eight rows. This also keeps a zero setting out of the division
  // below.
  if (s != 64 && s != 128 && s != 256 && s != 512) s = 512;
  unsigned rows = 65536 / (128 * s);
  for (unsigned r = 0; r < rows; r++) {
    unsigned a = r * 128 * s;
    int y = p.y + int(r) * 10, x0 = p.x + 16;
    char text[8];
    snprintf(text, sizeof text, "%02X", a / 256);
    draw_text(p.x, y, text, 11);
    for (int line = 0; line < 8; line++) {
      static const uint8_t colour[8] = {0x9B, 0x1C, 0x1C, 0x1A, 0x1A, 0x1F, 0x1F, 0x9B};
      for (int c = 0; c < 16; c++) set_cell(x0 / 8 + c, y + line, 0, colour[line]);
    }
    for (unsigned c = 0; c < 128; c++) {
      uint8_t any = 0;
      // One pixel stands for s bytes with their marks merged, so a single access anywhere in the
      // span lights it.
      for (unsigned k = 0; k < s; k++) any |= marks[a + c * s + k];
      int x = x0 + int(c);
      // Gaps in the top and bottom edges mark the quarters of the row; at 512 bytes per pixel they
      // fall on 4000h, 8000h and C000h.
      bool edge = !(c == 32 || c == 64 || c == 96);
      set_pixel(x, y, edge);
      set_pixel(x, y + 7, edge);
      set_pixel(x, y + 1, any & MARK_READ);
      set_pixel(x, y + 2, any & MARK_READ);
      set_pixel(x, y + 3, any & MARK_WRITE);
      set_pixel(x, y + 4, any & MARK_WRITE);
      set_pixel(x, y + 5, any & MARK_EXEC);
      set_pixel(x, y + 6, any & MARK_EXEC);
    }
    snprintf(text, sizeof text, "%02X", (a + 128 * s - 1) / 256);
    // The shift of two pixels leaves room for the right border at x0 + 128, which lies in the
    // label's first cell.
    draw_text(x0 + 128, y, text, 11, 2);
    for (int line = 0; line < 8; line++) {
      set_pixel(x0 - 1, y + line, true);
      set_pixel(x0 + 128, y + line, true);
    }
  }
  // The history starts again, but for what the ripper records.
  uint8_t cleared = uint8_t((MARK_READ | MARK_WRITE | MARK_EXEC) & ~ripper.flags);
  for (unsigned a = 0; a < 65536; a++) marks[a] &= uint8_t(~cleared);
}

void draw_sticky_panel() {
  static const char blanks[] = "                                 ";  // 33
  for (int row = 1; row <= 9; row++) draw_text16(8, row * 16, blanks, 0x40);
  static const char letters[] = "cZXCVASDFGQWERT1234509876POIUYeLKJHssMNB";
  for (unsigned h = 0; h < 8; h++)
    for (unsigned k = 0; k < 5; k++) {
      // Half-rows 0-3 climb the left side and 4-7 descend the right, with k = 0 at the outer edge:
      // key 1 (h = 3) lands in row 2 at cell 3 and key 0 (h = 4) in row 2 at cell 30. The letter
      // follows a space, so it appears one cell further right.
      int row = h < 4 ? int(8 - 2 * h) : int(2 * (h - 3));
      int cell = h < 4 ? int(3 + 3 * k) : int(30 - 3 * k);
      bool pressed = !(zx_keys[h] >> k & 1);
      // Both matrices are active low. A key down in zx_keys but not in saved_matrix gets its own
      // colour, which tells it from one that is down in both.
      bool real = !(input.saved_matrix[h] >> k & 1);
      uint8_t colour = !pressed ? 0x07 : real ? 0xD0 : 0xA0;
      char text[3] = {' ', letters[h * 5 + k], 0};
      draw_text16(cell * 8, row * 16, text, colour);
    }
}

void count_frame_rate() {
  uint64_t now = host_time_ns();
  if (!fps_tsc) fps_tsc = now;
  if (now - fps_tsc >= SECOND_NS) {
    // Dividing by the time that really passed keeps the rate right when the closing frame comes
    // later than a full second.
    fps_value = double(fps_frames) * double(SECOND_NS) / double(now - fps_tsc) + 0.005;
    fps_tsc = now;
    // The frame that closes a period is counted just below as the first of the next.
    fps_frames = 0;
  }
  fps_frames++;
}

}  // namespace

void compute_led_places(unsigned width, unsigned height) {
  // The order must follow LedIndex, as must the indicators table in draw_overlay(), because one
  // index selects the position and the drawing function.
  const uint32_t words[LED_COUNT] = {conf.led.ay, conf.led.perf, conf.led.load, conf.led.input,
                                     conf.led.time, conf.led.osw, conf.led.memband};
  for (unsigned k = 0; k < LED_COUNT; k++) {
    uint32_t w = words[k];
    LedPlace& p = led_place[k];
    p.enabled = w >> 31;
    // The low half is a signed x and bits 16-30 a signed 15-bit y, under the enable bit. Negative
    // values count from the right or bottom edge: 0xFFF8FFF0 is enabled with x = -16 and y = -8,
    // which in a 320 by 240 picture becomes 304, 232.
    int x = int16_t(w & 0xFFFF);
    int y = int(w >> 16 & 0x7FFF);
    if (y & 0x4000) y -= 0x8000;
    if (x < 0) x += int(width);
    if (y < 0) y += int(height);
    // Rounded down to a whole cell, since the indicators find their cell by dividing x by 8.
    p.x = x & ~7;
    p.y = y;
  }
}

void draw_text(int x, int y, const char* text, uint8_t colour, unsigned shift) {
  int px = x + int(shift & 7);
  for (const char* s = text; *s; s++, px += 6) {
    const uint8_t* glyph = font_6x8.glyph[uint8_t(*s)];
    for (int row = 0; row < 8; row++) {
      int line = y + row;
      // Characters are six pixels wide and cells eight, so neighbours share cells and must be set
      // pixel by pixel. Ink belongs to the whole cell, so the last character to touch it decides
      // its colour.
      for (int b = 0; b < 6; b++) {
        if (!inside(px + b, line)) continue;
        set_pixel(px + b, line, glyph[row] >> (7 - b) & 1);
        set_ink((px + b) >> 3, line, colour);
      }
    }
  }
}

void draw_text16(int x, int y, const char* text, uint8_t colour_byte) {
  int cell = x >> 3;
  for (const char* s = text; *s; s++, cell++) {
    const uint8_t* glyph = font_8x16.glyph[uint8_t(*s)];
    for (int row = 0; row < 16; row++) set_cell(cell, y + row, glyph[row], colour_byte);
  }
}

void draw_bar(int x, int y, unsigned length, uint8_t colour) {
  if (!length) return;
  if (length > 15) length = 15, colour = 14;
  // A length of 5 gives 0xF800, that is 0xF8 and 0x00 for the two cells. Both are replaced, so the
  // remaining pixels of the 16 are cleared as well.
  uint16_t bits = uint16_t(0xFFFF << (16 - length));
  int cell = x >> 3;
  for (int k = 0; k < 2; k++) {
    if (!cell_inside(cell + k, y)) continue;
    cell_at(cell + k, y)[0] = uint8_t(k ? bits : bits >> 8);
    set_ink(cell + k, y, colour);
  }
}

void draw_overlay(bool shown) {
  // Counted before the early return, so that skipped frames enter the rate too.
  count_frame_rate();
  if (!shown) return;
  frame_buffer_changed();
  if (status_timer > 0) {
    // Runs down on shown frames only, so skipped frames do not shorten the message.
    status_timer--;
    int length = int(strlen(status_text));
    int e = int(video.width / 8) - 6 * length / 8;
    // An even e makes x = 4 * e a multiple of 8. Ten characters in a 320-pixel picture give 40 - 7
    // = 33, then 32, so x is 128 where exact centring would be 130.
    e &= ~1;
    // On a black band one line above and below, so that it reads over any picture.
    int x = 4 * e, y = int(video.height) - 10;
    for (int line = y - 1; line <= y + 8; line++)
      for (int cell = (x - 1) >> 3; cell <= (x + 6 * length) >> 3; cell++)
        set_cell(cell, line, 0, STATUS_COLOUR);
    draw_text(x, y, status_text, STATUS_COLOUR);
  }
  // With the indicators off, the keyboard lights and the sticky-key panel are skipped as well.
  if (!conf.leds) return;
  compute_led_places(video.width, video.height);
  using Draw = void (*)(const LedPlace&);
  static const Draw indicators[LED_COUNT] = {draw_ay, draw_perf, draw_load, draw_input,
                                             draw_time, draw_osw, draw_memband};
  // Where places overlap the later indicator covers the earlier, and the sticky-key panel goes
  // over them all.
  for (unsigned k = 0; k < LED_COUNT; k++)
    if (led_place[k].enabled) indicators[k](led_place[k]);
  if (conf.kbd_ay && keyboard_leds_open()) {
    const uint8_t volumes[3] = {ay_chips[0].regs[8], ay_chips[0].regs[9], ay_chips[0].regs[10]};
    update_keyboard_leds(volumes);
  }
  if (input.mode == INPUT_STICKY) draw_sticky_panel();
}
