// Helpers for the video tests: a reset machine, the ZX screen page and frame-buffer decoding.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/z80.h"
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
    conf = EmulatorConfig{};
    machine = MachineState{};
    machine.pEFF7 = 0x10;
    set_banks();
    memset(ram_page(7), 0, PAGE_SIZE);
    memset(screen_page, 0, 0x4000);
    video_no_paper = 0;
    init_video_tables();
    apply_video_settings();
    cpu.t = 0;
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
