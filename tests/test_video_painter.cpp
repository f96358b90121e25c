// The ray painter against the raster timing: border stripes, multicolour, screen switches, flash.
#include <random>

#include "video_fixture.h"

namespace {

constexpr uint32_t P = 17989, L = 224;

struct BorderCase {
  uint8_t border;        // "Border": 0 none, 1 small, 2 wide
  uint8_t four_t;        // "4TBorder"
  uint32_t paper;        // "Paper"
  uint32_t t;            // t-state of the OUT
  unsigned line, x;      // first frame-buffer pixel in the new colour
};

class BorderChange : public VideoTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(BorderChange, NewColourStartsAtTheRayPosition) {
  const BorderCase& c = GetParam();
  conf.border = c.border;
  conf.border_4t = c.four_t;
  conf.paper = c.paper;
  apply_video_settings();
  machine.border = 1;
  run_frame([&] { out_border(c.t, 2); });
  for (unsigned y = 0; y < video.height; y++)
    for (unsigned x = 0; x < video.width; x += 1) {
      bool before = y < c.line || (y == c.line && x < c.x);
      bool paper = y >= video.top && y < video.top + 192 && x >= video.left && x < video.left + 256;
      if (paper) continue;
      ASSERT_EQ(fb_colour(x, y), before ? 1u : 2u) << "pixel " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Raster, BorderChange,
    ::testing::Values(
        BorderCase{1, 0, P, 12597 + 10, 0, 20},            // first visible t-state of the small border
        BorderCase{1, 0, P, 12597 + 3 * L + 50, 3, 100},   // inside a top border line
        BorderCase{1, 0, P, 12597 + 3 * L + 170, 4, 0},    // in the blank part: the next line
        BorderCase{1, 0, P, 17980, 24, 14},                // left border of paper line 0 (17973..17989)
        BorderCase{1, 0, P, 18120, 24, 32 + 256 + 6},      // right border of paper line 0 (18117..18133)
        BorderCase{1, 0, P, 60981 + 4, 216, 8},            // bottom border line 0 starts at 60981
        BorderCase{1, 0, P, 60981 + 3, 216, 6},            // a split cell: 6 old pixels, 2 new
        BorderCase{2, 0, P, 3621 + 8, 0, 16},              // wide border: first visible t-state 3621
        BorderCase{1, 1, P, 17980, 24, 24},                // 4TBorder: the next cell boundary
        BorderCase{1, 1, P, 17977, 24, 16},
        BorderCase{1, 1, 17988, 17980, 24, 24}));          // 4TBorder with a paper start on the grid

TEST_F(VideoTest, GeometryFollowsTheBorderSetting) {
  const struct { uint8_t border; unsigned w, h, top, left, right, bottom; } rows[] = {
      {0, 256, 192, 0, 0, 0, 0}, {1, 320, 240, 24, 32, 32, 24}, {2, 384, 300, 64, 64, 64, 44},
      {7, 320, 240, 24, 32, 32, 24}};
  for (const auto& r : rows) {
    conf.border = r.border;
    setup_video_timing();
    EXPECT_EQ(video.width, r.w);
    EXPECT_EQ(video.height, r.h);
    EXPECT_EQ(video.stride, r.w / 4);
    EXPECT_EQ(video.top, r.top);
    EXPECT_EQ(video.left, r.left);
    EXPECT_EQ(video.right, r.right);
    EXPECT_EQ(video.bottom, r.bottom);
  }
}

TEST_F(VideoTest, TimingValuesAreClampedToTheirMinimum) {
  conf.line = 100;
  conf.frame_tstates = 1000;
  setup_video_timing();
  EXPECT_EQ(conf.line, 128u);
  EXPECT_EQ(conf.frame_tstates, 2000u);
}

// Paper line 0 cells: pixels half ink, attribute row 0 rewritten at paper start + offset.
struct AttrCase {
  uint32_t offset;        // t-states after the start of paper line 0
  unsigned first_new;     // first cell of line 0 in the new colours: the cell under the ray is repainted
};

class AttributeWrite : public VideoTest, public ::testing::WithParamInterface<AttrCase> {};

TEST_P(AttributeWrite, NewColoursStartAtTheCellAfterTheRay) {
  for (unsigned c = 0; c < 32; c++) {
    screen_page[c] = 0xF0;
    screen_page[0x100 + c] = 0xF0;  // pixel line 1
    screen_page[0x1800 + c] = 0x01;
  }
  run_frame([&] {
    for (unsigned c = 0; c < 32; c++) poke_screen(P + GetParam().offset, 0x1800 + c, 0x16);
  });
  for (unsigned c = 0; c < 32; c++) {
    unsigned x = video.left + 8 * c;
    bool updated = c >= GetParam().first_new;
    EXPECT_EQ(fb_colour(x, video.top), updated ? 6u : 1u) << "cell " << c;       // ink
    EXPECT_EQ(fb_colour(x + 4, video.top), updated ? 2u : 0u) << "cell " << c;   // paper
    EXPECT_EQ(fb_colour(x, video.top + 1), 6u) << "cell " << c;                  // line 1: all new
  }
}

INSTANTIATE_TEST_SUITE_P(Multicolour, AttributeWrite,
                         ::testing::Values(AttrCase{0, 0}, AttrCase{1, 0}, AttrCase{4, 1}, AttrCase{5, 1},
                                           AttrCase{64, 16}, AttrCase{66, 16}, AttrCase{127, 31},
                                           AttrCase{128, 32}));

TEST_F(VideoTest, ScreenSwitchMidFrameShowsBothScreens) {
  memset(screen_page, 0xFF, 0x1800);
  memset(screen_page + 0x1800, 0x07, 768);
  machine.p7FFD = 8;
  set_banks();
  memset(screen_page, 0xFF, 0x1800);
  memset(screen_page + 0x1800, 0x02, 768);
  machine.p7FFD = 0;
  set_banks();
  const uint32_t switch_at = P + 100 * L + 64;  // paper line 100, cell 16
  run_frame([&] {
    cpu.t = switch_at;
    port_out(0x7FFD, 8);
  });
  for (unsigned y = 0; y < 192; y++)
    for (unsigned c = 0; c < 32; c++) {
      bool shadow = y > 100 || (y == 100 && c >= 16);
      ASSERT_EQ(fb_colour(video.left + 8 * c, video.top + y), shadow ? 2u : 7u) << y << "," << c;
    }
}

TEST_F(VideoTest, FlashSwapsInkAndPaperEverySixteenFrames) {
  memset(screen_page, 0xFF, 0x1800);
  memset(screen_page + 0x1800, 0x80 | 0x10 | 0x05, 768);  // flash, paper 2, ink 5
  for (unsigned frame = 0; frame < 70; frame++) {
    run_frame();
    unsigned expected = (frame >> 4) & 1 ? 2 : 5;
    ASSERT_EQ(fb_colour(video.left, video.top), expected) << "frame " << frame;
  }
}

TEST_F(VideoTest, FlashColorGivesBrightPaperWithoutFlashing) {
  conf.flash_color = 1;
  build_attr_table(1);
  memset(screen_page + 0x1800, 0x80 | 0x10 | 0x05, 768);
  for (unsigned frame = 0; frame < 40; frame++) {
    run_frame();
    ASSERT_EQ(fb_colour(video.left, video.top), 10u);
  }
}

TEST_F(VideoTest, AttributeTranslation) {
  const struct { uint8_t attr; uint8_t phase; uint8_t flash_color; uint8_t expected; } rows[] = {
      {0x00, 0, 0, 0x00}, {0x47, 0, 0, 0x0F}, {0x40, 0, 0, 0x00},  // bright black stays black
      {0x78, 0, 0, 0xF0}, {0x8A, 1, 0, 0x21}, {0x8A, 0, 0, 0x12},
      {0x8A, 1, 1, 0x92}, {0xC9, 0, 1, 0x99}, {0x09, 0, 1, 0x11}};
  for (const auto& r : rows) {
    conf.flash_color = r.flash_color;
    build_attr_table(r.phase);
    EXPECT_EQ(attr_table[r.attr], r.expected) << std::hex << int(r.attr);
  }
}

TEST_F(VideoTest, LazyFrameEqualsPaintedFrame) {
  std::mt19937 rng(7);
  for (unsigned i = 0; i < SCREEN_BYTES; i++) screen_page[i] = uint8_t(rng());
  machine.border = 3;
  run_frame();
  std::vector<unsigned> lazy;
  for (unsigned y = 0; y < video.height; y++)
    for (unsigned x = 0; x < video.width; x++) lazy.push_back(fb_colour(x, y));
  memset(frame_buffer, 0xEE, FB_SIZE);
  run_frame([&] {
    for (uint32_t t = 1000; t < 71000; t += 997) {
      cpu.t = t;
      paint_to_now();
    }
  });
  for (unsigned y = 0, i = 0; y < video.height; y++)
    for (unsigned x = 0; x < video.width; x++, i++) ASSERT_EQ(fb_colour(x, y), lazy[i]) << x << "," << y;
}

TEST_F(VideoTest, UnchangedAndMulticolourWritesDoNotPaint) {
  // A border colour set without the port path shows where the painter last stopped.
  screen_page[0x1000] = 0x55;
  machine.border = 1;
  run_frame([&] {
    poke_screen(40000, 0x1000, 0x55);       // the byte already there
    poke_screen(40000, 0x2000 + 5, 0x12);   // the hardware-multicolour area
    machine.border = 2;
  });
  EXPECT_EQ(fb_colour(0, 0), 2u);
  machine.border = 1;
  run_frame([&] {
    poke_screen(40000, 0x1000, 0x56);
    machine.border = 2;
  });
  EXPECT_EQ(fb_colour(0, 0), 1u);
  EXPECT_EQ(fb_colour(0, video.height - 1), 2u);
}

TEST_F(VideoTest, NoPaperGivesBorderOnlyWithBottomAfterTop) {
  video_no_paper = 1;
  setup_video_timing();
  EXPECT_EQ(video.bottom, video.height - video.top);
  memset(screen_page, 0xFF, SCREEN_BYTES);
  machine.border = 4;
  run_frame([&] { out_border(P - 16 + 20, 5); });  // line 24 is the first bottom line, 17973
  for (unsigned y = 0; y < video.height; y++)
    for (unsigned x = 0; x < video.width; x++) {
      bool before = y < 24 || (y == 24 && x < 40);
      ASSERT_EQ(fb_colour(x, y), before ? 4u : 5u) << x << "," << y;
    }
}

TEST_F(VideoTest, FloatingBusReadsTheAttributeUnderTheRay) {
  screen_page[0x1800 + 5] = 0x47;
  screen_page[0x1800 + 32 * 3 + 2] = 0x29;
  video_frame_start();
  cpu.t = P + 21;
  EXPECT_EQ(floating_bus_byte(), 0x47);
  cpu.t = P + 24 * L + 8;
  EXPECT_EQ(floating_bus_byte(), 0x29);
  cpu.t = P + 24 * L + 130;  // right border
  EXPECT_EQ(floating_bus_byte(), 0xFF);
  video_frame_end();
}

TEST_F(VideoTest, UnwantedFrameKeepsThePictureWhileTheRayRuns) {
  std::mt19937 rng(11);
  for (unsigned i = 0; i < SCREEN_BYTES; i++) screen_page[i] = uint8_t(rng());
  machine.border = 3;
  run_frame();
  std::vector<uint8_t> drawn(frame_buffer, frame_buffer + FB_SIZE);
  // The same accesses in a wanted and an unwanted frame read the same floating bus.
  auto accesses = [&](std::vector<uint8_t>& bus) {
    for (uint32_t t = P; t < P + 192 * L; t += 331) {
      if (t % 5 == 0) out_border(t, uint8_t(t & 7));
      poke_screen(t, (t * 7) % 0x1B00, uint8_t(t));
      cpu.t = t + 3;
      bus.push_back(floating_bus_byte());
    }
  };
  const std::vector<uint8_t> screen(screen_page, screen_page + SCREEN_BYTES);
  std::vector<uint8_t> bus_drawn, bus_dropped;
  machine.border = 3;
  video_frame_start(true);
  accesses(bus_drawn);
  video_frame_end();
  std::vector<uint8_t> expected(frame_buffer, frame_buffer + FB_SIZE);
  memcpy(screen_page, screen.data(), SCREEN_BYTES);
  memcpy(frame_buffer, drawn.data(), FB_SIZE);
  machine.border = 3;
  video_frame_start(false);
  accesses(bus_dropped);
  video_frame_end();
  EXPECT_EQ(bus_dropped, bus_drawn);
  EXPECT_EQ(0, memcmp(frame_buffer, drawn.data(), FB_SIZE)) << "nothing drawn";
  EXPECT_NE(expected, drawn);
  // The next wanted frame draws the picture whole again.
  memcpy(screen_page, screen.data(), SCREEN_BYTES);
  machine.border = 3;
  video_frame_start(true);
  accesses(bus_drawn);
  video_frame_end();
  EXPECT_EQ(0, memcmp(frame_buffer, expected.data(), FB_SIZE));
}

TEST_F(VideoTest, MonitorViewMarksTheUnpaintedRest) {
  machine.border = 1;
  video_frame_start();
  cpu.t = P + 10 * L + 40;  // paper line 10, cell 10
  paint_for_monitor(2);
  const uint8_t* line = frame_buffer + (video.top + 10) * video.stride;
  EXPECT_NE(line[(4 + 9) * 2 + 1], 0x55);
  EXPECT_EQ(line[(4 + 10) * 2 + 1], 0x55);
  EXPECT_EQ(frame_buffer[(video.height - 1) * video.stride + 1], 0x55);
  EXPECT_EQ(fb_colour(0, 0), 1u);
}

TEST_F(VideoTest, MonitorViewOfTheOtherScreen) {
  memset(screen_page + 0x1800, 0x07, 768);
  memset(screen_page, 0xFF, 0x1800);
  machine.p7FFD = 8;
  set_banks();
  memset(screen_page + 0x1800, 0x03, 768);
  memset(screen_page, 0xFF, 0x1800);
  machine.p7FFD = 0;
  set_banks();
  video_frame_start();
  paint_for_monitor(1);
  EXPECT_EQ(fb_colour(video.left, video.top), 3u);
  EXPECT_EQ(machine.p7FFD, 0);
  paint_for_monitor(0);
  EXPECT_EQ(fb_colour(video.left, video.top), 7u);
}

TEST_F(VideoTest, HardwareMulticolourReadsAttributesPerLine) {
  machine.pEFF7 |= 0x20;
  setup_video_timing();
  memset(screen_page, 0xFF, 0x1800);
  for (unsigned y = 0; y < 7; y++) screen_page[0x2000 + screen_line_offset[y]] = uint8_t(y + 1);
  run_frame([] { out_border(30000, 1); });
  for (unsigned y = 0; y < 7; y++) EXPECT_EQ(fb_colour(video.left, video.top + y), y + 1);
}

TEST_F(VideoTest, Pentagon384ModeTakesSixColumnGroups) {
  const uint8_t* base = screen_page - 0x14000;
  uint8_t* ram = const_cast<uint8_t*>(base);
  machine.pEFF7 |= 0x40;
  // Wide border: lines 2.. of the 304, all six groups; line 2 group 1 byte 3.
  conf.border = BORDER_WIDE;
  apply_video_settings();
  ram[0x2000 + 0x10000 + (2 << 8) + 3] = 0xAA;
  ram[0x2000 + 0x11000 + 3] = 0x0A;
  run_frame();
  EXPECT_EQ(frame_buffer[11 * 2], 0xAA);
  EXPECT_EQ(frame_buffer[11 * 2 + 1], attr_table[0x0A]);
  // Small border: from line 32, the outer 32 pixels of groups 0 and 5 cut off.
  conf.border = BORDER_SMALL;
  apply_video_settings();
  ram[0x2000 + 0x10000 + (32 & 0x38) * 4 + 3] = 0x3C;
  ram[0x2000 + 0x11000 + (32 & 0x38) * 4 + 3] = 0x11;
  run_frame();
  EXPECT_EQ(frame_buffer[7 * 2], 0x3C);
  EXPECT_EQ(frame_buffer[7 * 2 + 1], attr_table[0x11]);
}

}  // namespace

namespace {

// A Z80 program at 0x8000: LD A,2; OUT (FE),A; HALT. OUT (n),A writes the port 11
// t-states after its start.
TEST_F(VideoTest, Z80ProgramChangesTheBorderAtItsOut) {
  const uint8_t program[] = {0x3E, 0x02, 0xD3, 0xFE, 0x76};
  memcpy(bank_write[2], program, sizeof program);
  machine.border = 1;
  video_frame_start();
  cpu.mem_if = &main_fast_mem;
  cpu.pc = 0x8000;
  cpu.halted = 0;
  cpu.t = 20000 - 11 - 7;  // the OUT lands in the left border of paper line 9 (19989..20005)
  while (!cpu.halted) z80_step();
  video_frame_end();
  for (unsigned x = 0; x < video.left; x++) ASSERT_EQ(fb_colour(x, 32), 1u) << x;
  EXPECT_EQ(fb_colour(video.width - 1, 32), 1u);
  for (unsigned x = 0; x < 22; x++) ASSERT_EQ(fb_colour(x, 33), 1u) << x;
  for (unsigned x = 22; x < video.left; x++) ASSERT_EQ(fb_colour(x, 33), 2u) << x;
  EXPECT_EQ(fb_colour(0, 34), 2u);
}

}  // namespace
