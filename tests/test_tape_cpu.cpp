// The processor-side tape speed-ups: the ROM loader trap and the loop accelerator.
#include <gtest/gtest.h>

#include <vector>

#include "machine_fixture.h"
#include "media/tape.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes tap_block(const Bytes& body) {
  Bytes t = {uint8_t(body.size()), uint8_t(body.size() >> 8)};
  t.insert(t.end(), body.begin(), body.end());
  return t;
}

class TapeCpu : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = conf;
    setup_machine(PENTAGON, 128);
    reset(RT_BASIC48);
    machine.p7FFD = 0x30;
    set_banks();
    tape_status = nullptr;
    tape_clear();
  }
  void TearDown() override {
    conf = saved;
    tape_clear();
  }
  // The ROM loader entered for `length` data bytes at 0x8000 with A and F clear, the tape started.
  static void enter_loader(uint32_t length) {
    tape_start(tape_now());
    cpu.pc = 0x056B;
    cpu.ix = 0x8000;
    cpu.de = length;
    cpu.af = 0;
  }
  void code(const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) main_fast_mem.write(uint32_t(0x8000 + i), bytes[i]);
    cpu.pc = 0x8000;
  }
  EmulatorConfig saved;
};
}  // namespace

TEST_F(TapeCpu, TrapLoadsABlockAtOnce) {
  Bytes tap = tap_block({0xFF, 1, 2, 3, 4, 5, 0xFF ^ 1 ^ 2 ^ 3 ^ 4 ^ 5});
  ASSERT_EQ(load_tap(tap.data(), tap.size()), 1);
  enter_loader(3);
  tape_trap();
  EXPECT_EQ(cpu.pc, 0x05DFu);
  EXPECT_EQ(main_fast_mem.read(0x8000), 1);
  EXPECT_EQ(main_fast_mem.read(0x8002), 3);
  EXPECT_EQ(main_fast_mem.read(0x8003), 0);  // only DE bytes are stored
  EXPECT_EQ(cpu.ix, 0x8003u);
  EXPECT_EQ(cpu.de, 0u);
  EXPECT_EQ(cpu.bc, 0xB001u);
  EXPECT_EQ(cpu.hl, 4u);  // H = 0, L = the byte read after the data
  EXPECT_TRUE(cpu.af & 1);
  EXPECT_TRUE(tape.playing);

  // Asking for more than the tape holds runs into the end: the ROM's failure exit.
  ASSERT_EQ(load_tap(tap.data(), tap.size()), 1);
  enter_loader(10);
  tape_trap();
  EXPECT_EQ(cpu.pc, 0x05E2u);
  EXPECT_FALSE(cpu.af & 1);
  EXPECT_FALSE(tape.playing);

  // Only pilot pulses: no sync, the tape just stops where it is.
  Bytes tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x12, 0x78, 0x08, 100, 0};
  ASSERT_EQ(load_tzx(tzx.data(), tzx.size()), 1);
  tape_start(tape_now());
  cpu.pc = 0x056B;
  tape_trap();
  EXPECT_EQ(cpu.pc, 0x056Bu);
  EXPECT_FALSE(tape.playing);

  // Not at the ROM loader, or the tape stopped: nothing happens.
  ASSERT_EQ(load_tap(tap.data(), tap.size()), 1);
  cpu.pc = 0x056B;
  tape_trap();
  EXPECT_EQ(cpu.pc, 0x056Bu);
}

TEST_F(TapeCpu, AcceleratorSkipsLoopIterations) {
  // One 10000 t-state pulse after the start edge; then the level goes high again.
  Bytes tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x13, 2, 0x10, 0x27, 0x10, 0x27};
  ASSERT_EQ(load_tzx(tzx.data(), tzx.size()), 1);
  const Bytes edge_wait = {0x04, 0xC8, 0x3E, 0x7F, 0xDB, 0xFE, 0x1F, 0xD0, 0xA9, 0xE6, 0x20, 0x28, 0xF3};
  const Bytes counting = {0x3E, 0x7F, 0xDB, 0xFE, 0xA9, 0xE6, 0x40, 0x20, 0x05, 0x05, 0x20, 0xF4};
  struct Case {
    const char* name;
    Bytes code;
    uint32_t a, b, c;  // registers before
    uint32_t a_after, b_after, t_added;
  } cases[] = {
      {"dec a", {0x3D, 0x20, 0xFD, 0xA7}, 10, 0, 0, 1, 0, 16 * 9},
      {"dec a from 0", {0x3D, 0x20, 0xFD, 0xA7}, 0, 0, 0, 1, 0, 16 * 255},
      {"djnz", {0x10, 0xFE}, 0, 200, 0, 0, 1, 13 * 199},
      {"jp nz", {0x3D, 0xC2, 0x00, 0x80}, 3, 0, 0, 1, 0, 14 * 2},
      // low level, C bit 5 clear: iterations until the edge at 10000 (first read at 1)
      {"edge wait", edge_wait, 0, 0x10, 0x00, 0, 0x10 + 170, 59 * 170},
      {"edge wait to the limit", edge_wait, 0, 0xF0, 0x00, 0, 0xFF, 59 * 15},
      {"edge wait at the limit", edge_wait, 0, 0xFF, 0x00, 0, 0xFF, 0},
      {"edge already there", edge_wait, 0, 0x10, 0x20, 0, 0x10, 0},
      {"counting loop", counting, 0, 0x80, 0x00, 0, 1, 52 * 127},
  };
  conf.sound_enabled = 0;
  for (const Case& c : cases) {
    machine.t_total = 0;
    cpu.t = 0;
    tape_start(0);
    cpu.t = 1;
    tape_level_at(tape_now());  // the start edge: low until 10000
    code(c.code);
    cpu.af = c.a << 8;
    cpu.bc = c.b << 8 | c.c;
    EXPECT_EQ(tape_accelerate(), 1) << c.name;
    EXPECT_EQ(cpu.af >> 8, c.a_after) << c.name;
    EXPECT_EQ(cpu.bc >> 8, c.b_after) << c.name;
    EXPECT_EQ(cpu.t - 1, c.t_added) << c.name;
    EXPECT_EQ(cpu.pc, 0x8000u) << c.name;
  }
  code({0x3D, 0xC2, 0x01, 0x80});  // a JP NZ elsewhere is no delay loop
  EXPECT_EQ(tape_accelerate(), 0);
  code({0x00, 0x00});
  EXPECT_EQ(tape_accelerate(), 0);
}
