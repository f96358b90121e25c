/*
 * Checks how sound sources are mixed into the 16-bit stereo blocks of a frame. A test opens a
 * frame, sets levels at t-state times, closes it and reads sound_block, whose samples hold the
 * left side in the low half and the right in the high half. The fixture starts from silence with
 * the DC filter off, and tests of the filter turn it on. Other tests cover sound switched off,
 * tape edges and a source that lags behind. The last one takes the settings from a configuration
 * file to the chips' level tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "config/load.h"
#include "core/machine.h"
#include "test_sound_util.h"

namespace {

using namespace sound_test;

constexpr uint32_t CPU_CLOCK = FRAME_T * 50;

struct MixerTest : ::testing::Test {
  // Levels and accumulators outlive a test, so each level is zeroed and two frames are run and
  // thrown away before a test looks at samples.
  void SetUp() override {
    tape_renderer = SoundRenderer{};
    configure(0);
    conf.reject_dc = 0;
    for (unsigned l = LEVEL_BEEPER; l <= LEVEL_SD_RIGHT; l++) set_sound_level(SoundLevel(l), 0, 0);
    Samples drain;
    run_frames(drain, 2);
  }
  void TearDown() override {
    // The hooks may point at the lagging renderer of one test and must not be called by the next.
    sound_hooks = SoundHooks{};
    conf = EmulatorConfig{};
  }
};

TEST_F(MixerTest, BeeperStepsBecomeSamplesAtTheirTimes) {
  for (uint32_t t : {0u, 81u, 1000u, 35840u, 71000u}) {
    configure(0);
    set_sound_level(LEVEL_BEEPER, 0, 0);
    Samples settle;
    run_frames(settle, 1);  // the accumulators still hold the last case's level
    sound_frame_start_at(0);
    set_sound_level(LEVEL_BEEPER, 4000, t);
    sound_frame_end_at(FRAME_T);
    ASSERT_EQ(sound_block.bytes, 882u * 4);
    // For t = 1000 this is 787, or sample 12 and a fraction. Samples 0 to 11 stay 0, sample 12
    // reaches at most 2000, sample 13 at least 2000, and from 14 on the level is 4000.
    uint64_t pos = uint64_t(t) * RATE * 64 / CPU_CLOCK;  // in 1/64 samples
    uint32_t cell = uint32_t(pos >> 6);
    for (uint32_t i = 0; i < cell; i++) ASSERT_EQ(int16_t(sound_block.samples[i]), 0) << t << " " << i;
    // The step spreads over its own sample (at most half of it) and the next one.
    int16_t at = int16_t(sound_block.samples[cell]), next = int16_t(sound_block.samples[cell + 1]);
    EXPECT_GE(at, 0) << t;
    EXPECT_LE(at, 2000 + 1) << t;
    EXPECT_GE(next, 2000 - 1) << t;
    EXPECT_LE(next, 4000) << t;
    for (uint32_t i = cell + 2; i < 882; i++) ASSERT_EQ(int16_t(sound_block.samples[i]), 4000) << t << " " << i;
  }
}

TEST_F(MixerTest, LevelsReachTheirSides) {
  struct Case {
    SoundLevel level;
    int left, right;
  };
  for (Case c : {Case{LEVEL_BEEPER, 1, 1}, Case{LEVEL_MIC_OUT, 1, 1}, Case{LEVEL_DAC, 1, 1},
                 Case{LEVEL_COVOX_DD, 1, 1}, Case{LEVEL_SD_LEFT, 1, 0}, Case{LEVEL_SD_RIGHT, 0, 1}}) {
    configure(0);
    for (unsigned l = LEVEL_BEEPER; l <= LEVEL_SD_RIGHT; l++) set_sound_level(SoundLevel(l), 0, 0);
    set_sound_level(LEVEL_BEEPER, 100, 0);  // a common base under the level tested
    sound_frame_start_at(0);
    // The beeper is its own base, so it goes to 1100 where the others add 1000 to its 100.
    // LEVEL_SD_LEFT then gives 1100 on the left and 100 on the right.
    set_sound_level(c.level, c.level == LEVEL_BEEPER ? 1100 : 1000, 0);
    sound_frame_end_at(FRAME_T);
    uint32_t w = sound_block.samples[400];
    EXPECT_EQ(int16_t(w), 100 + 1000 * c.left) << int(c.level);
    EXPECT_EQ(int16_t(w >> 16), 100 + 1000 * c.right) << int(c.level);
  }
}

// The beeper between 0 and 4000, switched every `half` t-states, for `frames` frames.
Samples square_wave(uint32_t half, int frames) {
  Samples s;
  uint32_t next = 0;
  bool high = false;
  for (int f = 0; f < frames; f++) {
    sound_frame_start_at(0);
    while (next < FRAME_T) {
      high = !high;
      set_sound_level(LEVEL_BEEPER, high ? 4000 : 0, next);
      next += half;
    }
    // The remainder carries into the next frame so the edges stay evenly spaced. With a half
    // period of 8145 t-states, nine edges fit in the first frame and the next one comes at 1625.
    next -= FRAME_T;
    sound_frame_end_at(FRAME_T);
    collect(s);
  }
  return s;
}

TEST_F(MixerTest, SquareWaveHasFullAmplitudeWithoutFilters) {
  Samples s = square_wave(CPU_CLOCK / 2000, 10);  // 1 kHz
  int16_t lo = 0, hi = 0;
  int at_levels = 0;
  for (int16_t v : s.left) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    // About 20 of the 22 samples in a half period sit exactly on a level, some 90 %, so the 80 %
    // asked for below leaves a margin.
    at_levels += v == 0 || v == 4000;
  }
  EXPECT_EQ(hi, 4000);
  EXPECT_EQ(lo, 0);
  // Each edge touches two samples out of 22 per half period.
  EXPECT_GT(at_levels, int(s.left.size() * 8 / 10));
  EXPECT_NEAR(measured_frequency(s.left), 1000.0, 1.0);
}

TEST_F(MixerTest, RejectDcRemovesTheOffsetOfASquareWave) {
  conf.reject_dc = 1;
  const int frames = 1000;
  // CPU_CLOCK / 440 is a half period, so this is a 220 Hz wave lasting 20 seconds.
  Samples s = square_wave(CPU_CLOCK / 440, frames);
  ASSERT_EQ(s.left.size(), size_t(frames) * 882);  // not a sample gained or lost
  auto mean = [&](size_t from, size_t count) {
    double m = 0;
    for (size_t i = from; i < from + count; i++) m += s.left[i];
    return m / double(count);
  };
  // The unfiltered mean is 2000; once settled, whole seconds average to about zero.
  double early = mean(44100, 44100), late = mean(s.left.size() - 44100, 44100);
  EXPECT_LT(std::fabs(early), 40.0);
  EXPECT_LT(std::fabs(late), 40.0);
  EXPECT_LT(std::fabs(late - early), 20.0);
}

TEST_F(MixerTest, RejectDcStepDecaysByTheFilterFactor) {
  conf.reject_dc = 1;
  Samples quiet;
  run_frames(quiet, 20);  // let the process-wide filter state settle at 0
  sound_frame_start_at(0);
  set_sound_level(LEVEL_BEEPER, 10000, 0);
  sound_frame_end_at(FRAME_T);
  Samples s;
  collect(s);
  // The renderer gives 5000 then 10000; the filter passes 0.995 of each change.
  EXPECT_NEAR(s.left[0], 0.995 * 5000, 1.0);
  EXPECT_NEAR(s.left[1], 0.99 * 0.995 * 5000 + 0.995 * 5000, 1.0);
  // With no further change at the input the output just shrinks by 1 % per sample. From about 9900
  // at sample 1 it falls to roughly 3 at sample 800.
  for (int i = 2; i < 300; i++) EXPECT_NEAR(s.left[i], 0.99 * s.left[i - 1], 1.0) << i;
  EXPECT_LT(s.left[800], 5);
}

TEST_F(MixerTest, SoundOffKeepsThePreviousBlock) {
  set_sound_level(LEVEL_BEEPER, 777, 0);
  Samples s;
  run_frames(s, 1);
  ASSERT_EQ(sound_block.bytes, 882u * 4);
  conf.sound_enabled = 0;
  // A marker in the finished block: if the silent frame wrote any output here, the marker would be
  // lost.
  sound_block.samples[0] = 0x12345678;
  sound_frame_start_at(0);
  set_sound_level(LEVEL_BEEPER, 0, 1000);
  sound_frame_end_at(FRAME_T);
  EXPECT_EQ(sound_block.bytes, 882u * 4);
  EXPECT_EQ(sound_block.samples[0], 0x12345678u);
  // The level still changed: it sounds from the first frame with sound back on.
  conf.sound_enabled = 1;
  Samples after;
  run_frames(after, 1);
  EXPECT_EQ(after.left[100], 0);
}

TEST_F(MixerTest, TapeEdgesSoundOnBothSidesFromTheFrameStart) {
  // Tape edges come in absolute time, t_total plus the t-state in the frame. The first edge lies
  // at t-state 100, before the frame's start at 500.
  machine.t_total = 1000000;
  sound_frame_start_at(500);
  sound_tape_edge(1000000 + 100, 1500);  // before the frame start: ignored
  sound_frame_end_at(500 + FRAME_T);
  EXPECT_EQ(int16_t(sound_block.samples[500]), 0);
  sound_frame_start_at(500);
  // Half a frame after the start, at sample 441, so sample 100 is still silent and sample 800 has
  // the level.
  sound_tape_edge(1000000 + 500 + FRAME_T / 2, 1500);
  sound_frame_end_at(500 + FRAME_T);
  EXPECT_EQ(int16_t(sound_block.samples[100]), 0);
  EXPECT_EQ(int16_t(sound_block.samples[800]), 1500);
  EXPECT_EQ(int16_t(sound_block.samples[800] >> 16), 1500);
  // The fixture's TearDown does not touch machine, so the test puts this back itself.
  machine.t_total = 0;
}

SoundRenderer lagging;
int gs_frames;
// In 24 MHz clocks a frame is 480000. The calls close 240000 and 720000 in turn, which add up to
// exactly two frames.
void gs_end(uint32_t) {
  // Even frames close only half of the frame, odd ones catch up.
  lagging.end_frame(gs_frames++ % 2 ? 24000000 / 50 * 3 / 2 : 24000000 / 50 / 2);
}
// Resumes where this source stopped, not where the mixer's frame begins, so the lag carries over
// without a gap.
void gs_start() { lagging.start_frame(lagging.dst_pos); }

TEST_F(MixerTest, ASourceBehindLimitsTheBlockUntilItCatchesUp) {
  conf.gs_type = GS_Z80;
  sound_hooks.gs_renderer = &lagging;
  sound_hooks.gs_frame_start = gs_start;
  sound_hooks.gs_frame_end = gs_end;
  // The first frame must count as even, the short one.
  gs_frames = 0;
  int stereo[6] = {100, 0, 0, 100, 0, 0};
  apply_sound_settings_with(stereo, default_volume_table());
  set_sound_level(LEVEL_BEEPER, 300, 0);
  lagging.update(0, 200, 200);
  Samples s;
  run_frames(s, 1);
  // A block can reach only as far as the slowest source. The half frame held back now is delivered
  // with the next block, so no sample is lost.
  EXPECT_EQ(sound_block.bytes / 4, 441u);
  run_frames(s, 1);
  EXPECT_EQ(sound_block.bytes / 4, 882u + 441u);
  ASSERT_EQ(s.left.size(), 2u * 882);
  // Both sources add in every delivered sample.
  for (size_t i = 2; i < s.left.size(); i++) ASSERT_EQ(s.left[i], 500) << i;
}

}  // namespace

namespace {

TEST(SoundSettings, PresetAndVolumeTableComeFromTheConfiguration) {
  char name[] = "/tmp/velmor-sound-ini-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  std::string dir = name, path = dir + "/v.ini";
  std::string table;
  for (int i = 0; i < 32; i++) {
    char entry[8];
    // Entries run from 07FF to FFFF in equal steps, with a comma before each but the first.
    snprintf(entry, sizeof entry, "%s%04X", i ? "," : "", i * 2048 + 2047);
    table += entry;
  }
  {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "[*]\nVELMOR=0.38.0\n[SOUND]\nAYVol=6000\n[AY]\nScheme=PSEUDO\nSTEREO=Wide\n"
               "STEREO.Narrow=60,40,50,50,40,60\nSTEREO.Wide=100,0,50,50,0,100\n"
               "VOLTAB=Lin\nVOLTAB.Lin=%s\n", table.c_str());
    fclose(f);
  }
  std::string error;
  ASSERT_EQ(read_config(path, error), 1) << error;
  // Reading only fills the configuration; this call carries it into the chips' level tables.
  apply_sound_settings();
  const AyChip& a = ay_chips[0];
  // 32 distinct levels: entry i is (i × 2048 + 2047) × 6000 × 100 / (65535 × 300).
  for (int i = 0; i < 32; i++)
    EXPECT_EQ(a.level[AY_A_LEFT][i], uint32_t(uint64_t(i * 2048 + 2047) * 6000 * 100 / 19660500)) << i;
  // The preset Wide has 0 for A on the right, where Narrow has 40, so a wrong choice of preset
  // shows here.
  EXPECT_EQ(a.level[AY_A_RIGHT][31], 0u);
  EXPECT_EQ(a.level[AY_B_LEFT][31], a.level[AY_A_LEFT][31] / 2);
  // The pseudo-turbo chip mirrors the preset.
  EXPECT_EQ(ay_chips[1].level[AY_A_RIGHT][31], a.level[AY_A_LEFT][31]);
  EXPECT_EQ(ay_chips[1].level[AY_A_LEFT][31], 0u);
  std::filesystem::remove_all(dir);
  conf = EmulatorConfig{};
}

}  // namespace
