/*
 * Checks sound from the CPU's side, through port_out and port_in on a bare Pentagon. One group of
 * tests writes AY registers under each wiring scheme and looks at which chip received them or
 * answers a read. The last one sets cpu.t before its port writes and checks that they are heard at
 * that time. The fixture sets up the machine before each test and clears conf, machine and devices
 * after it.
 */
#include <gtest/gtest.h>

#include "test_memory_fixture.h"
#include "test_sound_util.h"

namespace {

using namespace sound_test;

struct Out {
  uint32_t port;
  uint8_t value;
};

struct SoundPortsTest : ::testing::Test {
  // A bare Pentagon: no DOS ports, nothing paged in from earlier tests.
  void SetUp() override {
    setup_machine(PENTAGON, 128);
  }
  void TearDown() override {
    conf = EmulatorConfig{};
    machine = MachineState{};
    devices = PortDevices{};
  }
};

TEST_F(SoundPortsTest, SchemesRouteWritesToTheirChip) {
  struct Case {
    const char* name;
    uint8_t scheme;
    std::vector<Out> writes;
    int reg8_chip0, reg8_chip1;  // register 8 of each chip afterwards
  };
  // Ports 0xEFFD and 0xAFFD are 0xFFFD and 0xBFFD with A12 clear; scheme 1 treats them alike,
  // scheme 3 uses the bit to pick the chip. In scheme 2 chip 1 stays at 0 because its copy is made
  // when a frame closes, and none is run here.
  const std::vector<Case> cases = {
      {"none", 0, {{0xFFFD, 8}, {0xBFFD, 9}}, 0, 0},
      {"single", 1, {{0xFFFD, 8}, {0xBFFD, 9}, {0xEFFD, 8}, {0xAFFD, 4}}, 4, 0},
      {"pseudo", 2, {{0xFFFD, 8}, {0xBFFD, 9}}, 9, 0},
      {"quadro A12 set", 3, {{0xFFFD, 8}, {0xBFFD, 11}}, 0, 11},
      {"quadro A12 clear", 3, {{0xEFFD, 8}, {0xAFFD, 12}}, 12, 0},
      {"quadro both", 3, {{0xEFFD, 8}, {0xFFFD, 8}, {0xAFFD, 1}, {0xBFFD, 2}}, 1, 2},
      {"ruv chip 1", 4, {{0x001F, 1}, {0xFFFD, 8}, {0xBFFD, 3}}, 0, 3},
      {"ruv back to 0", 4, {{0x001F, 1}, {0x001F, 0}, {0xFFFD, 8}, {0xBFFD, 7}}, 7, 0},
      {"nolk chip 0", 5, {{0xFFFD, 0xFE}, {0xFFFD, 8}, {0xBFFD, 5}}, 5, 0},
      {"nolk chip 1", 5, {{0xFFFD, 0xFE}, {0xFFFD, 0xFF}, {0xFFFD, 8}, {0xBFFD, 6}}, 0, 6},
  };
  for (const Case& c : cases) {
    configure(c.scheme);
    for (const Out& w : c.writes) port_out(w.port, w.value);
    EXPECT_EQ(ay_chips[0].regs[8], c.reg8_chip0) << c.name;
    EXPECT_EQ(ay_chips[1].regs[8], c.reg8_chip1) << c.name;
  }
}

TEST_F(SoundPortsTest, RegisterReadsAnswerFromTheChosenChip) {
  configure(3);
  // Each chip remembers its own selected register, so both can still be read after the writes to
  // the other.
  port_out(0xFFFD, 7);
  port_out(0xBFFD, 0x15);
  port_out(0xEFFD, 7);
  port_out(0xAFFD, 0x2A);
  EXPECT_EQ(port_in(0xFFFD), 0x15);
  EXPECT_EQ(port_in(0xEFFD), 0x2A);
  configure(0);
  EXPECT_EQ(port_in(0xFFFD), 0xFF);
}

TEST_F(SoundPortsTest, NolkResetMakesTheSecondChipCurrent) {
  configure(5);
  // Forced to the first chip so that the 1 below can only come from the reset.
  machine.active_ay = 0;
  sound_reset();
  EXPECT_EQ(machine.active_ay, 1u);
  port_out(0xFFFD, 9);
  port_out(0xBFFD, 13);
  EXPECT_EQ(ay_chips[1].regs[9], 13);
}

TEST_F(SoundPortsTest, PortWritesAreHeardAtTheirTStates) {
  configure(1, AY_TYPE_YM2149, false, default_stereo());
  conf.covox_fb = 1;
  conf.saa1099 = 1;
  sound_frame_start_at(0);
  cpu.t = 35840;  // half the frame
  port_out(0x00FE, 0x10);  // beeper on
  port_out(0x00FB, 128);   // covox: 128 × 8192 / 256
  cpu.t = 40000;
  port_out(0x01FF, 0x08);
  port_out(0x00FF, 200);
  sound_frame_end_at(FRAME_T);
  cpu.t = 0;
  EXPECT_EQ(int16_t(sound_block.samples[100]), 0);
  // The beeper's 4000 plus the covox's 128 × 32. The SAA1099 adds nothing, as only a frequency was
  // written to it.
  EXPECT_EQ(int16_t(sound_block.samples[800]), 4000 + 4096);
  EXPECT_EQ(int16_t(sound_block.samples[800] >> 16), 4000 + 4096);
  EXPECT_EQ(saa.channels[0].frequency, 200u);
  EXPECT_EQ(saa.passed_saa, 31250u / 50);  // one frame of SAA1099 ticks
}

}  // namespace
