// Helpers for the video tests: a reset machine, the ZX screen page, frame-buffer decoding
// and the filters' pictures.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine_fixture.h"
#include "video/extmodes.h"
#include "video/filters.h"
#include "video/palette.h"
#include "video/painter.h"

// Colour index of pixel (x, y) of the frame buffer.
inline unsigned fb_colour(unsigned x, unsigned y) {
  const uint8_t* cell = frame_buffer + y * video.stride + (x / 8) * 2;
  bool ink = cell[0] & (0x80 >> (x & 7));
  return ink ? cell[1] & 15 : cell[1] >> 4;
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_machine();  // a blank screen
    machine.pEFF7 = 0x10;
    set_banks();
    video_no_paper = 0;
    init_video_tables();
    plug_video_devices();
    apply_video_settings();
  }
  // OUT (FE), colour at t-state t.
  static void out_border(uint32_t t, uint8_t colour) {
    cpu.t = t;
    port_out(0x00FE, colour);
  }
  // The memory write path for a store into the screen page.
  static void poke_screen(uint32_t t, unsigned offset, uint8_t value) {
    cpu.t = t;
    uint8_t* p = screen_page + offset;
    video_store_check(p, value);
    *p = value;
  }
  // One frame: start, the caller's accesses, end.
  template <typename Body>
  static void run_frame(Body body) {
    video_frame_start();
    body();
    video_frame_end();
    machine.frame_counter++;
  }
  static void run_frame() {
    run_frame([] {});
  }
};

namespace video_test {

// The active filter's picture, rendered into a buffer of its own.
struct Picture {
  unsigned width = 0, height = 0, bpp = 0, pitch = 0;
  std::vector<uint8_t> pixels;
  uint32_t at(unsigned x, unsigned y) const {
    uint32_t v = 0;
    memcpy(&v, pixels.data() + size_t(y) * pitch + x * bpp, bpp);
    return v;
  }
};

// Renders the frame into a buffer whose bytes start as `fill`, each row `pad` bytes
// longer than the picture.
inline Picture render(uint8_t fill = 0, unsigned pad = 0) {
  Picture p;
  p.width = video_output.width, p.height = video_output.height;
  p.bpp = pixel_bytes(video_output.format);
  p.pitch = p.width * p.bpp + pad;
  p.pixels.assign(size_t(p.pitch) * p.height, fill);
  render_frame(p.pixels.data(), p.pitch);
  return p;
}

// Selects a filter and its driver and applies the video settings.
inline void select(const char* filter, const char* driver = "ddrawt") {
  strcpy(conf.video, filter);
  conf.driver = uint8_t(find_driver(driver));
  apply_video_settings();
}

}  // namespace video_test
