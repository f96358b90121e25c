// The controller at its ports, with the time set by the test: command timing, DRQ and
// INTRQ, index pulses, lost data, CRC errors, write protection, the head's range, the
// reset through the system port, and the bounds of the transfer traps.
#include <gtest/gtest.h>

#include "media/disk_image.h"
#include "media/disk_trdos.h"
#include "core/state.h"
#include "sound/sound.h"
#include "test_sound_util.h"
#include "wd1793_fixture.h"

namespace {

class Wd1793Test : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_machine(PENTAGON, 128);
    conf.beta128 = 1;
    conf.fast = 0;
    for (FloppyDrive& d : drives) eject_disk(d);
    std::vector<uint8_t> trd = pattern_bytes(655360, 3);
    std::string message;
    ASSERT_EQ(read_disk_image(drives[0], FT_TRD, trd.data(), trd.size(), message), 1);
    wd_attach_devices();
    at(1000);
    out(0xFF, 0x3C);  // drive A, side 0, out of reset
  }
  void TearDown() override { conf = EmulatorConfig{}; }

  // Every access happens at the absolute time last set with at().
  void at(uint64_t t) {
    machine.t_total = t;
    cpu.t = 0;
    now = t;
  }
  uint8_t in(uint8_t port) { return wd_in(port); }
  void out(uint8_t port, uint8_t value) { wd_out(port, value); }
  bool intrq() { return in(0xFF) & WD_INTRQ; }
  bool drq() { return in(0xFF) & WD_DRQ; }

  // Issues a command at the current time and returns the time INTRQ rises (stepping `step`
  // t-states at a time, at most `limit` after the start).
  uint64_t command_until_intrq(uint8_t cmd, uint64_t step = 1, uint64_t limit = 20000000) {
    out(0x1F, cmd);
    uint64_t start = now;
    while (now - start < limit) {
      at(now + step);
      if (intrq()) return now - start;
    }
    return UINT64_MAX;
  }
  // A RESTORE, run to its end: the motor runs afterwards.
  void restore() {
    ASSERT_NE(command_until_intrq(0x08, 1000), UINT64_MAX);
    in(0x1F);
  }
  // The parsed header of sector r on the selected drive's current track.
  const SectorHeader& header(uint8_t r) {
    load_track(drives[0], drives[0].head, 0, true);
    return *find_sector(drives[0].cache, r);
  }

  uint64_t now = 0;
};

TEST_F(Wd1793Test, TypeOneTiming) {
  struct Case {
    const char* name;
    uint8_t head_before, track_before, data, cmd;
    uint64_t tstates;
    uint8_t head_after, track_after;
  } cases[] = {
      {"SEEK on the spot", 0, 0, 0, 0x10, 49 + 367, 0, 0},
      {"SEEK 3 tracks at 30 ms", 0, 0, 3, 0x13, 49 + 3 * 105000 + 367, 3, 3},
      {"RESTORE from 5 at 12 ms", 5, 5, 0, 0x01, 49 + 5 * 42000 + 367, 0, 0},
      {"STEP-IN with update", 2, 2, 0, 0x50, 49 + 21000 + 367, 3, 3},
      {"STEP-OUT without update", 2, 2, 0, 0x62, 49 + 70000 + 367, 1, 2},
      {"STEP-OUT at 0", 0, 0, 0, 0x70, 49 + 21000 + 367, 0, 0xFF},
      {"STEP-IN at 86", 86, 86, 0, 0x50, 49 + 21000 + 367, 86, 87},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drives[0].head = c.head_before;
    out(0x3F, c.track_before);
    out(0x7F, c.data);
    EXPECT_EQ(command_until_intrq(c.cmd), c.tstates);
    EXPECT_EQ(drives[0].head, c.head_after);
    EXPECT_EQ(in(0x3F), c.track_after);
    EXPECT_EQ(in(0x1F) & WDS_TRACK0, c.head_after == 0 ? WDS_TRACK0 : 0);
    at(now + 100);
  }
  // A verify on cylinder 86, where the disk has no track, ends with RNF after 1.2 s.
  drives[0].head = 85;
  out(0x3F, 85);
  uint64_t t = command_until_intrq(0x54, 100);  // STEP-IN, update, verify
  EXPECT_EQ(drives[0].head, 86);
  EXPECT_GE(t, 4200000u);
  EXPECT_LE(t, 4200000u + 49 + 21000 + 100);
  EXPECT_EQ(in(0x1F) & WDS_NOT_FOUND, WDS_NOT_FOUND);
}

TEST_F(Wd1793Test, ReadSectorTiming) {
  restore();
  out(0x3F, 0);
  out(0x5F, 5);
  const SectorHeader& s = header(5);
  uint64_t start = now;
  // The head reaches the ID after the bytes up to it, the data after the bytes to the data.
  uint32_t p = uint32_t(((start + wd.phase) % 700000) / 112);
  int64_t to_id = int64_t(s.id_pos) - p;
  if (to_id <= 0) to_id += 6250;
  uint64_t first_drq = uint64_t(to_id) * 112 + uint64_t(s.data_pos - s.id_pos) * 112;
  std::vector<uint8_t> want(256), got;
  read_sector_data(drives[0].cache, s, want.data());
  out(0x1F, 0x80);
  std::vector<uint64_t> times;
  while (now - start < 2000000 && !intrq()) {
    at(now + 1);
    if (drq()) {
      times.push_back(now - start);
      got.push_back(in(0x7F));
    }
  }
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got, want);
  EXPECT_EQ(times[0], first_drq);
  for (size_t k = 1; k < times.size(); k++) ASSERT_EQ(times[k] - times[k - 1], 112u) << k;
  EXPECT_EQ(in(0x1F), 0);
}

TEST_F(Wd1793Test, SearchWindowsAndNotReady) {
  restore();
  out(0x3F, 0);
  out(0x5F, 17);
  EXPECT_EQ(command_until_intrq(0x80, 100), 3500000u);  // the search window: 5 revolutions
  EXPECT_EQ(in(0x1F), WDS_NOT_FOUND);
  EXPECT_EQ(command_until_intrq(0x84, 100), 3500000u + 52500);  // with the head settle time
  conf.fast = 1;
  EXPECT_EQ(command_until_intrq(0x80), 17u * WD_FAST_ID - 1);  // one revolution of IDs
  EXPECT_EQ(in(0x1F), WDS_NOT_FOUND);
  conf.fast = 0;
  // An empty drive: busy for 200 ms, then INTRQ with not ready.
  out(0xFF, 0x3D);
  out(0x1F, 0x80);
  at(now + 700000 - 1);
  EXPECT_FALSE(intrq());
  EXPECT_EQ(in(0x1F), WDS_NOT_READY | WDS_BUSY);
  at(now + 1);
  EXPECT_TRUE(intrq());
  EXPECT_EQ(in(0x1F), WDS_NOT_READY);
}

TEST_F(Wd1793Test, LostDataAndNoDelays) {
  for (int fast = 0; fast < 2; fast++) {
    SCOPED_TRACE(fast ? "no delays" : "real time");
    conf.fast = uint8_t(fast);
    restore();
    out(0x3F, 0);
    out(0x5F, 3);
    out(0x1F, 0x80);
    // Each byte is taken 300 t-states after its DRQ: real time loses bytes, no delays waits.
    std::vector<uint8_t> got;
    uint64_t start = now;
    while (now - start < 4000000 && !intrq()) {
      at(now + 1);
      if (drq()) {
        at(now + 300);
        got.push_back(in(0x7F));
      }
    }
    uint8_t status = in(0x1F);
    if (fast) {
      std::vector<uint8_t> want(256);
      read_sector_data(drives[0].cache, header(3), want.data());
      EXPECT_EQ(got, want);
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_LT(got.size(), 256u);
      EXPECT_EQ(status, WDS_LOST);
    }
  }
}

TEST_F(Wd1793Test, DataCrcErrorDeliversEveryByte) {
  load_track(drives[0], 0, 0, true);
  for (unsigned i = 0; i < drives[0].cache.count; i++) drives[0].cache.sectors[i].data = SECTOR_ZEROS;
  drives[0].cache.sectors[6].data_crc_state = CRC_INVERT;  // sector 7
  ASSERT_EQ(build_track(drives[0]), 1);
  conf.fast = 1;
  restore();
  out(0x5F, 7);
  out(0x1F, 0x80);
  unsigned bytes = 0;
  for (uint64_t start = now; now - start < 1000000 && !intrq(); at(now + 10))
    if (drq()) in(0x7F), bytes++;
  EXPECT_EQ(bytes, 256u);
  EXPECT_EQ(in(0x1F), WDS_CRC);
}

TEST_F(Wd1793Test, IndexPulses) {
  restore();
  // 4 ms of every 200 ms revolution, while the motor runs (2 s after the command).
  uint64_t base = (now / 700000 + 1) * 700000;
  for (uint64_t t : {0ull, 13999ull, 14000ull, 350000ull, 700000ull, 713999ull, 714000ull}) {
    at(base + t);
    EXPECT_EQ(in(0x1F) & WDS_INDEX, t % 700000 < 14000 ? WDS_INDEX : 0) << t;
  }
  at(base + 7000000 + 700000);  // the motor has stopped
  EXPECT_EQ(in(0x1F) & WDS_INDEX, 0);
}

TEST_F(Wd1793Test, WriteProtectAndSystemReset) {
  restore();
  conf.trdos_wp[0] = 1;
  out(0x5F, 1);
  command_until_intrq(0xA0);
  EXPECT_EQ(in(0x1F), WDS_WRITE_PROTECT);
  EXPECT_EQ(drives[0].changed, 0);
  command_until_intrq(0xF0);
  EXPECT_EQ(in(0x1F), WDS_WRITE_PROTECT);
  conf.trdos_wp[0] = 0;
  // A reset through the system port stops the motor and reports not ready.
  out(0x1F, 0x10);
  EXPECT_NE(drives[0].motor_off, 0u);
  out(0xFF, 0x38);
  EXPECT_EQ(drives[0].motor_off, 0u);
  EXPECT_TRUE(intrq());
  EXPECT_EQ(in(0x1F) & WDS_BUSY, 0);
  EXPECT_EQ(wd.state, WD_IDLE);
}

// WRITE TRACK whose last byte is F7: its second CRC byte wraps to the track start.
TEST_F(Wd1793Test, WriteTrackCrcAtTheTrackEnd) {
  conf.fast = 1;
  restore();
  out(0x1F, 0xF0);
  unsigned written = 0;
  for (uint64_t start = now; now - start < 2000000 && !intrq(); at(now + 5)) {
    if (!drq()) continue;
    out(0x7F, written == 0 ? 0xF5 : written < 6249 ? 0x11 : 0xF7);
    written++;
  }
  EXPECT_EQ(written, 6250u);
  load_track(drives[0], 0, 0, false);
  const TrackCache& t = drives[0].cache;
  uint16_t crc = crc_ccitt(CRC_AFTER_SYNC, t.data + 1, 6248);
  EXPECT_EQ(t.data[6249], uint8_t(crc >> 8));
  EXPECT_EQ(t.data[0], uint8_t(crc));  // over the A1, now an ordinary byte
  EXPECT_FALSE(track_marked(t, 0));
  EXPECT_EQ(drives[0].changed, CHANGED_TRACK);
  EXPECT_EQ(in(0x1F), 0);
}

// The controller's record and the disks are machine-state sections: a state saved in the
// middle of a READ SECTOR runs on to the same bytes after a restore, over a disk changed since.
TEST_F(Wd1793Test, SavedStateRunsOn) {
  restore();
  out(0x5F, 9);
  out(0x1F, 0x80);
  auto read_rest = [&] {
    std::vector<uint8_t> got;
    for (uint64_t start = now; now - start < 2000000 && !intrq(); at(now + 1))
      if (drq()) got.push_back(in(0x7F));
    got.push_back(in(0x1F));
    return got;
  };
  while (!drq()) at(now + 1);
  for (int k = 0; k < 10; k++, at(now + 112)) in(0x7F);
  std::strcpy(drives[0].file_name, "before.trd");
  StateBytes state;
  save_machine_state(state);
  uint64_t saved_at = now;
  std::vector<uint8_t> first = read_rest();
  ASSERT_EQ(first.size(), 256u - 10 + 1);

  std::vector<uint8_t> other = pattern_bytes(655360, 77);
  std::string message;
  ASSERT_EQ(read_disk_image(drives[0], FT_TRD, other.data(), other.size(), message), 1);
  std::strcpy(drives[0].file_name, "after.trd");
  ASSERT_EQ(restore_machine_state(state, message), 1) << message;
  at(saved_at);
  EXPECT_EQ(read_rest(), first);
  EXPECT_STREQ(drives[0].file_name, "before.trd");

  // A damaged state is refused and changes nothing.
  state.resize(state.size() - 100);
  EXPECT_EQ(restore_machine_state(state, message), 0);
  EXPECT_STREQ(drives[0].file_name, "before.trd");
}

// With "Noise", each step is a 2 ms beep in the sound stream at the step's time.
TEST_F(Wd1793Test, StepNoiseInTheSoundStream) {
  for (int noise = 0; noise < 2; noise++) {
    SCOPED_TRACE(noise ? "noise" : "silent");
    sound_test::configure(0);
    wd_attach_devices();
    conf.beta128 = 1;
    conf.noise = uint8_t(noise);
    conf.fast = 0;
    sound_test::Samples drain;
    sound_test::run_frames(drain, 2);
    machine.t_total = 10 * sound_test::FRAME_T;
    cpu.t = 0;
    sound_frame_start_at(0);
    out(0xFF, 0x3C);
    out(0x7F, 2);
    cpu.t = 1000;
    out(0x1F, 0x10);  // SEEK to track 2: steps at 1049 and 1049 + 21000
    cpu.t = 40000;
    in(0xFF);
    sound_frame_end_at(sound_test::FRAME_T);
    ASSERT_EQ(sound_block.bytes, 882u * 4);
    auto sample = [](uint32_t t) { return int16_t(sound_block.samples[uint64_t(t) * 44100 / 3584000]); };
    std::vector<uint32_t> loud;
    for (uint32_t t = 0; t < sound_test::FRAME_T; t += 81)
      if (std::abs(sample(t)) > 500) loud.push_back(t);
    if (!noise) {
      EXPECT_TRUE(loud.empty());
      continue;
    }
    ASSERT_FALSE(loud.empty());
    // 2 ms is 7168 t-states; a band-limited step spreads over two samples (163 t-states).
    auto in_beep = [](uint32_t t, uint32_t step) { return t >= step && t < step + 7168 + 163; };
    for (uint32_t t : loud) EXPECT_TRUE(in_beep(t, 1049) || in_beep(t, 22049)) << t;
    EXPECT_TRUE(std::any_of(loud.begin(), loud.end(), [](uint32_t t) { return t > 22049; }));
  }
  conf.noise = 0;
}

// The INI trap moves only READ SECTOR bytes, and no more than B of them.
TEST_F(Wd1793Test, ReadTrapStaysWithinB) {
  std::vector<uint8_t> rom(PAGE_SIZE, 0);
  rom[0x3FEC] = 0xED, rom[0x3FED] = 0xA2;
  setup_beta_machine(rom);
  std::vector<uint8_t> trd = pattern_bytes(655360, 3);
  std::string message;
  ASSERT_EQ(read_disk_image(drives[0], FT_TRD, trd.data(), trd.size(), message), 1);
  conf.fast = 1;
  at(1000);
  out(0xFF, 0x3C);
  restore();
  for (uint8_t cmd : {uint8_t(0xE0), uint8_t(0x80)}) {  // READ TRACK, READ SECTOR
    SCOPED_TRACE(int(cmd));
    out(0x5F, 1);
    out(0x1F, cmd);
    while (!drq()) at(now + 1);
    for (uint32_t a = 0x8000; a < 0x8100; a++) poke(a, 0x5A);
    cpu.pc = 0x3FEC;
    cpu.hl = 0x8010;
    cpu.bc = 0x107F;  // B = 16
    wd_trap();
    unsigned changed = 0;
    for (uint32_t a = 0x8000; a < 0x8100; a++) changed += peek(a) != 0x5A;
    if (cmd == 0xE0) {
      EXPECT_EQ(cpu.pc, 0x3FECu);
      EXPECT_EQ(changed, 0u);
    } else {
      EXPECT_EQ(cpu.pc, 0x3FEEu);
      EXPECT_EQ(cpu.hl, 0x8020u);
      EXPECT_EQ(cpu.bc >> 8, 0u);
      EXPECT_LE(changed, 16u);
      for (uint32_t a = 0x8000; a < 0x8010; a++) ASSERT_EQ(peek(a), 0x5A);
      for (uint32_t a = 0x8020; a < 0x8100; a++) ASSERT_EQ(peek(a), 0x5A);
      std::vector<uint8_t> want(256);
      read_sector_data(drives[0].cache, header(1), want.data());
      for (uint32_t k = 0; k < 16; k++) EXPECT_EQ(peek(0x8010 + k), want[k]) << k;
    }
    out(0x1F, 0xD0);
    at(now + 10);
  }
}

}  // namespace
