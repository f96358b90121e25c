// The machines' own modes: known bytes in video memory decode to the expected colours.
#include <vector>

#include "video/extmodes.h"
#include "video_fixture.h"

namespace {

struct Picture {
  unsigned width = 0, height = 0, pitch = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(unsigned x, unsigned y) const { return pixels[size_t(y) * width + x]; }
};

Picture render() {
  Picture p;
  p.width = video_output.width, p.height = video_output.height, p.pitch = p.width * 4;
  p.pixels.assign(size_t(p.width) * p.height, 0xDEADBEEF);
  render_frame(reinterpret_cast<uint8_t*>(p.pixels.data()), p.pitch);
  return p;
}

class ModeTest : public VideoTest {
 protected:
  void use(unsigned model, const char* filter) {
    conf.memory_model = model;
    conf.use_palette = 0;
    strcpy(conf.video, filter);
    conf.driver = uint8_t(find_driver("ddrawt"));
    set_banks();
    reset_renderer_counters();
    apply_video_settings();
  }
  // Colour of colour index c as drawn.
  static uint32_t colour(unsigned c) { return colour_table[ink_index[c]]; }
};

TEST_F(ModeTest, Pentagon16ColoursReadsFourPlanes) {
  use(PENTAGON, "normal");
  machine.pEFF7 |= 0x01;
  // Bytes 0..3 of line 0 come from -0x4000, 0, -0x2000 and +0x2000 of the screen page.
  screen_page[-0x4000] = 0x02 | 0x28 | 0x80;  // left red, right bright cyan
  screen_page[0] = 0x01 | 0x10;               // blue, red
  screen_page[-0x2000] = 0x44 | 0x00;         // bright green, black
  screen_page[0x2000] = 0x07 | 0x38;          // white, white
  screen_page[-0x4000 + 1] = 0x06;            // byte 4: second byte of the first plane
  run_frame();
  Picture p = render();
  const unsigned x = video.left, y = video.top;
  const unsigned expected[10] = {2, 13, 1, 2, 12, 0, 7, 7, 6, 0};
  for (unsigned i = 0; i < 10; i++) EXPECT_EQ(p.at(x + i, y), colour(expected[i])) << "pixel " << i;
  EXPECT_EQ(p.at(0, 0), colour_table[0x00]);  // the border comes from the painted frame
}

TEST_F(ModeTest, Pentagon16ColoursScrollsByTheRendererCounters) {
  use(PENTAGON, "normal");
  machine.pEFF7 |= 0x01;
  screen_page[screen_line_offset[3] + 0x2000] = 0x04;  // line 3, byte 3: left green
  renderer_counters[0] = 3;                            // vertical offset
  renderer_counters[1] = 0;
  run_frame();
  Picture p = render();
  EXPECT_EQ(p.at(video.left + 6, video.top), colour(4));
  EXPECT_EQ(renderer_counters[0], 0);  // taken for this frame and cleared
  EXPECT_EQ(pentagon_scroll_used[0], 3);
}

TEST_F(ModeTest, Pentagon512MonochromeInDoubleSizeOnly) {
  use(PENTAGON, "double");
  machine.pEFF7 |= 0x02;
  screen_page[0] = 0x80;
  screen_page[0x2000] = 0x01;
  run_frame();
  Picture p = render();
  const unsigned left = (640 - 512) / 2, top = (480 - 384) / 2;
  EXPECT_EQ(p.at(left, top), colour(7));
  EXPECT_EQ(p.at(left + 1, top), colour(0));
  EXPECT_EQ(p.at(left + 15, top), colour(7));
  EXPECT_EQ(p.at(left + 14, top), colour(0));
  use(PENTAGON, "normal");
  machine.pEFF7 |= 0x02;
  EXPECT_FALSE(render_machine_mode(reinterpret_cast<uint8_t*>(p.pixels.data()), p.pitch, 1));
}

TEST_F(ModeTest, ProfiMonochromeShowsBorderInkOnComplementPaper) {
  use(PROFI, "double");
  conf.profi_monochrome = 1;
  machine.pDFFD = 0x80;
  machine.border = 2;
  ram_page(4)[0] = 0x80;
  run_frame();
  Picture p = render();
  const unsigned left = (640 - 512) / 2, top = 0;
  EXPECT_EQ(p.at(left, top), colour(2));      // red ink
  EXPECT_EQ(p.at(left + 1, top), colour(5));  // cyan paper
  conf.profi_monochrome = 0;
  ram_page(4 + 0x38)[0] = 0x0E;  // ink 6, paper 1
  Picture c = render();
  EXPECT_EQ(c.at(left, top), colour(6));
  EXPECT_EQ(c.at(left + 1, top), colour(1));
}

TEST_F(ModeTest, AtmEgaModeDecodesTwoPixelBytes) {
  use(ATM710, "normal");
  machine.pFF77 = 0;  // mode 0: 320 x 200, 16 colours
  screen_page[-0x10000] = 0x4A;  // left bright red (bit 6), right blue (bit 7 clear)
  screen_page[0] = 0x05;
  screen_page[-0xE000] = 0x38;
  screen_page[0x2000] = 0x80 | 0x08 | 0x40 | 0x04;
  run_frame();
  Picture p = render();
  const unsigned top = (240 - 200) / 2;
  const unsigned expected[8] = {10, 1, 5, 0, 0, 7, 12, 9};
  for (unsigned i = 0; i < 8; i++) EXPECT_EQ(p.at(i, top), colour(expected[i])) << "pixel " << i;
  EXPECT_EQ(p.at(0, top - 1), colour(machine.border));  // above the 200 lines
}

TEST_F(ModeTest, AtmHiResAndTextNeedDoubleSize) {
  use(ATM710, "double");
  machine.pFF77 = 6;  // text
  atm_font[0][0x41] = 0xF0;
  screen_page[0x1C0] = 0x41;               // row 0, column 0 (line table offset (56 / 8) x 64)
  screen_page[0x1C0 - 0xE000] = 0x0E;      // ink 6, paper 1
  run_frame();
  Picture p = render();
  const unsigned top = (480 - 400) / 2;
  EXPECT_EQ(p.at(0, top), colour(6));
  EXPECT_EQ(p.at(4, top), colour(1));
  EXPECT_EQ(p.at(0, top + 1), pixel_value(ink_index[6], true, PIX_32));  // second row dimmed
  use(ATM710, "normal");
  machine.pFF77 = 6;
  run_frame();
  Picture n = render();
  EXPECT_EQ(n.at(0, (240 - 200) / 2), colour(machine.border));  // not drawn at 1x
}

TEST_F(ModeTest, Atm3TextUsesTheFontRamWrittenThroughTheMemoryPath) {
  use(ATM3, "double");
  machine.pFF77 = 6;  // text
  atm_font[0][0x41] = 0xFF;  // the ROM font must not be the one drawn
  machine.pBF = 0x04;        // character generator mapped at 0x0000
  main_path_mem.write(0x41 << 3, 0xC0);  // row 0 of character 41h
  machine.pBF = 0;
  screen_page[0x1C0] = 0x41;
  screen_page[0x1C0 - 0xE000] = 0x0E;  // ink 6, paper 1
  run_frame();
  Picture p = render();
  const unsigned top = (480 - 400) / 2;
  EXPECT_EQ(p.at(0, top), colour(6));
  EXPECT_EQ(p.at(1, top), colour(6));
  EXPECT_EQ(p.at(2, top), colour(1));
}

TEST_F(ModeTest, AtmModeSwitchMidFrameSplitsThePicture) {
  use(ATM710, "double");
  machine.pFF77 = 0;
  video_frame_start();
  cpu.t = 224 * (56 + 100) + 10;  // early in picture line 100
  machine.pFF77 = 2;
  atm_video_mode_changed();
  EXPECT_EQ(atm_lines[56 + 99].mode, 0);
  EXPECT_EQ(atm_lines[56 + 100].mode, 2);
  cpu.t = 224 * (56 + 150) + 100;  // late in line 150: from the next line on
  machine.pFF77 = 0;
  atm_video_mode_changed();
  EXPECT_EQ(atm_lines[56 + 150].mode, 2);
  EXPECT_EQ(atm_lines[56 + 151].mode, 0);
  EXPECT_EQ(atm_lines[56 + 151].offset, 40u * 151);
  video_frame_end();
}

TEST_F(ModeTest, PainterStopsWhileTheMachineShowsItsOwnPicture) {
  conf.update = 0;
  use(ATM710, "normal");
  machine.pFF77 = 0;
  video_frame_start();
  EXPECT_EQ(screen_watch_base, nullptr);
  video_frame_end();
  machine.pFF77 = 3;
  video_frame_start();
  EXPECT_EQ(screen_watch_base, screen_page);
  video_frame_end();
  conf.update = 1;
  machine.pFF77 = 0;
  video_frame_start();
  EXPECT_EQ(screen_watch_base, screen_page);
  video_frame_end();
}

TEST_F(ModeTest, PalettePortsFeedTheHardwarePalette) {
  conf.memory_model = PROFI;
  reset_hardware_palette();
  profi_palette_set(3, 0xC0);
  EXPECT_EQ(hw_palette[3], 0xC0);
  EXPECT_EQ(palette_changed, 1);
  machine.border = 5;
  atm_palette_write(0xFF, 0x1B);
  EXPECT_EQ(hw_palette[5], 0x1B);
  EXPECT_EQ(atm_palette_read(), 0x1B);
}

}  // namespace
