// A whole machine on the default ROM: a 128K Pentagon without Beta 128 that boots into
// BASIC, with the tape attached (it starts when the ROM reads it, the loader trap on) and
// sound off. The tests type at its keyboard and run it frame by frame.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "core/z80_tables.h"
#include "machine_fixture.h"
#include "media/tape.h"
#include "test_util.h"
#include "video/extmodes.h"
#include "video/filters.h"
#include "video/painter.h"

inline constexpr const char* DEFAULT_ROM = "/usr/share/spectrum-roms/opense.rom";

class WholeMachine : public ::testing::Test {
 public:
  void SetUp() override {
    saved = conf;
    fresh_machine();
  }
  void TearDown() override {
    conf = saved;
    std::fill(std::begin(zx_keys), std::end(zx_keys), 0xFF);
    tape_clear();
    debug_check_hook = nullptr;
    cpu.halted = 0;  // a program left waiting in HALT would stall the next test's code
  }
  // A machine as a fresh start has it, whatever earlier cases changed; skips the test
  // when the default ROM is not installed.
  void fresh_machine() {
    setup_machine(PENTAGON, 128);
    build_flag_tables();
    std::vector<uint8_t> rom = read_bytes(DEFAULT_ROM);
    if (rom.size() != PAGE_SIZE) GTEST_SKIP() << "default ROM not found: " << DEFAULT_ROM;
    conf.beta128 = 0;
    conf.tape_auto_start = 1;
    conf.tape_traps = 1;
    conf.sound_enabled = 0;
    if (painted) conf.full_scr = 0;
    for (unsigned page = 0; page < 4; page++) place_rom_page(page, rom.data());
    set_rom_size(64);
    if (painted) {
      init_video_tables();
      plug_video_devices();
      apply_video_settings();
      std::memset(frame_buffer, 0, sizeof frame_buffer);
    }
    tape_clear();
    tape_attach_devices();
    tape_status = nullptr;
    reset(RT_BASIC48);
  }
  // One frame as the frame loop runs it: through the debug runner while a
  // debug_check_hook is set.
  virtual void frame() {
    if (painted) video_frame_start();
    if (debug_check_hook) {
      cpu.mem_if = &main_debug_mem;
      run_frame_debug();
    } else {
      cpu.mem_if = &main_fast_mem;
      run_frame();
    }
    if (painted) video_frame_end();
    wrap_frame();
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) frame();
  }
  // Holds keys (half-row, bit pairs) for a few frames, then releases them.
  void press(std::initializer_list<std::pair<int, int>> keys) {
    for (auto [row, bit] : keys) zx_keys[row] &= uint8_t(~(1 << bit));
    frames(6);
    std::fill(std::begin(zx_keys), std::end(zx_keys), 0xFF);
    frames(6);
  }
  // LOAD "" on the default ROM, which takes BASIC letter by letter.
  void type_load() {
    for (auto key : {std::pair{6, 1}, {5, 1}, {1, 0}, {1, 2}}) press({key});  // L O A D
    press({{7, 1}, {5, 0}});  // SYMBOL SHIFT + P: "
    press({{7, 1}, {5, 0}});
    press({{6, 0}});  // ENTER
  }

  EmulatorConfig saved;
  bool painted = false;  // the painter runs with every frame, into a cleared frame buffer
};
