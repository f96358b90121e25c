// Filter selection, picture sizes and the pixel-exact plain renderers.
#include <cstring>
#include <random>
#include <vector>

#include "host/host.h"
#include "video_fixture.h"

using namespace video_test;

namespace {

constexpr unsigned PAD = 16;  // rendered with a pitch wider than the picture

void random_screen(unsigned seed) {
  // A fixed seed gives the same bytes on each run, since the standard defines mt19937's sequence,
  // so a failing pixel can be reproduced.
  std::mt19937 rng(seed);
  for (unsigned i = 0; i < SCREEN_BYTES; i++) screen_page[i] = uint8_t(rng());
}

// The pixel the frame buffer holds at (x, y), for the active table format.
uint32_t expected_pixel(unsigned x, unsigned y, bool dimmed) {
  unsigned c = fb_colour(x, y);
  // A table index holds two colours, one per nibble, as the 0x17 in
  // EightBitNoFlicGivesTheMixedPair shows; an unblended pixel has the same one in both, so colour
  // 5 becomes 0x55.
  uint32_t v = pixel_value(c * 0x11, dimmed, video_output.format);
  unsigned bpp = pixel_bytes(video_output.format);
  // Narrow formats keep just their low bytes, 0xFFFF for two. Four bytes are returned whole,
  // because shifting a 32-bit value by 32 is undefined.
  return bpp == 4 ? v : v & ((1u << (8 * bpp)) - 1);
}

TEST_F(VideoTest, FilterAndDriverSelectionByKey) {
  // Case is ignored, and a value may run on past a key: scale2 selects F_SCALE, and ch_bl selects
  // F_CH_B. An unknown or empty value falls back to F_NORMAL.
  const struct { const char* value; unsigned filter; } filters[] = {
      {"normal", F_NORMAL}, {"DOUBLE", F_DOUBLE}, {"ch_bl", F_CH_B}, {"ch_b", F_CH_B},
      {"ch4true", F_CH4TRUE}, {"text", F_TEXT}, {"rcdouble", F_RCDOUBLE}, {"nothing", F_NORMAL},
      {"", F_NORMAL}, {"scale2", F_SCALE}};
  for (const auto& r : filters) EXPECT_EQ(find_filter(r.value), r.filter) << r.value;
  const struct { const char* value; unsigned driver; } drivers[] = {
      {"ddraw", 0}, {"ddrawh", 1}, {"DDRAWT", 2}, {"gdi", 3}, {"ovr", 4}, {"blt", 5}, {"d3d", 6}, {"x", 0}};
  for (const auto& r : drivers) EXPECT_EQ(find_driver(r.value), r.driver) << r.value;
  EXPECT_STREQ(video_filters[F_CH_B].name, "Chunky 16bit, hi-res, (flt,fullscr)");
}

TEST_F(VideoTest, HideListRemovesWholeKeysOnly) {
  apply_hide_list("tv, scale;advmame");
  EXPECT_TRUE(filter_hidden[F_TV]);
  EXPECT_TRUE(filter_hidden[F_SCALE]);
  EXPECT_FALSE(filter_hidden[F_ADVMAME]);
  // A new call replaces the earlier list, so F_TV, hidden above, is visible again; tvx does not
  // count as tv.
  apply_hide_list("tvx ch_b");
  EXPECT_FALSE(filter_hidden[F_TV]);
  EXPECT_TRUE(filter_hidden[F_CH_B]);
  EXPECT_FALSE(filter_hidden[F_CH_BL]);
  apply_hide_list("ch_bl");
  EXPECT_TRUE(filter_hidden[F_CH_BL]);
  EXPECT_FALSE(filter_hidden[F_CH_B]);
}

TEST_F(VideoTest, PictureSizeAndFormatPerFilter) {
  // Sizes are the bordered screen times the filter's factor, before fastlines: border 0 gives 256
  // x 192, 1 gives 320 x 240 and 2 gives 384 x 300, so triple with border 2 is 1152 x 900. For
  // advmame the factor is `scale`.
  const struct {
    const char* filter; const char* driver; uint8_t scale, fastlines, border;
    unsigned w, h; uint8_t format;
  } rows[] = {
      {"normal", "ddraw", 2, 0, 1, 320, 240, PIX_8},
      {"normal", "ddrawh", 2, 0, 1, 320, 240, PIX_565},
      {"normal", "ddrawt", 2, 0, 0, 256, 192, PIX_32},
      {"double", "ddrawt", 2, 0, 1, 640, 480, PIX_32},
      {"double", "blt", 2, 1, 1, 640, 240, PIX_8},       // the blitter stretches the height
      {"double", "ddraw", 2, 1, 1, 640, 480, PIX_8},
      {"triple", "ddrawt", 2, 0, 2, 1152, 900, PIX_32},
      {"quad", "ddrawh", 2, 0, 1, 1280, 960, PIX_565},
      {"advmame", "ddrawt", 3, 0, 1, 960, 720, PIX_32},
      {"advmame", "ddrawt", 4, 0, 1, 1280, 960, PIX_32},
      {"rcdouble", "ddraw", 2, 0, 1, 640, 480, PIX_32},
      {"tv", "ddrawt", 2, 0, 1, 320, 240, PIX_YUY2},    // the overlay, whatever the driver
      {"normal", "ovr", 2, 0, 1, 320, 240, PIX_YUY2},
      {"bilinear", "ddrawt", 2, 0, 1, 640, 480, PIX_8},
  };
  for (const auto& r : rows) {
    conf.scale = r.scale;
    conf.fastlines = r.fastlines;
    conf.border = r.border;
    select(r.filter, r.driver);
    EXPECT_EQ(video_output.width, r.w) << r.filter << " " << r.driver;
    EXPECT_EQ(video_output.height, r.h) << r.filter << " " << r.driver;
    EXPECT_EQ(video_output.format, r.format) << r.filter << " " << r.driver;
  }
  conf.scale = 3;
  select("advmame", "ddrawt");
  EXPECT_TRUE(video_flags & FILTER_X3);
}

// The lines the blitter and the overlay double are doubled by the display: the window shows
// the picture 4:3, not squashed 8:3.
TEST_F(VideoTest, DisplayDoublesTheLinesOfTheLineDoublingDrivers) {
  conf.scale = 2;
  conf.border = 1;
  for (const char* driver : {"blt", "ovr", "ddraw"}) {
    for (uint8_t fastlines : {0, 1}) {
      SCOPED_TRACE(std::string(driver) + (fastlines ? " fastlines" : ""));
      conf.fastlines = fastlines;
      select("double", driver);
      const DisplayMode& mode = host.display->mode();
      EXPECT_EQ(mode.width, 640);
      // With fastlines, blt and ovr deliver 240 lines stretched by 2; otherwise 480 lines are
      // stretched by 1.
      EXPECT_EQ(mode.height * mode.stretch_y, 480);
      EXPECT_EQ(video_output.stretch_y, fastlines && strcmp(driver, "ddraw") ? 2 : 1);
    }
  }
  conf.fastlines = 0;
}

struct PlainCase {
  const char* filter;
  const char* driver;
  unsigned factor;
  bool scan_lines;  // odd lines of the 2x picture dimmed
};

// Joins the video fixture to the case parameter, so each PlainCase runs as its own test with the
// fixture's set-up.
class PlainFilter : public VideoTest, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(PlainFilter, PixelExactAgainstTheFrameBuffer) {
  const PlainCase& c = GetParam();
  select(c.filter, c.driver);
  random_screen(3);
  machine.border = 5;
  run_frame([] { out_border(40000, 2); });
  Picture p = render(0, PAD);
  ASSERT_EQ(p.width, video.width * c.factor);
  ASSERT_EQ(p.height, video.height * c.factor);
  for (unsigned y = 0; y < p.height; y++)
    for (unsigned x = 0; x < p.width; x++) {
      bool dimmed = c.scan_lines && (y & 1);
      // Each source pixel must fill a factor x factor block: with factor 3, output (7, 4) is
      // source (2, 1). ASSERT stops at the first mismatch, as a 640 x 480 picture could otherwise
      // report 307200 of them.
      ASSERT_EQ(p.at(x, y), expected_pixel(x / c.factor, y / c.factor, dimmed)) << x << "," << y;
    }
  // Nothing is written past the picture's row.
  for (unsigned y = 0; y < p.height; y++)
    for (unsigned i = p.width * p.bpp; i < p.pitch; i++) ASSERT_EQ(p.pixels[y * p.pitch + i], 0);
}

// The driver sets the pixel size here: ddraw 1 byte, ddrawh 2 and ddrawt 4. Only the double cases
// expect dimmed odd lines.
INSTANTIATE_TEST_SUITE_P(
    Plain, PlainFilter,
    ::testing::Values(PlainCase{"normal", "ddraw", 1, false}, PlainCase{"normal", "ddrawh", 1, false},
                      PlainCase{"normal", "ddrawt", 1, false}, PlainCase{"double", "ddraw", 2, true},
                      PlainCase{"double", "ddrawh", 2, true}, PlainCase{"double", "ddrawt", 2, true},
                      PlainCase{"triple", "ddrawt", 3, false}, PlainCase{"triple", "ddraw", 3, false},
                      PlainCase{"quad", "ddrawt", 4, false}, PlainCase{"quad", "ddrawh", 4, false}));

TEST_F(VideoTest, DoubleWithFastlinesLeavesOddLines) {
  conf.fastlines = 1;
  select("double", "ddrawt");
  random_screen(5);
  run_frame();
  Picture p = render(0xAB, PAD);
  for (unsigned y = 0; y < p.height; y++) {
    if (y & 1) {
      // Odd lines must still hold the 0xAB fill, four bytes per pixel; even lines come from source
      // column 17 / 2 = 8.
      EXPECT_EQ(p.at(17, y), 0xABABABABu);
    } else {
      EXPECT_EQ(p.at(17, y), expected_pixel(8, y / 2, false));
    }
  }
}

TEST_F(VideoTest, NoFlicBlendsWithThePreviousFrame) {
  conf.no_flic = 1;
  select("normal", "ddrawt");
  // An attribute has its paper in bits 3 to 5: 0x38 is paper 7, and 0x08 below is paper 1.
  memset(screen_page + 0x1800, 0x38, 768);  // paper white
  run_frame();
  render(0, PAD);  // keeps this frame as the previous one
  memset(screen_page + 0x1800, 0x08, 768);  // paper blue
  run_frame();
  Picture p = render(0, PAD);
  EXPECT_EQ(p.at(video.left, video.top), blend_pixels(colour_table[0x11], colour_table[0x77]));
  EXPECT_EQ(p.at(0, 0), colour_table[0x00]);
  conf.no_flic = 0;
}

TEST_F(VideoTest, EightBitNoFlicGivesTheMixedPair) {
  conf.no_flic = 1;
  select("normal", "ddraw");
  memset(screen_page + 0x1800, 0x38, 768);
  run_frame();
  render(0, PAD);
  memset(screen_page + 0x1800, 0x08, 768);
  run_frame();
  Picture p = render(0, PAD);
  // An 8-bit pixel is a table index and is not averaged: the high nibble is the new colour 1, the
  // low nibble the previous colour 7.
  EXPECT_EQ(p.at(video.left, video.top), 0x17u);
  conf.no_flic = 0;
}

}  // namespace

namespace {

TEST_F(VideoTest, SelectedTimingPresetOverridesTheUlaKeys) {
  conf.paper = 1000;
  conf.frame_tstates = 1500;
  conf.preset.names = {"unread"};  // no PRESET.unread key: the built-in values
  conf.preset.selected = 0;
  apply_video_settings();
  EXPECT_EQ(conf.paper, 17989u);
  EXPECT_EQ(conf.frame_tstates, 71680u);
  EXPECT_EQ(frame_tstates, 71680u);
  // -1 means no preset, so the value set next is used and raised to the minimum of 2000.
  conf.preset.selected = -1;
  conf.frame_tstates = 1500;  // the set-up clamps it, and the frame loop follows
  apply_video_settings();
  EXPECT_EQ(frame_tstates, 2000u);
  EXPECT_EQ(cpu.tpi, 2000u);
  // Resetting conf alone would leave frame_tstates and cpu.tpi at 2000; applying it again carries
  // the defaults into them.
  conf = EmulatorConfig{};
  apply_video_settings();
}

}  // namespace
