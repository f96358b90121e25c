/*
 * Checks the emulated AY chip from register writes through to rendered samples. Registers are
 * written by selecting one and then writing it at a time; render_to carries the chip on in ticks
 * of an eighth of its clock, and closing a frame delivers samples. Some tests drive render_to by
 * hand and read the generator state, others run whole frames and measure the output. The chips,
 * conf and machine are globals shared by the tests, so a test calls configure first, and writes
 * timed within a frame belong between sound_frame_start_at and sound_frame_end_at.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/machine.h"
#include "test_sound_util.h"

namespace {

using namespace sound_test;

// Six percentages in the order A left, A right, B left, B right, C left, C right.
const int LEFT_A_ONLY[6] = {100, 0, 0, 0, 0, 0};
const int A_LEFT_B_RIGHT[6] = {100, 0, 0, 100, 0, 0};

void write(AyChip& chip, uint8_t reg, uint8_t value, uint32_t t = 0) {
  chip.select_register(reg);
  chip.write_register(t, value);
}

struct AyTest : ::testing::Test {
  // conf is global, so the defaults are put back here to keep one test's clock or sound switch out
  // of the next.
  void TearDown() override { conf = EmulatorConfig{}; }
};

TEST_F(AyTest, ToneFrequencyIsClockOver16Periods) {
  struct Case {
    uint32_t clock;
    uint16_t period;
  };
  // Clock 1774400 with period 252 gives 1774400 / 4032, about 440 Hz. Period 4095 gives about 27
  // Hz, so the 100 frames, two seconds of sound, still hold some 54 periods to measure.
  for (Case c : {Case{1774400, 50}, Case{1774400, 252}, Case{1774400, 1000}, Case{1774400, 4095},
                 Case{3500000, 100}, Case{1750000, 300}, Case{1774400, 17}}) {
    configure(1, AY_TYPE_YM2149, false, LEFT_A_ONLY);
    conf.ay_fq = c.clock;
    // The clock changes after configure has run, so the timings have to be derived again before
    // anything is rendered.
    reset_sound_timings();
    AyChip& ay = ay_chips[0];
    // The 12-bit period is split over two registers: 1000 is 0x3E8, so register 0 gets 0xE8 and
    // register 1 gets 3.
    write(ay, 0, uint8_t(c.period));
    write(ay, 1, uint8_t(c.period >> 8));
    write(ay, 7, 0x3E);  // tone A only
    write(ay, 8, 15);
    Samples s;
    run_frames(s, 100);
    double expected = c.clock / (16.0 * c.period);
    EXPECT_NEAR(measured_frequency(s.left, 882), expected, expected * 0.005)
        << c.clock << " / " << c.period;
    EXPECT_EQ(*std::max_element(s.right.begin(), s.right.end()), 0);  // B and C silent, A left only
  }
}

TEST_F(AyTest, TonePeriodZeroTogglesLikePeriodOne) {
  configure(1);
  for (uint8_t period : {0, 1}) {
    AyChip& ay = ay_chips[0];
    write(ay, 0, period);
    write(ay, 1, 0);
    // The first pass leaves chip_t at 8, and without this render_to(1) would lie in the past.
    // Clearing the counter as well gives both periods the same phase. A flip on every tick makes a
    // full wave of 2 ticks, or 16 clocks, which is the clock / 16 formula at period 1.
    ay.chip_t = 0;
    ay.tone_count[0] = 0;
    uint32_t bit = ay.tone_bit[0];
    for (uint32_t t = 1; t <= 8; t++) {
      ay.render_to(t);
      EXPECT_NE(ay.tone_bit[0], bit) << int(period) << " " << t;
      bit = ay.tone_bit[0];
    }
  }
}

// Envelope levels over two periods from the shape's four bits: continue, attack,
// alternate, hold.
std::vector<uint32_t> expected_envelope(uint8_t shape) {
  // Shape 0x0A has continue and alternate set: it falls from 31 to 0, then climbs from 0 to 31.
  bool cont = shape & 8, attack = shape & 4, alternate = shape & 2, hold = shape & 1;
  std::vector<uint32_t> out;
  auto ramp = [&](bool up) {
    for (uint32_t i = 0; i < 32; i++) out.push_back(up ? i : 31 - i);
  };
  ramp(attack);
  if (!cont) {
    out.insert(out.end(), 32, 0);
  } else if (hold) {
    // Held shapes stay where the ramp ended unless alternate flips the level. Shape 0x0D rises and
    // stays at 31, 0x0B falls and jumps to 31, 0x09 falls and stays at 0.
    out.insert(out.end(), 32, attack != alternate ? 31 : 0);
  } else {
    ramp(alternate ? !attack : attack);
  }
  return out;
}

TEST_F(AyTest, EnvelopeShapesOverTwoPeriods) {
  configure(1);
  AyChip& ay = ay_chips[0];
  const uint32_t period = 3;
  write(ay, 11, period);
  write(ay, 12, 0);
  for (uint8_t shape = 0; shape < 16; shape++) {
    // Only the clock is rewound; the shape write that follows restarts the envelope itself, so
    // nothing of the last shape carries over.
    ay.chip_t = 0;
    write(ay, 13, shape);
    std::vector<uint32_t> seen;
    for (uint32_t step = 0; step < 64; step++) {
      // Step 0 reads the starting level before a tick has passed. After that the level moves once
      // per 3 ticks, so 64 readings cover two ramps of 32.
      ay.render_to(step * period);
      seen.push_back(ay.env_level);
    }
    EXPECT_EQ(seen, expected_envelope(shape)) << "shape " << int(shape);
  }
}

TEST_F(AyTest, EnvelopeRestartsOnEveryShapeWrite) {
  configure(1);
  AyChip& ay = ay_chips[0];
  write(ay, 11, 1);
  write(ay, 13, 0x0C);
  ay.chip_t = 0;
  ay.render_to(10);
  EXPECT_EQ(ay.env_level, 10u);
  // Register 13 is exempt from the rule that an unchanged value does nothing, which
  // UnchangedValuesRenderNothing checks for register 2: writing it is itself the restart.
  write(ay, 13, 0x0C);  // the same value again
  EXPECT_EQ(ay.env_level, 0u);
  // Bit 4 hands the channel's level to the envelope, so the fixed level has to drop to 0.
  write(ay, 8, 0x10);
  EXPECT_EQ(ay.env_mode[0], ~0u);
  EXPECT_EQ(ay.fixed_level[0], 0u);
}

TEST_F(AyTest, NoiseRegisterHasTheFull17BitPeriod) {
  configure(1);
  AyChip& ay = ay_chips[0];
  write(ay, 6, 0);  // one shift per tick
  ay.chip_t = 0;
  ay.render_to(1);
  const uint32_t first = ay.noise_shift & 0x1FFFF;
  const uint32_t full = (1u << 17) - 1;
  uint32_t repeats_at = 0;
  int ones = 0;
  // The reference state is the one after tick 1, so a return at tick t means a period of t - 1.
  // The bound full + 1 just admits the expected 131071; with no return repeats_at stays 0 and the
  // check fails.
  for (uint32_t t = 2; t <= full + 1; t++) {
    ay.render_to(t);
    ones += ay.noise_bit != 0;
    if ((ay.noise_shift & 0x1FFFF) == first) {
      repeats_at = t - 1;
      break;
    }
  }
  EXPECT_EQ(repeats_at, full);
  // The register never reaches all ones (the XNOR feedback's stuck state), so a
  // period holds 2^16 - 1 ones and as many zeros plus one.
  EXPECT_EQ(ones, int(full / 2));
}

TEST_F(AyTest, NoisePeriodOneShiftsEverySecondTick) {
  configure(1);
  AyChip& ay = ay_chips[0];
  write(ay, 6, 1);
  ay.chip_t = 0;
  // With the counter at a known phase, 20 ticks at period 1 give 10 shifts. Unlike for tones,
  // noise period 0 is not the same as 1: it shifts on each tick.
  ay.noise_count = 0;
  uint32_t last = ay.noise_shift;
  int shifts = 0;
  for (uint32_t t = 1; t <= 20; t++) {
    ay.render_to(t);
    if (ay.noise_shift != last) shifts++;
    last = ay.noise_shift;
  }
  EXPECT_EQ(shifts, 10);
}

TEST_F(AyTest, RegistersAreStoredMasked) {
  configure(1);
  AyChip& ay = ay_chips[0];
  const uint8_t masks[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                             0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
  for (uint8_t r = 0; r < 16; r++) {
    // Writing all ones makes the value read back equal to the register's mask.
    write(ay, r, 0xFF);
    EXPECT_EQ(ay.read_register(), masks[r]) << int(r);
  }
  ay.select_register(16);
  EXPECT_EQ(ay.read_register(), 0xFF);
}

TEST_F(AyTest, HighRegisterNumbersByChipType) {
  struct Case {
    uint8_t type;
    uint8_t reg15_after;
  };
  for (Case c : {Case{AY_TYPE_AY8910, 0x5A}, Case{AY_TYPE_YM2149, 0x00}}) {
    configure(1, c.type);
    AyChip& ay = ay_chips[0];
    // Starting from a known 0 tells an ignored write from a stored one, even if 0x5A is left from
    // the AY-3-8910 case.
    write(ay, 15, 0);
    write(ay, 0x1F, 0x5A);  // the AY-3-8910 sees register 15, the YM ignores it
    EXPECT_EQ(ay.regs[15], c.reg15_after) << int(c.type);
  }
}

TEST_F(AyTest, UnchangedValuesRenderNothing) {
  configure(1);
  AyChip& ay = ay_chips[0];
  sound_frame_start_at(0);
  write(ay, 2, 0x40, 0);
  write(ay, 2, 0x40, 10000);
  EXPECT_EQ(ay.chip_t, 0u);
  write(ay, 2, 0x41, 10000);
  // clock_ratio is chip ticks per t-state with 14 fraction bits; 10000 t-states come to about 618
  // ticks. Only the write that changes the value brings the chip up to its time.
  EXPECT_EQ(ay.chip_t, (10000 * ay.clock_ratio) >> 14);
  sound_frame_end_at(FRAME_T);
}

TEST_F(AyTest, FixedVolumeWithoutGeneratorsIsConstant) {
  configure(1, AY_TYPE_YM2149, false, LEFT_A_ONLY);
  AyChip& ay = ay_chips[0];
  // With tone and noise off on all channels the output stays open at its volume instead of going
  // silent.
  write(ay, 7, 0x3F);
  write(ay, 8, 9);
  Samples s;
  run_frames(s, 2);
  // A 4-bit volume v uses entry 2v + 1 of the 32-step table, so 9 reads entry 19 and 15 reads the
  // top entry, 31.
  uint32_t level = ay.level[AY_A_LEFT][2 * 9 + 1];
  EXPECT_GT(level, 0u);
  EXPECT_EQ(s.left[1500], int16_t(level));
  EXPECT_EQ(s.left[1000], s.left[1700]);
}

TEST_F(AyTest, LevelTablesScaleVolumeTableAndStereo) {
  configure(1);
  AyChip& ay = ay_chips[0];
  const int stereo[6] = {100, 50, 0, 10, 66, 100};
  ay.set_volumes(4000, default_volume_table(), stereo);
  EXPECT_EQ(ay.level[AY_A_LEFT][31], 4000u / 3);  // full table value, 100 %: a third
  // 4000 × 50 / 300, rounded down. Dividing by 300 rather than 100 keeps three full channels on
  // one side within 4000.
  EXPECT_EQ(ay.level[AY_A_RIGHT][31], 666u);
  EXPECT_EQ(ay.level[AY_B_LEFT][31], 0u);
  EXPECT_EQ(ay.level[AY_A_LEFT][0], 0u);
  EXPECT_EQ(ay.level[AY_A_LEFT][14], ay.level[AY_A_LEFT][15]);
  EXPECT_EQ(ay.fm_volume, 3200);
}

TEST_F(AyTest, ResetClearsTheToneRegistersButNotThePorts) {
  configure(1);
  AyChip& ay = ay_chips[0];
  for (uint8_t r = 0; r < 16; r++) write(ay, r, 0x0A);
  ay.reset(0);
  for (uint8_t r = 0; r < 14; r++) EXPECT_EQ(ay.regs[r], 0) << int(r);
  EXPECT_EQ(ay.regs[14], 0x0A);
  EXPECT_EQ(ay.regs[15], 0x0A);
  EXPECT_EQ(ay.selected, 0);
  // Volume 0 maps to entry 1 of the level table, not to 0.
  EXPECT_EQ(ay.fixed_level[0], 1u);
}

TEST_F(AyTest, WritesReachOnlyTheChosenChip) {
  for (uint8_t scheme : {3, 4, 5}) {
    configure(scheme);
    for (unsigned chip = 0; chip < 2; chip++) {
      ay_port_select(chip, 8);
      // The two chips get different values, 5 and 6, so a write that reaches the wrong chip shows
      // up.
      ay_port_write(chip, uint8_t(5 + chip), 0);
    }
    EXPECT_EQ(ay_chips[0].regs[8], 5) << int(scheme);
    EXPECT_EQ(ay_chips[1].regs[8], 6) << int(scheme);
    EXPECT_EQ(ay_port_read(1), 6) << int(scheme);
  }
}

TEST_F(AyTest, PseudoTurboReplaysOneFrameLaterOnTheOtherSide) {
  configure(2, AY_TYPE_YM2149, false, A_LEFT_B_RIGHT);
  // Chip 1 mirrors the preset: its channel A sounds on the right.
  EXPECT_EQ(ay_chips[1].level[AY_A_RIGHT][31], ay_chips[0].level[AY_A_LEFT][31]);
  EXPECT_EQ(ay_chips[1].level[AY_A_LEFT][31], 0u);
  AyChip& ay = ay_chips[0];
  Samples first, second;
  sound_frame_start_at(0);
  ay_tone_a(100, 1000);
  sound_frame_end_at(FRAME_T);
  collect(first);
  // The registers are already copied when the first frame closes, but chip 1 plays them only
  // during the next one. That is why the right side is still silent in first and sounds in second.
  EXPECT_EQ(ay_chips[1].regs[0], 100);
  EXPECT_EQ(ay_chips[1].regs[8], 15);
  run_frames(second, 1);
  EXPECT_EQ(*std::max_element(first.right.begin(), first.right.end()), 0);
  EXPECT_GT(*std::max_element(second.right.begin(), second.right.end()), 1000);
  EXPECT_GT(*std::max_element(first.left.begin(), first.left.end()), 1000);
  (void)ay;
}

TEST_F(AyTest, NolkSelectBytesChooseTheChipAndFmFlags) {
  configure(5, AY_TYPE_YM2203);
  EXPECT_EQ(machine.active_ay, 1u);  // the reset's select of #FF
  EXPECT_EQ(ay_chips[1].fm_mute, 1);
  EXPECT_EQ(ay_port_read(1), 0xFF);  // register reads on, register #FF selected
  // Bit 0 picks the chip, bit 1 asks for register reads and bit 2 mutes FM. 0xF9 ends in 001: chip
  // 1, FM heard, status reads.
  ay_port_select(1, 0xF9);
  EXPECT_EQ(ay_chips[1].fm_mute, 0);
  EXPECT_EQ(ay_port_read(1), 0x7F);  // FM status: register reads not asked for
  ay_port_select(0, 0xFE);           // bit 2 mute, bit 1 register reads
  EXPECT_EQ(ay_chips[0].fm_mute, 1);
  EXPECT_EQ(ay_chips[0].fm_read_regs, 1);
  ay_port_select(0, 8);
  ay_port_write(0, 12, 0);
  EXPECT_EQ(ay_port_read(0), 12);
  configure(5, AY_TYPE_YM2149);
  ay_port_select(0, 8);
  ay_port_write(0, 3, 0);
  EXPECT_EQ(ay_port_read(0), 3);  // not a YM2203: plain register reads
}

TEST_F(AyTest, SoundOffWritesApplyWithoutRendering) {
  configure(1);
  conf.sound_enabled = 0;
  sound_frame_start_at(0);
  // With sound off each time becomes 0, so the register changes while the chip's clock stands
  // still.
  EXPECT_EQ(sound_frame_time(5000), 0u);
  ay_port_select(0, 8);
  ay_port_write(0, 7, sound_frame_time(5000));
  EXPECT_EQ(ay_chips[0].chip_t, 0u);
  EXPECT_EQ(ay_chips[0].regs[8], 7);
  sound_frame_end_at(FRAME_T);
  EXPECT_EQ(ay_chips[0].chip_t, 0u);
}

}  // namespace

namespace {

// A register setup written in the listed order on a freshly configured chip.
struct BulkCase {
  const char* what;
  std::vector<std::pair<uint8_t, uint8_t>> regs;
};

// Renders `ticks` chip ticks one render_to per tick or in uneven chunks; returns the samples.
std::vector<uint32_t> render_chip(AyChip& chip, uint32_t ticks, bool tick_by_tick) {
  // Both renderings use the same ring, so what the first one left must not end up in the second's
  // samples.
  std::memset(mix_ring, 0, sizeof mix_ring);
  chip.frame_start();
  chip.chip_t = 0;
  static const uint32_t chunks[] = {1, 7, 300, 5000, 2, 1234};
  uint32_t i = 0;
  while (chip.chip_t < ticks) {
    // One round of chunks is 6544 ticks, so 40000 ticks take six rounds and part of a seventh,
    // whose 5000 is cut to 428.
    uint32_t step = tick_by_tick ? 1 : chunks[i++ % 6];
    chip.render_to(std::min(ticks, chip.chip_t + step));
  }
  uint32_t n = chip.end_frame(chip.chip_t);
  return std::vector<uint32_t>(mix_ring, mix_ring + n);
}

TEST(AyBulk, JumpsBetweenEventsMatchTickByTickStepping) {
  const std::vector<BulkCase> cases = {
      {"after reset", {}},
      {"silent tones at period 0, noise off", {{7, 0x38}, {8, 0}, {9, 0}, {10, 0}}},
      {"one loud tone, two silent", {{0, 37}, {7, 0x38}, {8, 15}}},
      {"noise on a silent channel, tone on another", {{6, 3}, {7, 0x36}, {8, 0}, {9, 12}, {2, 90}}},
      {"envelope on A, noise on B", {{11, 5}, {13, 0x0E}, {8, 0x10}, {6, 1}, {7, 0x2F}, {9, 9}}},
      {"holding envelope", {{11, 2}, {13, 0x09}, {8, 0x10}, {7, 0x3F}}},
      {"all generators busy", {{0, 3}, {2, 11}, {4, 200}, {6, 0}, {7, 0}, {8, 15}, {9, 0x10}, {10, 7},
                               {11, 1}, {13, 0x0A}}},
  };
  for (const BulkCase& c : cases) {
    configure(1);
    AyChip& chip = ay_chips[0];
    for (auto [reg, value] : c.regs) {
      chip.select_register(reg);
      chip.write_register(0, value);
    }
    // Copied after the register writes and before any rendering, so both chips start from the same
    // state.
    AyChip by_tick = chip;
    std::vector<uint32_t> bulk = render_chip(chip, 40000, false);
    std::vector<uint32_t> single = render_chip(by_tick, 40000, true);
    EXPECT_EQ(bulk, single) << c.what;
    // Equal samples are not enough: a silent channel could drift out of phase unheard, so the
    // generator states are compared too.
    EXPECT_EQ(chip.noise_shift, by_tick.noise_shift) << c.what;
    EXPECT_EQ(chip.env_level, by_tick.env_level) << c.what;
    EXPECT_EQ(chip.env_count, by_tick.env_count) << c.what;
    for (int ch = 0; ch < 3; ch++) {
      EXPECT_EQ(chip.tone_bit[ch], by_tick.tone_bit[ch]) << c.what << " " << ch;
      EXPECT_EQ(chip.tone_count[ch], by_tick.tone_count[ch]) << c.what << " " << ch;
    }
  }
}

}  // namespace

namespace {

TEST(AyShapeWrite, TimeBeforeAShapeWriteRunsTheOldShape) {
  const int left_a[6] = {100, 0, 0, 0, 0, 0};
  configure(1, AY_TYPE_YM2149, false, left_a);
  AyChip& ay = ay_chips[0];
  const std::pair<uint8_t, uint8_t> setup[] = {{7, 0x3F}, {8, 0x10}, {11, 100}, {12, 0}, {13, 0x08}};
  for (auto [reg, value] : setup) {
    ay.select_register(reg);
    ay.write_register(0, value);
  }
  // The falling sawtooth (shape 8) wraps from 0 to 31 after 3200 chip ticks; shape 9,
  // written at tick 4000, would have held at 0 from there.
  sound_frame_start_at(0);
  ay.select_register(13);
  // Turns tick 4000 back into t-states; the + 1 makes up for both divisions rounding down, so the
  // write does not land a tick early.
  ay.write_register((4000u << 14) / ay.clock_ratio + 1, 0x09);
  sound_frame_end_at(FRAME_T);
  Samples s;
  collect(s);
  // Ticks 3300 to 3900 are samples 656 to 774. The second ramp falls there from level 30 to 25, so
  // a floor of 24 holds, whereas shape 9 applied too early would give 0.
  const size_t from = 3300 * RATE / 221800, to = 3900 * RATE / 221800;
  for (size_t i = from; i < to; i++) ASSERT_GE(s.left[i], int16_t(ay.level[AY_A_LEFT][24])) << i;
}

}  // namespace
