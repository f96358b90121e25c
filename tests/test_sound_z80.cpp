// Sound driven by small Z80 programs through the processor, the port map and the chips.
#include <gtest/gtest.h>

#include "app/emul.h"
#include "test_memory_fixture.h"
#include "test_sound_util.h"

namespace {

using namespace sound_test;

constexpr uint32_t ORIGIN = 0x8000;

struct SoundZ80Test : ::testing::Test {
  std::vector<uint8_t> code;

  // OUT (#FFFD),reg; OUT (#BFFD),value.
  void ay_write(uint8_t reg, uint8_t value) {
    code.insert(code.end(), {0x01, 0xFD, 0xFF, 0x3E, reg, 0xED, 0x79,  // LD BC,#FFFD; LD A,r; OUT (C),A
                             0x06, 0xBF, 0x3E, value, 0xED, 0x79});     // LD B,#BF; LD A,v; OUT (C),A
  }
  // Loads the program at ORIGIN and runs `frames` frames of the machine with sound.
  Samples run(int frames) {
    setup_machine(PENTAGON, 128);
    configure(1, AY_TYPE_YM2149, false, default_stereo());
    frame_tstates = FRAME_T;
    for (size_t i = 0; i < code.size(); i++) main_fast_mem.write(uint32_t(ORIGIN + i), code[i]);
    cpu.pc = ORIGIN;
    Samples s;
    for (int f = 0; f < frames; f++) {
      sound_frame_start();
      run_frame();
      sound_frame_end();
      machine.t_total += frame_tstates;
      cpu.t -= frame_tstates;
      collect(s);
    }
    return s;
  }
  void TearDown() override {
    conf = EmulatorConfig{};
    devices = PortDevices{};
  }
};

TEST_F(SoundZ80Test, AyToneProgrammedByTheProcessor) {
  for (uint16_t period : {200, 713}) {
    code = {0xF3};  // DI
    ay_write(0, uint8_t(period));
    ay_write(1, uint8_t(period >> 8));
    ay_write(7, 0x3E);
    ay_write(8, 15);
    code.insert(code.end(), {0x18, 0xFE});  // JR $
    Samples s = run(60);
    double expected = 1774400.0 / (16.0 * period);
    EXPECT_NEAR(measured_frequency(s.left, 882), expected, expected * 0.005) << period;
  }
}

TEST_F(SoundZ80Test, BeeperLoopPitchFollowsItsTStates) {
  code = {0xF3, 0xAF,              // DI; XOR A
          0xEE, 0x10,              // loop: XOR #10       7
          0xD3, 0xFE,              // OUT (#FE),A        11
          0x06, 0x64,              // LD B,100            7
          0x10, 0xFE,              // DJNZ $        13 × 99 + 8
          0x18, 0xF6};             // JR loop            12
  Samples s = run(50);
  const double half_period = 7 + 11 + 7 + 13 * 99 + 8 + 12;
  double expected = FRAME_T * 50 / (2 * half_period);
  EXPECT_NEAR(measured_frequency(s.left, 882), expected, expected * 0.001);
  EXPECT_EQ(*std::max_element(s.left.begin(), s.left.end()), 4000);
  EXPECT_EQ(*std::min_element(s.left.begin(), s.left.end()), 0);
}

}  // namespace
