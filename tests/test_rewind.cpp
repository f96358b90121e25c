// Rewind: a state every emulated second; each press puts back the one a second older.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/rewind.h"
#include "config/status.h"
#include "core/state.h"
#include "media/disk.h"
#include "media/disk_trdos.h"
#include "media/fileload.h"
#include "whole_machine_fixture.h"

namespace {

// What a restore must bring back: the registers, the latches and the RAM.
struct Moment {
  TZ80State registers;
  MachineState latches;
  std::vector<uint8_t> ram;
};

Moment now() {
  return {cpu, machine, {ram_page(0), ram_page(0) + (ram_page_mask + 1) * PAGE_SIZE}};
}

void expect_at(const Moment& m) {
  EXPECT_EQ(memcmp(&m.registers, static_cast<TZ80State*>(&cpu), sizeof m.registers), 0) << "registers";
  EXPECT_EQ(memcmp(&m.latches, &machine, sizeof m.latches), 0) << "latches";
  EXPECT_TRUE(m.ram == now().ram) << "RAM";
}

class Rewind : public WholeMachine {
 public:
  void frame() override {
    WholeMachine::frame();
    rewind_after_frame();
  }
  void TearDown() override {
    rewind_setup(0);
    WholeMachine::TearDown();
  }
};

TEST_F(Rewind, EachPressGoesBackASecond) {
  REQUIRE_TESTDATA(dir, "software/dogmole.tap");
  ASSERT_EQ(load_file(dir.c_str()), 1);
  frames(150);
  type_load();
  frames(600);  // the game runs
  while (machine.frame_counter % 50 != 10) frame();
  rewind_setup(60);
  std::vector<Moment> seconds;  // at every state the ring takes
  for (int i = 0; i < 500; i++) {
    frame();
    if (machine.frame_counter % 50 == 0) seconds.push_back(now());
  }
  ASSERT_EQ(rewind_states(), 10u);
  // The newest state is less than a second old: the press goes to the one before it.
  ASSERT_EQ(rewind_step(), 1);
  expect_at(seconds[seconds.size() - 2]);
  EXPECT_STREQ(status_text, "rewind -1 s (8 s left)");
  ASSERT_EQ(rewind_step(), 1);
  expect_at(seconds[seconds.size() - 3]);
  EXPECT_STREQ(status_text, "rewind -2 s (7 s left)");

  // Running on takes new states from there; the next press starts a new series and goes
  // back to the newest state a second old.
  frames(60);
  ASSERT_EQ(rewind_step(), 1);
  expect_at(seconds[seconds.size() - 3]);
  EXPECT_STREQ(status_text, "rewind -1 s (7 s left)");
  // The oldest state is the last one there is.
  while (rewind_step()) {
  }
  EXPECT_STREQ(status_text, "rewind: nothing older");
  expect_at(seconds[0]);
}

// At maximum speed (a host time given) states keep half a wall-clock second apart; the
// status line counts emulated seconds back and left.
TEST_F(Rewind, AtMaximumSpeedStatesKeepHalfAWallSecondApart) {
  rewind_setup(60);
  uint64_t wall_ns = 1000000000;
  auto fast_frame = [&] {
    WholeMachine::frame();
    wall_ns += 2000000;  // 2 ms a frame: 250 frames to half a second
    rewind_after_frame(wall_ns);
  };
  std::vector<Moment> kept;
  while (kept.size() < 8) {
    fast_frame();
    if (rewind_states() > kept.size()) kept.push_back(now());
  }
  for (size_t k = 1; k < kept.size(); k++)
    EXPECT_EQ(kept[k].latches.frame_counter - kept[k - 1].latches.frame_counter, 250u) << k;
  for (int i = 0; i < 60; i++) fast_frame();
  EXPECT_EQ(rewind_states(), 8u);

  ASSERT_EQ(rewind_step(), 1);
  expect_at(kept[7]);
  EXPECT_STREQ(status_text, "rewind -1 s (35 s left)");
  ASSERT_EQ(rewind_step(), 1);
  expect_at(kept[6]);
  EXPECT_STREQ(status_text, "rewind -6 s (30 s left)");
}

TEST_F(Rewind, OffAndMemoryBound) {
  rewind_setup(0);
  frames(120);
  EXPECT_EQ(rewind_states(), 0u);
  EXPECT_EQ(rewind_step(), 0);
  EXPECT_STREQ(status_text, "rewind is off");

  StateBytes one;
  save_machine_state(one);
  rewind_setup(60, one.size() * 3 + one.size() / 2);
  frames(300);
  EXPECT_EQ(rewind_capacity(), 3u) << "three states fit the limit";
  EXPECT_EQ(rewind_states(), 3u);
  EXPECT_EQ(rewind_step(), 1);
  EXPECT_EQ(rewind_step(), 1);
  EXPECT_EQ(rewind_step(), 0);
}

// A disk loaded while the ring runs makes every later state larger by its image: the
// oldest states go so that the ring keeps within its limit.
TEST_F(Rewind, DiskLoadedLaterKeepsTheRingWithinItsLimit) {
  StateBytes without, with_disk;
  save_machine_state(without);
  new_trdos_disk(drives[0]);
  save_machine_state(with_disk);
  eject_disk(drives[0]);
  const size_t limit = with_disk.size() * 3 + with_disk.size() / 2;
  ASSERT_GT(limit / without.size(), 12u);
  rewind_setup(60, limit);
  frames(50 * 12);
  EXPECT_EQ(rewind_states(), 12u);
  new_trdos_disk(drives[0]);
  size_t most = 0;
  for (int i = 0; i < 50 * 8; i++) {
    frame();
    most = std::max(most, rewind_bytes());
  }
  EXPECT_LE(most, limit);
  EXPECT_EQ(rewind_states(), 3u) << "the newest three, each with the disk";
  EXPECT_EQ(rewind_capacity(), 3u);
  ASSERT_EQ(rewind_step(), 1);
  ASSERT_EQ(rewind_step(), 1);
  EXPECT_TRUE(has_disk(drives[0]));
  EXPECT_EQ(rewind_step(), 0);
  EXPECT_LE(rewind_bytes(), limit);
  eject_disk(drives[0]);
}

TEST_F(Rewind, TheActionStepsBack) {
  const ActionEntry* entry = find_action(main_actions, "main.rewind");
  ASSERT_NE(entry, nullptr);
  rewind_setup(60);
  frames(120);
  entry->handler();
  EXPECT_EQ(machine.frame_counter, 50u);
}

}  // namespace
