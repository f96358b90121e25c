// Colour table, pixel formats, scan-line dimming, hardware palette and attribute overrides.
#include "video_fixture.h"

namespace {

uint32_t rgb(unsigned index) { return colour_table[index]; }

TEST_F(VideoTest, DefaultPaletteLevels) {
  build_palette(0, PIX_32);
  EXPECT_EQ(rgb(0x11), 0x0000BFu);        // blue: NN 0xC0 x 255 / 256
  EXPECT_EQ(rgb(0x99), 0x0000FEu);        // bright blue: BB 0xFF
  EXPECT_EQ(rgb(0x19) & 0xFF, 223u);      // blue mixed with bright blue: NB 0xE0
  EXPECT_EQ(rgb(0x00), 0u);
  EXPECT_EQ(rgb(0x77), 0xBFBFBFu);
  EXPECT_EQ(rgb(0x10), 0x000080u * 255 / 256 & 0xFF);  // blue with black: ZN
  EXPECT_EQ(rgb(0x90) & 0xFF, (0xC8u * 255) >> 8);       // bright blue with black: ZB
}

TEST_F(VideoTest, PaletteMatrixMixesChannels) {
  conf.palette_count = 2;
  conf.palettes[1] = default_palette;
  const uint32_t swap_rb[9] = {0, 0, 256, 0, 256, 0, 256, 0, 0};
  memcpy(conf.palettes[1].matrix, swap_rb, sizeof swap_rb);
  conf.color = 1;
  build_palette(0, PIX_32);
  EXPECT_EQ(rgb(0x22), 0x0000C0u);  // red shows as blue, level 0xC0 x 256 / 256
}

struct PixelCase {
  uint8_t format;
  unsigned index;
  bool dimmed;
  unsigned scan;
  uint32_t expected;
};

TEST_F(VideoTest, PixelValuePerFormat) {
  const PixelCase rows[] = {
      {PIX_8, 0x22, false, 66, 0x22222222},
      {PIX_565, 0x22, false, 66, 0xB800B800},
      {PIX_555, 0x22, false, 66, 0x5C005C00},
      {PIX_32, 0x22, false, 66, 0xBF0000},
      {PIX_YUY2, 0x22, false, 66, 55u | 101u << 8 | 55u << 16 | 196u << 24},
      {PIX_32, 0x22, true, 66, 0x7E0000},    // 191 x 66 / 100
      {PIX_32, 0x22, true, 100, 0xBF0000},   // 100 or more: as bright as the others
      {PIX_32, 0x22, true, 150, 0xBF0000},
      {PIX_32, 0x22, true, 0, 0},            // 0: black
      {PIX_565, 0x22, true, 0, 0},
      {PIX_8, 0x22, true, 0, 0},
      {PIX_8, 0x22, true, 66, 0x02020202},   // the colour mixed with black
  };
  for (const PixelCase& r : rows) {
    conf.scan_intens = r.scan;
    build_palette(0, r.format);
    EXPECT_EQ(pixel_value(r.index, r.dimmed, r.format), r.expected)
        << "format " << int(r.format) << " scan " << r.scan << " dimmed " << r.dimmed;
  }
}

TEST_F(VideoTest, EightBitDimmingKeepsTheIndexWithNoFlic) {
  conf.no_flic = 1;
  build_palette(0, PIX_8);
  EXPECT_EQ(pixel_value(0x22, true, PIX_8), 0x22222222u);
}

TEST_F(VideoTest, HalfColourMaskPerFormat) {
  const struct { uint8_t format; uint32_t mask; } rows[] = {
      {PIX_565, 0xF7DEF7DE}, {PIX_555, 0x7BDE7BDE}, {PIX_32, 0xFEFEFEFE}, {PIX_8, 0xFEFEFEFE}};
  for (const auto& r : rows) {
    build_palette(0, r.format);
    EXPECT_EQ(half_mask, r.mask);
  }
  build_palette(0, PIX_565);
  EXPECT_EQ(blend_pixels(0xF800F800, 0x001F001F), 0x780F780Fu);  // red + blue halves, per pixel
}

TEST_F(VideoTest, PaletteIndicesOfColourBytes) {
  build_palette(0, PIX_8);
  EXPECT_EQ(ink_index[0x52], 0x22);
  EXPECT_EQ(paper_index[0x52], 0x55);
  conf.flash_color = 1;
  build_palette(0, PIX_8);
  EXPECT_EQ(ink_index[0x92], 0x12);  // bright paper: the mixed pair, no paper
  EXPECT_EQ(paper_index[0x92], 0x00);
  EXPECT_EQ(ink_index[0x1A], 0xAA);   // paper 1 takes the ink's bright bit
  EXPECT_EQ(paper_index[0x1A], 0x99);
  build_palette(FILTER_PALETTE_GREY, PIX_8);
  EXPECT_EQ(ink_index[0x52], 0x20);
  EXPECT_EQ(paper_index[0x52], 0x50);
  EXPECT_EQ(rgb(0x80), 0x7F7F7Fu);
}

TEST_F(VideoTest, HardwarePaletteSuppliesTheIndices) {
  reset_hardware_palette();
  EXPECT_EQ(palette_changed, 1);
  const uint8_t reset_value[16] = {0x00, 0x02, 0x10, 0x12, 0x80, 0x82, 0x90, 0x92,
                                   0x00, 0x03, 0x18, 0x1B, 0xC0, 0xC3, 0xD8, 0xDB};
  EXPECT_EQ(0, memcmp(hw_palette, reset_value, 16));
  build_palette(FILTER_HW_PALETTE | FILTER_PALETTE_2BIT, PIX_32);
  EXPECT_EQ(ink_index[0x0C], 0xC0);
  EXPECT_EQ(paper_index[0xC0], 0xC0);
  EXPECT_EQ(rgb(0xC0), 0x00FE00u);  // green 3: BB
  EXPECT_EQ(rgb(0x80), 0x00BF00u);  // green 2: NN
  EXPECT_EQ(rgb(0x01), 0x00007Fu);  // blue 1: ZN
  hw_palette[3] = 0x18;             // red 3
  build_palette(FILTER_HW_PALETTE | FILTER_PALETTE_2BIT, PIX_32);
  EXPECT_EQ(rgb(ink_index[0x03]), 0xFE0000u);
}

TEST_F(VideoTest, TwoBitIndicesWithoutHardwarePalette) {
  build_palette(FILTER_PALETTE_2BIT, PIX_8);
  EXPECT_EQ(ink_index[0x01], 0x02);        // blue at normal brightness: 2
  EXPECT_EQ(ink_index[0x09], 0x03);        // bright blue: 3
  EXPECT_EQ(ink_index[0x0E], 0xD8);        // bright yellow: red and green 3
  EXPECT_EQ(ink_index[0x0F], 0xDB);        // bright white: all channels 3
  EXPECT_EQ(pixel_value(0xDB, true, PIX_8) & 0xFF, 0x92u);  // each channel one step darker
}

TEST_F(VideoTest, AttributeOverrideReplacesPatterns) {
  memset(colour_override, 0, sizeof colour_override);
  colour_override[0x38] = 0x12442200;  // byte 0 black, 1 red, 2 green, 3 blue/red mix
  build_palette(0, PIX_32);
  uint32_t four[4];
  memcpy(four, pattern_table[0][attr_table[0x38]][0x6], 16);  // pairs 01 and 10
  EXPECT_EQ(four[0], rgb(0x22));
  EXPECT_EQ(four[1], rgb(0x22));
  EXPECT_EQ(four[2], rgb(0x44));
  EXPECT_EQ(four[3], rgb(0x44));
  memcpy(four, pattern_table[0][attr_table[0x38]][0xF], 16);
  EXPECT_EQ(four[0], ((rgb(0x11) >> 1) & 0x7F7F7F) + ((rgb(0x22) >> 1) & 0x7F7F7F));
  // Other attributes keep the plain patterns.
  memcpy(four, pattern_table[0][attr_table[0x39]][0x8], 16);
  EXPECT_EQ(four[0], rgb(0x11));
  EXPECT_EQ(four[1], rgb(0x77));
  memset(colour_override, 0, sizeof colour_override);
}

}  // namespace

#include "app/emul.h"
#include "config/status.h"

namespace {

TEST_F(VideoTest, PaletteCycleWrapsAround) {
  conf.palette_count = 3;
  conf.palettes[1] = default_palette;
  strcpy(conf.palettes[1].name, "warm");
  conf.palettes[2] = default_palette;
  strcpy(conf.palettes[2].name, "cold");
  conf.palettes[2].bb = 0x80;
  conf.color = 2;
  select_palette(+1);
  EXPECT_EQ(conf.color, 0u);
  EXPECT_STREQ(status_text, "Palette: default");
  select_palette(-1);
  EXPECT_EQ(conf.color, 2u);
  EXPECT_STREQ(status_text, "Palette: cold");
  EXPECT_EQ(colour_table[0x99], 0x00007Fu);  // the selected record's BB level
  select_palette(-1);
  EXPECT_STREQ(status_text, "Palette: warm");
}

}  // namespace
