// The overlay: the status line's place and timer, the drawing primitives with clipping,
// each indicator at its configured place, the sticky-key panel and the keyboard lights.
#include <gtest/gtest.h>

#include "app/overlay.h"
#include "config/load.h"
#include "config/status.h"
#include "core/keyboard.h"
#include "debugger/watches.h"
#include "sound/ay.h"
#include "test_actions_util.h"
#include "video/fonts.h"

using namespace actions_test;

namespace {

class Overlay : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    memset(frame_buffer, 0, sizeof frame_buffer);
    conf.leds = 1;
    conf.kbd_ay = 0;
    conf.led = LedPositions{};
  }
  static uint8_t pixels(int cell, int y) { return frame_buffer[y * video.stride + cell * 2]; }
  static uint8_t colour(int cell, int y) { return frame_buffer[y * video.stride + cell * 2 + 1]; }
  // The 6 pixels at x of line y, bit 5 leftmost.
  static uint8_t six(int x, int y) {
    uint8_t v = 0;
    for (int b = 0; b < 6; b++) {
      int px = x + b;
      v = uint8_t(v << 1 | (pixels(px >> 3, y) >> (7 - (px & 7)) & 1));
    }
    return v;
  }
  static bool glyph_at(char c, int x, int y) {
    for (int row = 0; row < 8; row++)
      if (six(x, y + row) != font_6x8.glyph[uint8_t(c)][row] >> 2) return false;
    return true;
  }
};

// The watch indicator prints each enabled watch as "%8X", then the bank trace.
TEST_F(Overlay, WatchesPrintTheirValues) {
  conf.led = LedPositions{};
  conf.led.osw = pack_led_position("1:8,150");
  ASSERT_TRUE(compile_expression("0DEAD+1", watches.tokens[1], WATCH_TOKENS, cpu));
  watches.enabled[1] = true;
  set_bank_trace(false, true);
  draw_overlay(true);
  watches.enabled[1] = false;
  set_bank_trace(false, false);
  int x = led_place[LED_OSW].x, y = led_place[LED_OSW].y;
  EXPECT_TRUE(glyph_at('D', x + 24, y) && glyph_at('E', x + 30, y) && glyph_at('E', x + 42, y));
  EXPECT_TRUE(glyph_at('B', x + 8, y + 8));    // the ROM names under the watch
  EXPECT_FALSE(glyph_at('*', x, y + 24));      // no RAM rows without their option
}

TEST_F(Overlay, StatusLineIsCentredNearTheBottomAndCountsDisplayedFrames) {
  set_status("HELLO", 50);
  draw_overlay(true);
  // e = 320/8 - (6*5)/8 = 37 -> 36, x = 144.
  int e = int(video.width / 8) - 30 / 8;
  e &= ~1;
  int y = int(video.height) - 10;
  EXPECT_TRUE(glyph_at('H', 4 * e, y));
  EXPECT_TRUE(glyph_at('O', 4 * e + 24, y));
  // Bright white on a black band from the line above the text to the line below it.
  for (int line : {y - 1, y + 3, y + 8}) {
    EXPECT_EQ(colour(4 * e / 8, line), 0x0F) << line;
    EXPECT_EQ(colour((4 * e + 29) / 8, line), 0x0F) << line;
  }
  EXPECT_EQ(pixels(4 * e / 8, y - 1), 0);
  EXPECT_EQ(pixels(4 * e / 8, y + 8), 0);
  EXPECT_EQ(status_timer, STATUS_MIN_FRAMES - 1) << "a 50-frame message stays 2 s";

  // With one skipped frame per displayed frame a 150-frame message stays 300 frames.
  set_status("X", 150);
  int frames = 0;
  while (status_timer > 0) {
    draw_overlay(!(frames & 1));
    frames++;
  }
  EXPECT_EQ(frames, 299);  // the last count-down happens on emulated frame 299 (0-based 298)
}

TEST_F(Overlay, PrimitivesClipAtThePictureEdges) {
  const int W = int(video.width), H = int(video.height);
  // Nothing of these may land outside the frame buffer (the sanitizer run checks).
  draw_text(-20, -4, "clipped text", 15);
  draw_text(W - 10, H - 3, "right edge", 15);
  draw_text(4 * -100, H - 10, std::string(200, 'W').c_str(), 9);
  draw_text16(W - 8, H - 8, "ab", 0x47);
  draw_bar(W - 8, H - 1, 15, 12);
  draw_bar(-8, 0, 15, 12);
  draw_bar(0, H, 15, 12);
  // The visible parts are drawn.
  EXPECT_EQ(pixels(W / 8 - 1, H - 1), 0xFF) << "first cell of the clipped bar";
  EXPECT_EQ(colour(W / 8 - 1, H - 8), 0x47);
  EXPECT_EQ(pixels(0, 0), 0xFE) << "the second cell of a bar starting at -8";
}

TEST_F(Overlay, BarLengthsAndColours) {
  struct Row {
    unsigned length;
    uint8_t colour;
    uint8_t left, right, ink;
  };
  const Row rows[] = {
    {1, 5, 0x80, 0x00, 5},   {8, 5, 0xFF, 0x00, 5},  {9, 12, 0xFF, 0x80, 12},
    {15, 12, 0xFF, 0xFE, 12}, {16, 5, 0xFF, 0xFE, 14}, {31, 5, 0xFF, 0xFE, 14},
  };
  for (const Row& r : rows) {
    memset(frame_buffer, 0, sizeof frame_buffer);
    frame_buffer[1] = frame_buffer[3] = 0x70;  // paper 7 must stay
    draw_bar(0, 0, r.length, r.colour);
    EXPECT_EQ(pixels(0, 0), r.left) << r.length;
    EXPECT_EQ(pixels(1, 0), r.right) << r.length;
    EXPECT_EQ(colour(0, 0), 0x70 | r.ink) << r.length;
    EXPECT_EQ(colour(1, 0), 0x70 | r.ink) << r.length;
  }
  memset(frame_buffer, 0x55, sizeof frame_buffer);
  draw_bar(0, 0, 0, 12);
  EXPECT_EQ(pixels(0, 0), 0x55) << "length 0 leaves the line";
}

// Each indicator alone at its place: its mark is there, and nothing is drawn far from it.
TEST_F(Overlay, EachIndicatorAppearsAtItsConfiguredPlace) {
  struct Row {
    const char* name;
    uint32_t LedPositions::*field;
    const char* position;
    void (*setup)();
    bool (*mark)(int x, int y);
  };
  const Row rows[] = {
    {"AY", &LedPositions::ay, "1:16,8",
     [] {
       ay_chips[0].regs[7] = 0x3E;  // tone A only
       ay_chips[0].regs[8] = 15;
     },
     [](int x, int y) {
       return pixels(x / 8, y) == 0xFF && pixels(x / 8 + 1, y) == 0xFE && (colour(x / 8, y) & 15) == 15;
     }},
    {"Perf", &LedPositions::perf, "1:-96,20", [] { fps_value = 49.99; },
     [](int x, int y) { return glyph_at('4', x, y) && glyph_at('9', x + 6, y) && (colour(x / 8, y) & 15) == 14; }},
    {"LOAD", &LedPositions::load, "1:40,-40", [] { disk_read_count = 16; },
     [](int x, int y) {
       return pixels(x / 8, y) == 0x3F && pixels(x / 8 + 1, y + 7) == 0x1C && (colour(x / 8, y) & 15) == 9;
     }},
    {"Input", &LedPositions::input, "1:64,100",
     [] {
       half_rows_read = 0xFE;  // the program read the half-row CAPS SHIFT to V
       input_use = INPUT_USED_JOYSTICK;
     },
     [](int x, int y) {
       int c = x / 8;
       return colour(c, y) == 0x99 && pixels(c, y + 1) == 0x7F && colour(c, y + 1) == 0x90 &&
              colour(c, y + 7) == 0x9F && pixels(c + 2, y) == 0x10 && pixels(c + 2, y + 9) == 0xFF;
     }},
    {"Time", &LedPositions::time, "1:200,30", nullptr,
     [](int x, int y) { return (colour(x / 8, y) & 15) == 13 && glyph_at(':', x + 12, y); }},
    {"OSW", &LedPositions::osw, "1:8,150", [] { set_bank_trace(true, true); },
     [](int x, int y) {
       // BASIC 48 is mapped: bright green; the service ROM is not: blue.
       return glyph_at('B', x + 8, y) && (colour((x + 8) / 8, y) & 15) == 12 &&
              (colour((x + 32) / 8, y + 8) & 15) == 1 && glyph_at('*', x, y + 16) &&
              glyph_at('-', x + 6, y + 16);  // RAM page 0 is mapped at 0xC000, page 1 is not
     }},
    {"MemBand", &LedPositions::memband, "1:0,-30",
     [] {
       conf.band_bpp = 512;
       main_access_marks[0x8000] |= MARK_EXEC;
     },
     [](int x, int y) {
       // Column 64 (0x8000 / 512) carries the execute mark; line 0 is the band's frame.
       int px = x + 16 + 64;
       bool exec = pixels(px / 8, y + 5) >> (7 - (px & 7)) & 1;
       return glyph_at('0', x, y) && colour((x + 16) / 8, y) == 0x9B && colour((x + 16) / 8, y + 5) == 0x1F &&
              exec && !(main_access_marks[0x8000] & MARK_EXEC);
     }},
  };
  for (const Row& row : rows) {
    memset(frame_buffer, 0, sizeof frame_buffer);
    conf.led = LedPositions{};
    conf.led.*row.field = pack_led_position(row.position);
    set_bank_trace(false, false);
    if (row.setup) row.setup();
    draw_overlay(true);
    const LedPlace& place = led_place[&row - rows];
    ASSERT_TRUE(place.enabled) << row.name;
    int x, y;
    ASSERT_EQ(sscanf(row.position, "1:%d,%d", &x, &y), 2);
    if (x < 0) x += int(video.width);
    if (y < 0) y += int(video.height);
    EXPECT_EQ(place.x, x & ~7) << row.name;
    EXPECT_EQ(place.y, y) << row.name;
    EXPECT_TRUE(row.mark(place.x, place.y)) << row.name;
    for (unsigned line = 0; line < video.height; line++)
      for (unsigned cell = 0; cell < video.width / 8; cell++) {
        bool near = int(line) >= place.y && int(line) < place.y + 40 && int(cell * 8) >= place.x - 16 &&
                    int(cell * 8) < place.x + 176;
        if (!near) {
          ASSERT_EQ(frame_buffer[line * video.stride + cell * 2] | frame_buffer[line * video.stride + cell * 2 + 1], 0)
              << row.name << " drew at cell " << cell << " line " << line;
        }
      }
  }
  set_bank_trace(false, false);
  // "leds" off: no indicator at all.
  memset(frame_buffer, 0, sizeof frame_buffer);
  conf.leds = 0;
  disk_read_count = 16;
  draw_overlay(true);
  for (size_t i = 0; i < sizeof frame_buffer; i++) ASSERT_EQ(frame_buffer[i], 0);
  disk_read_count = 0;
}

TEST_F(Overlay, AyBarsForEnvelopeNoiseAndSilence) {
  struct Row {
    uint8_t mixer, volume, r11, r12;
    uint8_t upper_ink, lower_ink, left;  // left: pixel byte of the first cell, 0 = nothing drawn
  };
  const Row rows[] = {
    {0x3F, 0x0F, 0, 0, 0, 0, 0x00},      // tone and noise off, fixed volume: nothing
    {0x3F, 0x10, 0, 0x10, 12, 12, 0x00}, // envelope, slow: the level (0) halved -> nothing
    {0x3F, 0x10, 0x20, 0, 12, 12, 0xFF}, // envelope, fast: (3 - 4) mod 16 = 15
    {0x36, 0x08, 0, 0, 15, 14, 0xFF},    // tone and noise on: upper 15, lower 14
    {0x37, 0x04, 0, 0, 14, 14, 0xF0},    // noise only
  };
  conf.led.ay = pack_led_position("1:0,0");
  for (const Row& r : rows) {
    memset(frame_buffer, 0, sizeof frame_buffer);
    ay_chips[0].regs[7] = r.mixer;
    ay_chips[0].regs[8] = r.volume;
    ay_chips[0].regs[11] = r.r11;
    ay_chips[0].regs[12] = r.r12;
    ay_chips[0].env_level = 0;
    draw_overlay(true);
    EXPECT_EQ(pixels(0, 0), r.left) << int(r.mixer) << "/" << int(r.volume);
    if (r.left) {
      EXPECT_EQ(colour(0, 0) & 15, r.upper_ink);
      EXPECT_EQ(colour(0, 1) & 15, r.lower_ink);
    }
  }
}

TEST_F(Overlay, Ym2203OperatorBarsFollowTheAyBars) {
  conf.ay_chip = CHIP_YM2203;
  conf.led.ay = pack_led_position("1:0,0");
  ay_chips[0].regs[7] = 0x3F;
  ay_chips[0].regs[8] = ay_chips[0].regs[9] = ay_chips[0].regs[10] = 0;
  FmCore& fm = ay_chips[0].fm;
  struct Row {
    unsigned channel, slot;
    int32_t attenuation;
    uint8_t algorithm, mode;
    uint8_t left, right, ink;  // the bar's cells; left 0 = nothing drawn
  };
  const Row rows[] = {
    {0, 0, 0, 0, 0, 0xFF, 0xFE, 9},      // loudest operator 1 of algorithm 0: 15 pixels
    {0, 1, 4, 4, 0, 0xFF, 0xFE, 12},     // slot 1 is operator 3
    {1, 2, 5, 5, 0, 0xFF, 0xFC, 15},     // operator 2 of algorithm 5, 14 pixels
    {2, 3, 1023, 7, 0, 0x00, 0x00, 0},   // silent: nothing
    {2, 3, 36, 7, 0x40, 0xFF, 0xC0, 14}, // channel 3 in three-frequency mode: 14 for 15
    {1, 0, 5000, 0, 0, 0x00, 0x00, 0},   // beyond 1023 counts as 1023
  };
  for (const Row& r : rows) {
    memset(frame_buffer, 0, sizeof frame_buffer);
    for (FmChannel& ch : fm.channels)
      for (FmOperator& op : ch.op) op.attenuation = 1023;
    fm.channels[r.channel].op[r.slot].attenuation = r.attenuation;
    fm.channels[r.channel].algorithm = r.algorithm;
    fm.regs[0x27] = r.mode;
    draw_overlay(true);
    int y = 9 + int(r.channel) * 5 + int(r.slot);
    EXPECT_EQ(pixels(0, y), r.left) << r.channel << "/" << r.slot;
    EXPECT_EQ(pixels(1, y), r.right) << r.channel << "/" << r.slot;
    if (r.left) {
      EXPECT_EQ(colour(0, y) & 15, r.ink) << r.channel << "/" << r.slot;
    }
    unsigned drawn = 0;
    for (int line = 0; line < 40; line++) drawn += pixels(0, line) != 0;
    EXPECT_EQ(drawn, r.left ? 1u : 0u) << "only the one bar";
  }
  for (FmChannel& ch : fm.channels) {
    ch.algorithm = 0;
    for (FmOperator& op : ch.op) op.attenuation = 1023;
  }
  fm.regs[0x27] = 0;
}

TEST_F(Overlay, StickyPanelShowsPressedAndGhostKeys) {
  input.mode = INPUT_STICKY;
  memset(zx_keys, 0xFF, 8);
  memset(input.saved_matrix, 0xFF, sizeof input.saved_matrix);
  zx_keys[0] &= ~0x01;  // CAPS SHIFT, really pressed
  input.saved_matrix[0] &= ~0x01;
  zx_keys[7] &= ~0x10;  // B, pressed only by ghosting
  draw_overlay(true);
  // Half-row 0 at row 8, cell 3 + 3k; half-row 7 at row 8, cell 30 - 3k.
  EXPECT_EQ(colour(3, 8 * 16), 0xD0);
  EXPECT_EQ(colour(4, 8 * 16 + 4), 0xD0);
  EXPECT_EQ(colour(18, 8 * 16), 0xA0);
  EXPECT_EQ(colour(6, 8 * 16), 0x07) << "Z is released";
  EXPECT_EQ(pixels(19, 8 * 16 + 1), font_8x16.glyph['B'][1]);
  EXPECT_EQ(colour(1, 16), 0x40) << "the cleared panel";
  EXPECT_EQ(colour(1, 15), 0x00) << "above the panel";
}

TEST(KeyboardLights, FollowRisingVolumesAndSendOnlyChanges) {
  struct Step {
    uint8_t a, b, c;
    bool sent;
    int state;
  };
  const Step steps[] = {
    {0, 0, 0, true, 0},     // the first state is always sent
    {5, 0, 0, true, 2},     // A rises: Num Lock
    {5, 0, 0, true, 0},     // unchanged: dark again
    {5, 0, 0, false, 0},    // still dark: nothing sent
    {6, 7, 1, true, 7},     // all rise
    {0x10, 7, 2, true, 3},  // the envelope bit counts in the comparison
    {0, 0, 0, true, 0},
  };
  kbd_led_state = -1;
  for (const Step& s : steps) {
    const uint8_t v[3] = {s.a, s.b, s.c};
    EXPECT_EQ(update_keyboard_leds(v), s.sent ? 1 : 0);
    EXPECT_EQ(kbd_led_state, s.state);
  }
}

}  // namespace
