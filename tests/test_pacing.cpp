// Frame pacing by the host clock, on a fake clock whose sleeps wake up late.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/pacing.h"

namespace {

constexpr uint64_t MS = 1000000;
constexpr uint64_t PERIOD = 20 * MS;

struct FakeClock {
  uint64_t time = 1000 * MS;
  uint64_t oversleep = 0;  // each sleep wakes this much late
  uint64_t reads = 0;      // clock reads (spinning reads it over and over)
  std::vector<uint64_t> sleeps;  // the deadlines asked for
};
FakeClock fake;

uint64_t fake_now() {
  fake.reads++;
  return fake.time += 1000;  // each read takes a microsecond
}
void fake_sleep(uint64_t when) {
  fake.sleeps.push_back(when);
  if (fake.time < when) fake.time = when;
  fake.time += fake.oversleep;
}
const PaceClock clock_ = {fake_now, fake_sleep};

}  // namespace

// Each frame sleeps once, to its deadline; wake-ups 0.3 ms late do not add up: after 100
// frames the schedule is where 100 periods put it.
TEST(Pacing, OneSleepPerFrameAndLateWakeupsDoNotAccumulate) {
  fake = FakeClock{};
  fake.oversleep = 300000;
  uint64_t start = fake.time;
  uint64_t last = pace_frame(0, PERIOD, 0, clock_);  // the first frame starts the schedule
  EXPECT_GT(last, start);
  EXPECT_TRUE(fake.sleeps.empty());
  uint64_t origin = last;
  for (int f = 1; f <= 100; f++) {
    fake.time += 2 * MS;  // the frame's emulation
    last = pace_frame(last, PERIOD, 0, clock_);
    EXPECT_EQ(last, origin + f * PERIOD);
  }
  ASSERT_EQ(fake.sleeps.size(), 100u);
  for (size_t i = 0; i < fake.sleeps.size(); i++) EXPECT_EQ(fake.sleeps[i], origin + (i + 1) * PERIOD);
  EXPECT_LT(fake.time - (origin + 100 * PERIOD), MS) << "the run ends on schedule";
}

// With a spin of 0.25 ms the sleep ends that much before the deadline and the clock is then
// read until the deadline has passed, and not past it.
TEST(Pacing, SpinCoversOnlyTheLastFractionOfAMillisecond) {
  fake = FakeClock{};
  uint64_t last = pace_frame(0, PERIOD, 0, clock_);
  fake.time += 5 * MS;
  uint64_t reads = fake.reads;
  last = pace_frame(last, PERIOD, 250000, clock_);
  ASSERT_EQ(fake.sleeps.size(), 1u);
  EXPECT_EQ(fake.sleeps[0], last - 250000);
  EXPECT_GE(fake.time, last);
  EXPECT_LT(fake.time, last + 2000);
  EXPECT_GE(fake.reads - reads, 200u) << "about 250 reads of a microsecond each";
  EXPECT_LE(fake.reads - reads, 260u);
}

// A frame that ends past its deadline does not wait; one that ends many periods late (a
// pause) starts a new schedule from the present instead of hurrying to catch up.
TEST(Pacing, LateFramesDoNotWaitAndAStallRestartsTheSchedule) {
  fake = FakeClock{};
  uint64_t last = pace_frame(0, PERIOD, 0, clock_);
  fake.time += PERIOD + 3 * MS;
  uint64_t next = pace_frame(last, PERIOD, 0, clock_);
  EXPECT_EQ(next, last + PERIOD) << "the next frame keeps the schedule";
  EXPECT_TRUE(fake.sleeps.empty());
  fake.time += 2 * 1000 * MS;  // a dialog was open for two seconds
  uint64_t resumed = pace_frame(next, PERIOD, 0, clock_);
  EXPECT_TRUE(fake.sleeps.empty());
  EXPECT_GE(resumed, next + 2000 * MS);
  EXPECT_LE(resumed, fake.time);
  fake.time += MS;
  EXPECT_EQ(pace_frame(resumed, PERIOD, 0, clock_), resumed + PERIOD);
  ASSERT_EQ(fake.sleeps.size(), 1u);
  EXPECT_EQ(fake.sleeps[0], resumed + PERIOD);
}
