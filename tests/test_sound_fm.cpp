/*
 * Checks the FM part of the YM2203, partly through AyChip and partly on a bare FmCore. The tests
 * through the chip write registers, run frames and measure the sound. Those on the core write an
 * address to port 0 and data to port 1, call generate, and inspect operators and channels
 * directly. Pitch needs its high byte written before the low one, and a note is keyed on after its
 * other registers are set.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "test_sound_util.h"

namespace {

using namespace sound_test;

void fm_write(AyChip& chip, uint8_t reg, uint8_t value) {
  chip.select_register(reg);
  chip.write_register(0, value);
}

// Channel 1 as one sine carrier: algorithm 7, operator 4 loud, operators 1-3 silent.
void single_carrier(AyChip& ay, uint16_t fnum, uint8_t block) {
  fm_write(ay, 0xB0, 0x07);
  // Algorithm 7 sends all four operators to the output, so the three unused ones have to be turned
  // down to 0x7F.
  for (uint8_t op : {0x00, 0x04, 0x08}) fm_write(ay, 0x40 + op, 0x7F);
  fm_write(ay, 0x3C, 0x01);  // multiple 1
  fm_write(ay, 0x4C, 0x00);
  fm_write(ay, 0x5C, 0x1F);  // fastest attack
  fm_write(ay, 0x6C, 0x00);
  fm_write(ay, 0x7C, 0x00);
  fm_write(ay, 0x8C, 0x0F);
  // The high byte only waits in a latch until the low byte arrives, so it goes first. Fnum 1000 in
  // block 4 is 0x23, then 0xE8.
  fm_write(ay, 0xA4, uint8_t(block << 3 | fnum >> 8));
  fm_write(ay, 0xA0, uint8_t(fnum));
  fm_write(ay, 0x28, 0x80);  // key on operator 4 of channel 1
}

struct FmTest : ::testing::Test {
  // Puts the global configuration back so that later tests start from the defaults.
  void TearDown() override { conf = EmulatorConfig{}; }
};

TEST_F(FmTest, NotePitchFollowsFnumAndBlock) {
  struct Case {
    uint16_t fnum;
    uint8_t block;
  };
  for (Case c : {Case{1000, 4}, Case{618, 4}, Case{1200, 2}, Case{700, 5}}) {
    configure(1, AY_TYPE_YM2203);
    AyChip& ay = ay_chips[0];
    fm_write(ay, 7, 0xFF);  // square-wave half silent
    single_carrier(ay, c.fnum, c.block);
    Samples s;
    run_frames(s, 50);
    // The YM2203 pitch: fnum × master clock × 2^(block − 1) / (72 × 2^20).
    double master = 2.0 * conf.ay_fq;
    // Fnum 1000 in block 4 with a 3548800 Hz master gives about 376 Hz. Halving after the shift
    // forms 2^(block - 1) without a negative shift count for block 0.
    double expected = c.fnum * master * double(1 << c.block) / 2 / (72.0 * 1048576.0);
    EXPECT_NEAR(measured_frequency(s.left, 882), expected, expected * 0.005)
        << c.fnum << " block " << int(c.block);
    EXPECT_GT(*std::max_element(s.left.begin(), s.left.end()), 100);
  }
}

TEST_F(FmTest, FmMuteFlagSilencesTheFmPart) {
  configure(1, AY_TYPE_YM2203);
  AyChip& ay = ay_chips[0];
  fm_write(ay, 7, 0xFF);
  single_carrier(ay, 1000, 4);
  // Set after the key-on, so a note is running and the flag alone has to keep it out of the
  // output.
  ay.fm_mute = 1;
  Samples s;
  run_frames(s, 3);
  EXPECT_EQ(*std::max_element(s.left.begin() + 882, s.left.end()), 0);
}

TEST_F(FmTest, PrescalerSetsTheSquareWaveClock) {
  FmCore fm;
  fm.create(2 * 1774400, 44100);
  EXPECT_EQ(fm.prescaler, 2);
  EXPECT_EQ(fm.ssg_clock, 1774400u);
  double scale = fm.freq_scale;
  // 0x2F cuts the FM divider from 72 to 24, hence three times the step, and makes the square-wave
  // clock four times faster.
  fm.write(0, 0x2F);
  fm.write(1, 0);
  EXPECT_EQ(fm.ssg_clock, 7097600u);
  EXPECT_NEAR(fm.freq_scale, 3 * scale, 1e-9);
  fm.write(0, 0x2D);
  fm.write(1, 0);
  EXPECT_EQ(fm.ssg_clock, 1774400u);  // bit 1: index 2 again
  // The prescaler steps build on one another: 0x2E gives index 3 here because index 2 was selected
  // just before.
  fm.write(0, 0x2E);
  fm.write(1, 0);
  EXPECT_EQ(fm.ssg_clock, 3548800u);  // index 3: dividers 36 and 2
  EXPECT_NEAR(fm.freq_scale, 2 * scale, 1e-9);
}

TEST_F(FmTest, PrescalerWriteRetimesTheChipFromTheNextFrame) {
  configure(1, AY_TYPE_YM2203);
  AyChip& ay = ay_chips[0];
  EXPECT_EQ(ay.ticks_per_second, 1774400u / 8);
  sound_frame_start_at(0);
  ay.select_register(0x2F);
  ay.write_register(1000, 0);
  EXPECT_EQ(ay.ticks_per_second, 1774400u / 8);
  // Read in mid-frame, this is still where the frame began. The frame therefore has to end 882
  // samples on, at the old rate, and only then does the chip take up the new one.
  uint32_t position = ay.dst_pos;
  sound_frame_end_at(FRAME_T);
  EXPECT_EQ(ay.ticks_per_second, 7097600u / 8);
  EXPECT_EQ(ay.dst_pos, (position + 882) & MIX_RING_MASK);
  Samples s;
  run_frames(s, 2);
  EXPECT_EQ(s.left.size(), 2u * 882);
}

TEST_F(FmTest, KeyOnFromSilenceStartsTheAttackHalfway) {
  FmCore fm;
  fm.create(2 * 1774400, 44100);
  FmOperator& op = fm.channels[0].op[3];
  EXPECT_EQ(op.volume, 1023);
  fm.write(0, 0x28);
  fm.write(1, 0x80);
  EXPECT_EQ(op.state, FM_ATTACK);
  // Volume counts attenuation, 1023 being silence, so the attack starts at half of that, not from
  // the bottom.
  EXPECT_EQ(op.volume, 511);
  fm.write(1, 0x00);
  EXPECT_EQ(op.state, FM_RELEASE);
}

TEST_F(FmTest, FastAttackWithKeyScalingCompletesInOneStep) {
  FmCore fm;
  fm.create(2 * 1774400, 44100);
  FmOperator& op = fm.channels[0].op[0];
  fm.write(0, 0x50);
  fm.write(1, 0xDF);  // attack 31, key scale 3
  fm.write(0, 0xA4);
  fm.write(1, 0x3F);  // block 7, high fnum bits
  fm.write(0, 0xA0);
  fm.write(1, 0xFF);
  fm.write(0, 0x28);
  fm.write(1, 0x10);
  int16_t sample;
  fm.generate(&sample, 1);  // refresh: the key code reaches the rates
  // The first sample was needed to refresh the rates; the attack is now set back to its start to
  // be timed with them.
  op.state = FM_ATTACK;
  op.volume = 511;
  // Within one envelope tick the attack is done.
  for (int i = 0; i < 4 && op.state == FM_ATTACK; i++) fm.generate(&sample, 1);
  EXPECT_EQ(op.state, FM_DECAY);
  EXPECT_EQ(op.volume, 0);
}

TEST_F(FmTest, FrequencyLatchActsOnlyWithTheLowByte) {
  FmCore fm;
  fm.create(2 * 1774400, 44100);
  fm.write(0, 0xA0);
  fm.write(1, 0x80);
  uint32_t step = fm.channels[0].phasestep;
  fm.write(0, 0xA4);
  fm.write(1, 0x22);
  // The high byte alone must not change the pitch. Once the low byte follows, block 4 and fnum
  // 0x280 take effect together.
  EXPECT_EQ(fm.channels[0].phasestep, step);
  fm.write(0, 0xA0);
  fm.write(1, 0x80);
  EXPECT_EQ(fm.channels[0].block_fnum, (4u << 11) | 0x280);
  EXPECT_NE(fm.channels[0].phasestep, step);
}

TEST_F(FmTest, ChannelThreeSpecialModeOnlyWithMode40) {
  for (uint8_t mode : {0x40, 0x80}) {
    FmCore fm;
    fm.create(2 * 1774400, 44100);
    fm.write(0, 0x27);
    fm.write(1, mode);
    fm.write(0, 0xA6);
    fm.write(1, 0x20);
    fm.write(0, 0xA2);
    fm.write(1, 0x40);
    // Registers 0xAD and 0xA9 give operator 1 of channel 3 a pitch of its own. Only mode 0x40 uses
    // it; under 0x80 operators 1 and 4 both follow the channel's pitch.
    fm.write(0, 0xAD);
    fm.write(1, 0x10);
    fm.write(0, 0xA9);
    fm.write(1, 0x10);
    int16_t sample;
    fm.generate(&sample, 1);
    const FmChannel& ch = fm.channels[2];
    bool differ = ch.op[0].slot_step != ch.op[3].slot_step;
    EXPECT_EQ(differ, mode == 0x40) << int(mode);
  }
}

TEST_F(FmTest, ThreeLoudChannelsSaturate) {
  FmCore fm;
  fm.create(2 * 1774400, 44100);
  for (uint8_t c = 0; c < 3; c++) {
    fm.write(0, 0xB0 + c);
    fm.write(1, 0x07);
    for (uint8_t op = 0; op < 16; op += 4) {
      fm.write(0, 0x30 + op + c);
      fm.write(1, 0x01);
      fm.write(0, 0x50 + op + c);
      fm.write(1, 0x1F);
    }
    fm.write(0, 0xA4 + c);
    fm.write(1, 0x20);
    fm.write(0, 0xA0 + c);
    fm.write(1, 0x80);
    fm.write(0, 0x28);
    // All four operators of each channel are keyed on before a sample is generated, so twelve
    // equal sines run in phase and their sum passes the 16-bit range. It has to stop at the limits
    // rather than wrap.
    fm.write(1, 0xF0 | c);
  }
  int16_t samples[4000];
  fm.generate(samples, 4000);
  EXPECT_EQ(*std::max_element(samples, samples + 4000), 32767);
  EXPECT_EQ(*std::min_element(samples, samples + 4000), -32768);
}

}  // namespace
