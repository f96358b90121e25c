// The transforming filters: TV, bilinear, vector scaling, AdvMAME, chunky, resampler, Anti-Text64.
#include <vector>

#include "video/chunky.h"
#include "video/resampler.h"
#include "video/scalers.h"
#include "video/text64.h"
#include "video_fixture.h"

using namespace video_test;

namespace {

void set_pixel(unsigned x, unsigned y) { screen_page[screen_line_offset[y] + x / 8] |= uint8_t(0x80 >> (x & 7)); }

// Luma of pixel x in a YUY2 picture.
unsigned luma(const Picture& p, unsigned x, unsigned y) { return p.pixels[size_t(y) * p.pitch + 2 * x]; }

TEST_F(VideoTest, TvSmoothsAlongAndDownTheLines) {
  select("tv");
  ASSERT_EQ(video_output.format, PIX_YUY2);
  machine.border = 2;  // the whole border red
  run_frame();
  Picture p = render();
  unsigned top = luma(p, 10, 0), settled = luma(p, 10, 120);  // left border
  EXPECT_LT(top, settled);                    // the first line is averaged with black above
  EXPECT_NEAR(int(settled), 55, 2);           // further down the colour's own luma (0.29 x 191)
  EXPECT_LT(luma(p, p.width - 1, 120), settled);  // black beyond the line end
  EXPECT_EQ(luma(p, 10, 120), luma(p, 20, 120));  // uniform inside the line
  EXPECT_NEAR(int(p.pixels[120 * p.pitch + 2 * 10 + 3]), 196, 3);  // V of red
}

TEST_F(VideoTest, BilinearChannelAverage) {
  const struct { uint32_t a, b, expected; } rows[] = {
      {0x03, 0x01, 0x02}, {0x02, 0x01, 0x01}, {0x03, 0x00, 0x01}, {0xC0, 0x40, 0x80},
      {0xDB, 0x00, 0x49}, {0xDB, 0xDB, 0xDB}, {0x18181818, 0x08080808, 0x10101010}};
  for (const auto& r : rows) EXPECT_EQ(average_2bit(r.a, r.b), r.expected) << std::hex << r.a << " " << r.b;
}

TEST_F(VideoTest, BilinearInsertsAveragedPixelsAndLines) {
  select("bilinear");
  ASSERT_EQ(video_output.format, PIX_8);
  memset(screen_page + 0x1800, 0x07, 768);  // ink white on black
  for (unsigned y = 0; y < 192; y++) screen_page[screen_line_offset[y] + 10] = 0x0F;  // x 84..87 ink
  run_frame();
  Picture p = render();
  unsigned y = 2 * (video.top + 20), x = 2 * (video.left + 84);
  uint8_t ink = ink_index[attr_table[0x07]], paper = paper_index[attr_table[0x07]];
  EXPECT_EQ(p.at(x, y), ink);
  EXPECT_EQ(p.at(x - 1, y), unsigned((paper + ink) / 2));  // between paper and ink
  EXPECT_EQ(p.at(x - 2, y), paper);
  // The last paper line above the ink block and the block's first line meet in an averaged line.
  unsigned first = 2 * video.top;
  EXPECT_EQ(p.at(x, first - 1), average_2bit(0, ink) & 0xFF);
}

TEST_F(VideoTest, VectorScalingSmoothsDiagonals) {
  select("scale");
  memset(screen_page + 0x1800, 0x07, 768);
  set_pixel(100, 50);
  set_pixel(101, 51);
  run_frame();
  Picture p = render();
  uint8_t ink = ink_index[attr_table[0x07]], paper = paper_index[attr_table[0x07]];
  unsigned ox = 2 * (video.left + 100), oy = 2 * (video.top + 50);
  EXPECT_EQ(p.at(ox, oy), ink);
  EXPECT_EQ(p.at(ox + 1, oy), ink);
  EXPECT_EQ(p.at(ox + 2, oy), ink);    // filled towards the next row's pixel
  EXPECT_EQ(p.at(ox + 3, oy), paper);
  EXPECT_EQ(p.at(ox - 1, oy), paper);
}

TEST_F(VideoTest, AdvMameScale2xRoundsCorners) {
  conf.scale = 2;
  select("advmame");
  memset(screen_page + 0x1800, 0x07, 768);
  set_pixel(100, 49);  // B
  set_pixel(99, 50);   // D; E = (100, 50) stays paper
  run_frame();
  Picture p = render();
  uint32_t ink = colour_table[ink_index[attr_table[0x07]]], paper = colour_table[paper_index[attr_table[0x07]]];
  unsigned ex = 2 * (video.left + 100), ey = 2 * (video.top + 50);
  EXPECT_EQ(p.at(ex, ey), ink);  // top-left of E takes B
  EXPECT_EQ(p.at(ex + 1, ey), paper);
  EXPECT_EQ(p.at(ex, ey + 1), paper);
  EXPECT_EQ(p.at(ex + 1, ey + 1), paper);
  EXPECT_EQ(p.at(ex + 2, ey), paper);  // F, a plain paper pixel, stays paper
}

TEST_F(VideoTest, AdvMameScale3xAndScale4x) {
  memset(screen_page + 0x1800, 0x07, 768);
  set_pixel(100, 49);
  set_pixel(99, 50);
  run_frame();
  conf.scale = 3;
  select("advmame");
  Picture p3 = render();
  uint32_t ink = colour_table[ink_index[attr_table[0x07]]], paper = colour_table[paper_index[attr_table[0x07]]];
  unsigned ex = 3 * (video.left + 100), ey = 3 * (video.top + 50);
  EXPECT_EQ(p3.at(ex, ey), ink);
  EXPECT_EQ(p3.at(ex + 1, ey + 1), paper);  // the centre is E
  conf.scale = 4;
  select("advmame");
  Picture p4 = render();
  EXPECT_EQ(p4.width, video.width * 4);
  EXPECT_EQ(p4.at(4 * (video.left + 100), 4 * (video.top + 50)), ink);
  EXPECT_EQ(p4.at(4 * (video.left + 100) + 3, 4 * (video.top + 50) + 3), paper);
}

TEST_F(VideoTest, ChunkColours) {
  const struct { unsigned i, n; uint32_t rgb; } rows[] = {
      {0x02, 16, 0xBF0000}, {0x42, 16, 0xFF0000}, {0x02, 0, 0x000000}, {0x02, 8, 0x5F0000},
      {0x38, 0, 0xBFBFBF}, {0x0F, 4, 0x2F2FBF}};
  for (const auto& r : rows) EXPECT_EQ(chunk_rgb(r.i, r.n), r.rgb) << std::hex << r.i << " " << r.n;
}

TEST_F(VideoTest, ChunkyAutoDetectChangesSizeInsteadOfDrawing) {
  conf.chunk_size = 0;
  select("ch_hw");
  EXPECT_EQ(video_output.width, 128u);
  memset(screen_page + 0x1800, 0x02, 768);  // one attribute: 4 x 4 chunks
  memset(screen_page, 0xFF, 0x1800);
  machine.frame_counter = 0;
  Picture skipped = render(0x5A);
  EXPECT_EQ(video_output.width, 64u);
  EXPECT_EQ(video_output.height, 48u);
  EXPECT_EQ(skipped.at(0, 0), 0x5A5A5A5Au);
  Picture p = render();
  EXPECT_EQ(p.width, 64u);
  EXPECT_EQ(p.at(10, 10), 0xBF0000u);
  conf.chunk_size = 2;
  select("ch_hw");
  EXPECT_EQ(video_output.width, 128u);
  EXPECT_EQ(render().at(127, 95), 0xBF0000u);
}

TEST_F(VideoTest, ResamplerScheduleAndWeights) {
  host_refresh_rate = 60;
  conf.int_rate = 50;
  for (unsigned mode = 0; mode < 4; mode++) {
    conf.rsm_mode = uint8_t(mode);
    setup_resampler();
    EXPECT_EQ(resampler.phases, 6u);
    unsigned total = 0;
    for (unsigned k = 0; k < resampler.phases; k++) {
      total += resampler.schedule[k];
      float sum = 0;
      for (unsigned j = 0; j < resampler.frames; j++) sum += resampler.weight[k][j];
      EXPECT_NEAR(sum, 1.0f, 1e-4) << "mode " << mode << " phase " << k;
    }
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(resampler.frames, mode == 0 ? 2u : 8u);
  }
  conf.rsm_mode = 0;
  setup_resampler();
  EXPECT_FLOAT_EQ(resampler.weight[0][0], 5.0f / 6);  // output 1 of 6 lies 5/6 of the way
}

TEST_F(VideoTest, ResamplerBlendsTheLastFrames) {
  host_refresh_rate = 100;  // two outputs per frame: half way between frames
  conf.rsm_mode = 0;
  select("resampler");
  EXPECT_TRUE(video_flags & FILTER_RESAMPLER);
  machine.border = 2;
  run_frame();
  machine.border = 0;
  run_frame();
  Picture p = render();  // phase 0: the newest frame at weight 1/2
  uint32_t red = colour_table[0x22] >> 16 & 0xFF;
  EXPECT_NEAR(int(p.at(0, 0) >> 16 & 0xFF), int(red / 2), 1);
  host_refresh_rate = 0;
}

// A tiny 8 x 8 ROM font: character 'A' and 'B' only, enough for recognition.
struct RomFont {
  uint8_t rom[0x4000] = {};
  RomFont() {
    const uint8_t a[8] = {0x00, 0x3C, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x00};
    const uint8_t b[8] = {0x00, 0x7C, 0x42, 0x7C, 0x42, 0x42, 0x7C, 0x00};
    memcpy(rom + 0x3D00 + ('A' - 32) * 8, a, 8);
    memcpy(rom + 0x3D00 + ('B' - 32) * 8, b, 8);
  }
};

TEST_F(VideoTest, Text64RedrawsRecognisedCharacters) {
  static RomFont font;
  rom_basic48 = font.rom;
  Text64Font table = {};
  const uint8_t glyph_a[8] = {0x0, 0x6, 0x9, 0x9, 0xF, 0x9, 0x9, 0x0};
  memcpy(table.rows['A'], glyph_a, 8);
  table.defined['A'] = 1;
  text64_set_font(table);
  select("text");
  memset(screen_page + 0x1800, 0x38, 768);  // black ink on white paper
  for (unsigned r = 0; r < 8; r++) screen_page[screen_line_offset[8 + r] + 3] = uint8_t(glyph_a[r] << 4);
  run_frame();
  Picture p = render();
  uint32_t ink = colour_table[0x00], paper = colour_table[0x77];
  unsigned x0 = 2 * (video.left + 24), y0 = 2 * (video.top + 8);
  // Row 1 of the display glyph 'A' is 0x3C: pixels 2..5 ink, where the raw nibble 0x6 doubled
  // would have given ink at 2..5 too; row 2 (0x42) differs: ink at 1 and 6.
  EXPECT_EQ(p.at(x0 + 1, y0 + 4), ink);
  EXPECT_EQ(p.at(x0 + 6, y0 + 4), ink);
  EXPECT_EQ(p.at(x0 + 2, y0 + 4), paper);
  // The right half-cell (blank nibble rows) is not a character of the table: raw pixels.
  EXPECT_EQ(p.at(x0 + 8, y0 + 4), paper);
  EXPECT_EQ(text64_lookup(glyph_a), 'A');
  const uint8_t other[8] = {0x0, 0x6, 0x9, 0x9, 0xF, 0x9, 0x8, 0x0};
  EXPECT_EQ(text64_lookup(other), -1);
  rom_basic48 = nullptr;
}

TEST_F(VideoTest, FontSearchFindsAFontInMemory) {
  std::vector<uint8_t> memory(8192);
  for (size_t i = 0; i < memory.size(); i++) memory[i] = uint8_t(i * 37 + (i >> 3));
  const unsigned count = 96;
  auto glyph_row = [](unsigned i, unsigned r) { return uint8_t(i == 0 ? 0 : ((i * 7 + r * 3) % 15) + 1); };
  for (unsigned i = 0; i < count; i++)
    for (unsigned r = 0; r < 8; r++) memory[3000 + i * 8 + r] = uint8_t(glyph_row(i, r) << 4);
  FontFormat linear = {0, 0, 8, 32, count};
  EXPECT_EQ(font_search(memory.data(), memory.size(), 0, linear), 3000);
  EXPECT_EQ(font_search(memory.data(), memory.size(), 3001, linear), -1);
  FontFormat short_rows = {0, 0, 6, 32, count};
  EXPECT_EQ(font_search(memory.data(), memory.size(), 0, short_rows), 3000);
  FontFormat right = {0, 1, 6, 32, count};
  EXPECT_EQ(font_search(memory.data(), memory.size(), 0, right), -1);
  Text64Font found;
  font_extract(memory.data(), memory.size(), 3000, linear, found);
  EXPECT_EQ(found.rows[33][2], glyph_row(1, 2));
  EXPECT_TRUE(found.defined[127]);
  EXPECT_FALSE(found.defined[31]);
  // Line planes, right nibble: row r of every character in turn.
  std::vector<uint8_t> planes(4096, 0xFF);
  for (unsigned r = 0; r < 8; r++)
    for (unsigned i = 0; i < count; i++) planes[500 + r * count + i] = glyph_row(i, r);
  FontFormat plane_fmt = {1, 1, 8, 32, count};
  EXPECT_EQ(font_search(planes.data(), planes.size(), 0, plane_fmt), 500);
}

}  // namespace
