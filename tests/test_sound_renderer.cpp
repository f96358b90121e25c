#include <gtest/gtest.h>

#include <cstring>

#include "sound/renderer.h"

namespace {

// A renderer whose clock is 64 × the rate: one tick is one 1/64 of an output sample.
struct RendererTest : ::testing::Test {
  SoundRenderer r;
  void SetUp() override {
    std::memset(mix_ring, 0, sizeof mix_ring);
    renderer_lowpass = 0;
    r = SoundRenderer{};
    r.set_timings(64 * 1000, 1000);
    r.start_frame(0);
  }
  int16_t left(uint32_t i) const { return int16_t(mix_ring[i] & 0xFFFF); }
  int16_t right(uint32_t i) const { return int16_t(mix_ring[i] >> 16); }
};

TEST_F(RendererTest, StepTableIsTheKernelIntegral) {
  EXPECT_EQ(step_table[0], 0);
  EXPECT_EQ(step_table[64], 32768);
  EXPECT_EQ(step_table[128], 65536);
  for (int i = 1; i < 128; i++) {
    // Symmetric kernel: the integral is antisymmetric around the middle.
    EXPECT_NEAR(step_table[i] + step_table[128 - i], 65536, 1) << i;
  }
  // Within the main lobe the integral rises.
  for (int i = 20; i < 108; i++) EXPECT_LT(step_table[i], step_table[i + 1]) << i;
}

TEST_F(RendererTest, ConstantLevelGivesThatLevel) {
  r.update(0, 1234, 4321);
  uint32_t n = r.end_frame(64 * 20);
  ASSERT_EQ(n, 20u);
  // The first sample sees half of the step (the kernel's second half only).
  EXPECT_EQ(left(0), 617);
  for (uint32_t i = 1; i < n; i++) {
    EXPECT_EQ(left(i), 1234) << i;
    EXPECT_EQ(right(i), 4321) << i;
  }
}

TEST_F(RendererTest, StepAtCellStartGivesHalfThenFull) {
  r.update(64 * 5, 1000, 0);
  r.end_frame(64 * 10);
  for (int i = 0; i < 5; i++) EXPECT_EQ(left(i), 0) << i;
  EXPECT_EQ(left(5), 500);
  for (int i = 6; i < 10; i++) EXPECT_EQ(left(i), 1000) << i;
}

TEST_F(RendererTest, StepInsideACellSpreadsOverTwoSamples) {
  // Step a quarter into cell 5: cell 5 gets more than half of the step, cell 6 the rest.
  r.update(64 * 5 + 16, 8000, 8000);
  r.end_frame(64 * 10);
  EXPECT_EQ(left(4), 0);
  EXPECT_GT(left(5), 0);
  EXPECT_LT(left(5), 4000);
  EXPECT_GT(left(6), 4000);
  EXPECT_LT(left(6), 8000);
  EXPECT_EQ(left(7), 8000);
  // The sample of the step's own cell weighs the rest of that cell with the kernel's second half.
  EXPECT_NEAR(left(5), 8000 * (65536 - step_table[64 + 16]) / 65536, 1);
}

TEST_F(RendererTest, UnchangedLevelsDoNotFlush) {
  r.update(64 * 3, 500, 500);
  SoundRenderer before = r;
  r.update(64 * 7 + 5, 500, 500);
  EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
}

TEST_F(RendererTest, NegativeLevelsCarryThroughTheWrappingSums) {
  r.update(0, uint32_t(-3000), uint32_t(-7));
  r.end_frame(64 * 8);
  for (int i = 1; i < 8; i++) {
    EXPECT_EQ(left(i), -3000) << i;
    EXPECT_EQ(right(i), -7) << i;
  }
}

TEST_F(RendererTest, LowpassAveragesNeighbourSamplesAndKeepsSigns) {
  renderer_lowpass = 1;
  r.update(64 * 4, 2000, uint32_t(-2000));
  r.update(64 * 8, uint32_t(-2000), 2000);
  r.end_frame(64 * 12);
  EXPECT_EQ(left(3), 0);
  EXPECT_EQ(left(4), 500);    // (0 + 1000) / 2
  EXPECT_EQ(left(5), 1500);   // (1000 + 2000) / 2
  EXPECT_EQ(left(6), 2000);
  EXPECT_EQ(left(8), 1000);   // (2000 + 0) / 2
  EXPECT_EQ(left(9), -1000);  // (0 - 2000) / 2
  EXPECT_EQ(left(10), -2000);
  EXPECT_EQ(right(9), 1000);
}

TEST_F(RendererTest, SteadyRunsCrossTheRingEndAndAddToWhatIsThere) {
  // A long unchanged level is added as one run; it must wrap at the ring's end, settle the
  // low-pass first and add to the samples other sources left in the ring.
  for (int lowpass = 0; lowpass < 2; lowpass++) {
    std::memset(mix_ring, 0, sizeof mix_ring);
    for (uint32_t& w : mix_ring) w = 0x00010002;
    renderer_lowpass = uint8_t(lowpass);
    SoundRenderer s;
    s.set_timings(64 * 1000, 1000);
    const uint32_t start = MIX_RING_SIZE - 5;
    s.start_frame(start);
    s.update(0, 1000, uint32_t(-8));
    ASSERT_EQ(s.end_frame(64 * 20), 20u);
    auto at = [&](uint32_t i) { return mix_ring[(start + i) & MIX_RING_MASK]; };
    int16_t first = lowpass ? 250 : 500;  // half a step, averaged with the silence before
    EXPECT_EQ(int16_t(at(0) & 0xFFFF), first + 2);
    if (lowpass) {
      EXPECT_EQ(int16_t(at(1) & 0xFFFF), 750 + 2);
    }
    for (uint32_t i = 1 + lowpass; i < 20; i++) {
      EXPECT_EQ(int16_t(at(i) & 0xFFFF), 1000 + 2) << i;
      EXPECT_EQ(int16_t(at(i) >> 16), -8 + 1) << i;
    }
    EXPECT_EQ(at(20), 0x00010002u);  // nothing past the frame
  }
}

TEST_F(RendererTest, FrameEndsDoNotDriftOverManyFrames) {
  // A CPU clock that does not divide into samples: 71680 t-states × 50 at 44100 Hz
  // gives 882 samples per frame exactly; 69888 × 50 gives 860.16.
  struct Case {
    uint32_t frame, fps, rate;
  };
  for (Case c : {Case{71680, 50, 44100}, Case{69888, 50, 44100}, Case{71680, 50, 48000},
                 Case{70908, 50, 22050}}) {
    std::memset(mix_ring, 0, sizeof mix_ring);
    SoundRenderer s;
    s.set_timings(c.frame * c.fps, c.rate);
    uint64_t total = 0;
    uint32_t pos = 0;
    const int frames = 1000;
    for (int f = 0; f < frames; f++) {
      s.start_frame(pos);
      s.update(c.frame / 3, f & 1 ? 100 : 200, 0);
      uint32_t n = s.end_frame(c.frame);
      pos = (pos + n) & MIX_RING_MASK;
      total += n;
    }
    uint64_t exact = uint64_t(frames) * c.rate / c.fps;
    EXPECT_LE(total, exact) << c.frame << " " << c.rate;
    EXPECT_GE(total + 1, exact) << c.frame << " " << c.rate;
  }
}

}  // namespace
