#include <gtest/gtest.h>

#include <algorithm>

#include "test_sound_util.h"

namespace {

using namespace sound_test;

void saa_write(uint8_t reg, uint8_t value, uint32_t t = 0) {
  saa.select_register(reg);
  saa.write_register(t, value);
}

struct SaaTest : ::testing::Test {
  void SetUp() override {
    saa = SaaChip{};
    configure(0);
    conf.saa1099 = 1;
    saa_write(0x1C, 2);  // reset: all off, levels and counters cleared
    for (uint8_t r = 0; r < 0x1C; r++)
      if (r != 0x18 && r != 0x19) saa_write(r, 0);
    saa_write(0x18, 0);
    saa_write(0x19, 0);
  }
  void TearDown() override {
    saa = SaaChip{};
    conf = EmulatorConfig{};
  }
};

TEST_F(SaaTest, ToneFrequencyFromOctaveAndFrequency) {
  struct Case {
    uint8_t octave, frequency;
  };
  for (Case c : {Case{0, 0}, Case{2, 255}, Case{3, 128}, Case{5, 200}, Case{4, 60}}) {
    SetUp();
    saa_write(0x00, 0xFF);  // channel 0 at full amplitude on both sides
    saa_write(0x08, c.frequency);
    saa_write(0x10, c.octave);
    saa_write(0x14, 0x01);
    saa_write(0x1C, 0x01);
    Samples s;
    run_frames(s, 100);
    double expected = double(15625u << c.octave) / (511 - c.frequency);
    EXPECT_NEAR(measured_frequency(s.left, 882), expected, expected * 0.005)
        << int(c.octave) << "/" << int(c.frequency);
    EXPECT_EQ(*std::max_element(s.left.begin() + 882, s.left.end()), 30719 / 6);
  }
}

TEST_F(SaaTest, ToggleRatesAtTheExtremes) {
  saa_write(0x08, 255);
  saa_write(0x09, 255);
  saa_write(0x10, 0x70);  // channel 0 octave 0, channel 1 octave 7
  saa_write(0x1C, 1);
  saa.chip_t = 0;
  saa.render_to(1);
  EXPECT_DOUBLE_EQ(saa.channels[0].rate, 31250.0 / 256);
  EXPECT_DOUBLE_EQ(saa.channels[1].rate, 31250.0 * 128 / 256);
}

TEST_F(SaaTest, SixLoudChannelsAndNoise) {
  for (uint8_t r = 0; r < 6; r++) saa_write(r, 0xFF);
  saa_write(0x14, 0x3F);
  saa_write(0x1C, 1);
  saa.chip_t = 0;
  saa.render_to(1);  // every tone toggles high at the first tick
  EXPECT_EQ(int32_t(saa.renderer.mix_l), 30719);
  EXPECT_EQ(int32_t(saa.renderer.mix_r), 30719);

  SetUp();
  saa_write(0x00, 0xFF);
  saa_write(0x15, 0x01);  // noise only on channel 0
  saa_write(0x16, 0x01);  // one shift per tick
  saa_write(0x1C, 1);
  saa.chip_t = 0;
  saa.render_to(1);
  EXPECT_EQ(saa.noise[0].shift, 1u);  // the register takes 1 at its first shift
  saa.render_to(2);
  EXPECT_EQ(int32_t(saa.renderer.mix_l), -15359 / 6);
}

TEST_F(SaaTest, DisabledChipIsSilentAndStandsStill) {
  saa_write(0x00, 0xFF);
  saa_write(0x14, 0x01);
  saa_write(0x1C, 0);
  Samples s;
  run_frames(s, 2);
  EXPECT_EQ(*std::max_element(s.left.begin(), s.left.end()), 0);
  EXPECT_EQ(saa.channels[0].counter, 0.0);
}

TEST_F(SaaTest, FrequencyChangeWaitsForTheNextToggle) {
  saa_write(0x08, 0);
  saa_write(0x1C, 1);
  saa.chip_t = 0;
  saa.render_to(1);
  double rate = saa.channels[0].rate;
  saa_write(0x08, 200);
  saa.render_to(2);
  EXPECT_EQ(saa.channels[0].rate, rate);  // 122 toggles per second: no toggle yet
  saa.render_to(600);  // the next toggle, 511 ticks after the first
  EXPECT_NE(saa.channels[0].rate, rate);
}

// Envelope generator 0 clocked by hand (external clock: selecting register 0x18),
// left running mode 0 past its phase end, so that a written mode takes over at the next clock.
struct SaaEnvelopeTest : SaaTest {
  void SetUp() override {
    SaaTest::SetUp();
    saa_write(0x02, 0xFF);
    saa_write(0x09, 255);
    saa_write(0x10, 0x70);  // channel 1 toggles every second tick: the internal clock
    saa_write(0x1C, 1);
    saa_write(0x18, 0xA0);  // on, mode 0, external clock once taken over
    saa.chip_t = 0;
    saa.render_to(64);
    ASSERT_NE(saa.env_ext_clock[0], 0u);
    ASSERT_EQ(saa.env_pending[0], 0);
    while (saa.env_step[0] <= 15) saa.select_register(0x18);
  }
  std::vector<int> steps(int count) {
    std::vector<int> out;
    for (int i = 0; i < count; i++) {
      saa.select_register(0x18);
      out.push_back(saa.channels[2].env_l);
    }
    return out;
  }
};

TEST_F(SaaEnvelopeTest, ModesAndTheirPhases) {
  struct Case {
    uint8_t control;
    std::vector<int> left;  // channel 2's left factor after each clock
  };
  // Control bits: 7 on, 5 external clock, 4 low resolution, 3-1 mode, 0 reverse.
  // The first clock takes the written mode over at its step 1.
  for (const Case& c : {Case{0xA0 | 2 << 1, {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}},
                        Case{0xA0 | 7 << 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}},
                        Case{0xB0 | 7 << 1, {0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 0, 0}},
                        Case{0xA0 | 1 << 1, {15, 15, 15, 15}}}) {
    SetUp();
    saa_write(0x18, c.control);
    EXPECT_EQ(steps(int(c.left.size())), c.left) << int(c.control);
    EXPECT_EQ(saa.channels[0].env_l, 16);
    EXPECT_EQ(saa.channels[1].env_l, 16);
  }
}

TEST_F(SaaEnvelopeTest, ReverseGivesTheRightSideTheInvertedEnvelope) {
  saa_write(0x18, 0xA0 | 7 << 1 | 1);
  for (int i = 0; i < 10; i++) {
    saa.select_register(0x18);
    EXPECT_EQ(saa.channels[2].env_r, 15 - saa.channels[2].env_l);
  }
}

TEST_F(SaaEnvelopeTest, NewModeWaitsForThePhaseEnd) {
  saa_write(0x18, 0xA0 | 5 << 1);  // repeated triangle
  saa.select_register(0x18);        // mode 5 from step 1
  saa_write(0x18, 0xA0 | 1 << 1);   // maximum, pending; the select made step 2
  std::vector<int> seen = steps(40);
  // Mode 5 runs on to its step 32, where mode 1 starts.
  for (int k = 0; k < 40; k++) {
    int step = 3 + k;
    int expected = step >= 32 ? 15 : step < 16 ? step : 31 - step;
    EXPECT_EQ(seen[k], expected) << k;
  }
  EXPECT_EQ(saa.env_mode[0], 1u);
}

TEST_F(SaaEnvelopeTest, EnvelopeAloneDrivesChannelTwoAndEvensTheAmplitude) {
  saa_write(0x18, 0x00);  // generator off
  saa_write(0x02, 0x33);  // odd nibbles
  EXPECT_EQ(saa.channels[2].amp_l, 3 * 32767 / 16);
  saa_write(0x18, 0xA0 | 1 << 1);  // on: the odd nibble sounds as the even one below
  EXPECT_EQ(saa.channels[2].amp_l, 2 * 32767 / 16);
  saa_write(0x18, 0x00);
  EXPECT_EQ(saa.channels[2].amp_l, 3 * 32767 / 16);
  saa.select_register(0x18);  // a clock of the switched-off generator
  for (int c = 0; c < 3; c++) EXPECT_EQ(saa.channels[c].env_l, 16) << c;
}

TEST_F(SaaEnvelopeTest, WithoutToneChannelTwoOutputsTheEnvelope) {
  saa_write(0x14, 0x00);
  saa_write(0x15, 0x00);
  saa_write(0x18, 0xA0 | 3 << 1);  // repeated decay
  std::vector<int> out;
  for (int i = 0; i < 16; i++) {
    saa.select_register(0x18);
    saa.render_to(saa.chip_t + 1);
    int env = saa.channels[2].env_l;
    // Amplitude 15 plays as 14 (28671) while the envelope is on.
    EXPECT_EQ(int32_t(saa.renderer.mix_l), 28671 * env / 16 / 6) << i;
    out.push_back(env);
  }
  EXPECT_EQ(out.front(), 14);
  EXPECT_EQ(out[14], 0);
}

}  // namespace
