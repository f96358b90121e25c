// The controller driven by a Z80 program in the DOS ROM page: it restores, seeks, formats two
// tracks with WRITE TRACK, writes and reads 16 sectors, reads an address, meets a missing
// sector and an empty drive, times them and the index pulses with poll loops, and calls the
// delay routines the TR-DOS traps skip. The same program runs with traps on and off and with
// "No delays" on and off.
#include <gtest/gtest.h>

#include "media/disk_image.h"
#include "core/state.h"
#include "media/disk_trdos.h"
#include "wd1793_fixture.h"

namespace {

constexpr uint32_t RES = 0x6000;      // statuses and registers: the same in every mode
constexpr uint32_t TIMES = 0x6800;    // poll counts and the READ ADDRESS bytes
constexpr uint32_t STREAM0 = 0x8000;  // WRITE TRACK byte streams of tracks 0 and 1
constexpr uint32_t STREAM1 = 0x9900;
constexpr uint32_t SECTORS = 0xB200;  // 16 × 256 bytes written to track 1
constexpr uint32_t READBACK = 0xC400; // where they are read back
constexpr unsigned POLL_T = 71;       // t-states of one wait_intrq poll
constexpr unsigned INDEX_POLL_T = 74; // of one index poll

const char program[] = R"(
STATUSES equ 0x6000
COUNTS  equ 0x6800
STREAM0 equ 0x8000
STREAM1 equ 0x9900
SECTORS equ 0xB200
READBK  equ 0xC400

        org 0
        di
        ld sp,0x7FF0
        ld ix,STATUSES
        ld iy,COUNTS
        xor a
        out (0xFF),a            ; reset the controller
        ld a,0x3C               ; drive A, side 0, bit 3 set
        out (0xFF),a
        ld a,0x08               ; RESTORE, head load, 6 ms steps
        call type1
        xor a
        out (0x7F),a
        ld a,0x18               ; SEEK to the track it is on
        call type1
        ld hl,STREAM0
        call write_track
        ld a,0x58               ; STEP-IN with update
        call type1
        ld hl,STREAM1
        call write_track

        ld hl,SECTORS           ; WRITE SECTOR 1-16 of track 1
        ld e,1
ws:     ld a,e
        out (0x5F),a
        ld a,0xA0
        out (0x1F),a
        ld bc,0x007F
        call write_loop
        call finish
        inc e
        ld a,e
        cp 17
        jr nz,ws

        ld hl,READBK            ; READ SECTOR 1-16
        ld e,1
rs:     ld a,e
        out (0x5F),a
        ld a,0x80
        out (0x1F),a
        ld bc,0x007F
        call read_loop
        call finish
        inc e
        ld a,e
        cp 17
        jr nz,rs

        ld a,20                 ; a sector that is not there
        out (0x5F),a
        ld a,0x80
        out (0x1F),a
        call wait_intrq
        call finish
        call store_count

        ld a,0x3D               ; drive B holds no disk
        out (0xFF),a
        ld a,0x80
        out (0x1F),a
        call wait_intrq
        call finish
        call store_count
        ld a,0x3C
        out (0xFF),a

        ld hl,COUNTS+0x20        ; READ ADDRESS
        ld a,0xC0
        out (0x1F),a
        ld bc,0x067F
        call read_loop
        call finish

        ld a,1                  ; SEEK to track 1 again, then time the index pulses
        out (0x7F),a
        ld a,0x18
        call type1
i0:     in a,(0x1F)
        and 2
        jr nz,i0
i1:     in a,(0x1F)
        and 2
        jr z,i1
        ld de,0
i2:     inc de
        ex (sp),hl
        ex (sp),hl
        in a,(0x1F)
        and 2
        jr nz,i2
        call store_count
        ld de,0
i3:     inc de
        ex (sp),hl
        ex (sp),hl
        in a,(0x1F)
        and 2
        jr z,i3
        call store_count

        call 0x3DFD             ; the delay routines, last: what the traps save shows
        ld (ix+0),a
        ld (ix+1),c
        call 0x3EA0
        ld (ix+2),a
        ld (ix+3),b
        halt

type1:  out (0x1F),a            ; a type I command: status without the index bit, poll count
        call wait_intrq
        in a,(0x1F)
        and 0xFD
        ld (ix+0),a
        inc ix
store_count:
        ld (iy+0),e
        ld (iy+1),d
        inc iy
        inc iy
        ret

wait_intrq:                     ; DE = polls of 71 t-states until INTRQ
        ld de,0
wi:     inc de
        ex (sp),hl
        ex (sp),hl
        in a,(0xFF)
        rla
        jr nc,wi
        ret

write_track:                    ; HL = the byte stream
        ld a,0xF0
        out (0x1F),a
wt:     in a,(0xFF)
        and 0xC0
        jr z,wt
        jp m,finish
        ld a,(hl)
        out (0x7F),a
        inc hl
        jr wt

finish: in a,(0x1F)             ; the status after INTRQ
        ld (ix+0),a
        inc ix
        ret

        org 0x3DFD
delay:  ld a,3
        ld c,0
dl:     dec c
        jr nz,dl
        dec a
        jr nz,dl
        ret

        org 0x3EA0
pause:  ld b,0
        ld a,4
pl:     djnz pl
        dec a
        jr nz,pl
        ret

        org 0x3FCA
write_loop:
        in a,(0xFF)
        and 0xC0
        jr z,write_loop
        ret m
        outi
        jr write_loop

        org 0x3FE5
read_loop:
        in a,(0xFF)
        and 0xC0
        jr z,read_loop
        ret m
        ini
        jr read_loop
)";

// The TR-DOS track of cylinder `c` built by the disk model (sector data all 0xE5).
std::vector<uint8_t> reference_track(FloppyDrive& d, unsigned cyl, std::vector<uint8_t>* markers) {
  std::vector<uint8_t> e5(256, 0xE5);
  const uint8_t* data[16];
  for (auto& p : data) p = e5.data();
  build_trdos_track(d, cyl, 0, data);
  load_track(d, cyl, 0, true);
  const TrackCache& t = d.cache;
  if (markers) markers->assign(t.markers, t.markers + (t.length + 7) / 8);
  return std::vector<uint8_t>(t.data, t.data + t.length);
}

// The WRITE TRACK stream that makes a track: marked A1 → F5, marked C2 → F6, every CRC → F7.
std::vector<uint8_t> format_stream(FloppyDrive& d, unsigned cyl) {
  std::vector<uint8_t> bytes = reference_track(d, cyl, nullptr);
  load_track(d, cyl, 0, true);
  std::vector<bool> crc_at(bytes.size() + 2, false);
  for (unsigned i = 0; i < d.cache.count; i++) {
    const SectorHeader& s = d.cache.sectors[i];
    crc_at[s.id_pos + 4] = true;
    crc_at[s.data_pos + s.data_len] = true;
  }
  std::vector<uint8_t> stream;
  for (uint32_t p = 0; p < bytes.size(); p++) {
    if (crc_at[p]) {
      stream.push_back(0xF7);
      p++;
    } else if (track_marked(d.cache, p)) {
      stream.push_back(bytes[p] == 0xA1 ? 0xF5 : 0xF6);
    } else {
      stream.push_back(bytes[p]);
    }
  }
  stream.resize(6250, 0x4E);
  return stream;
}

struct RunResult {
  std::vector<uint8_t> res, readback;
  std::vector<uint16_t> times;
  uint8_t address[6];
  std::vector<SectorRecord> sectors;
  std::vector<uint8_t> track0, track0_markers;
  uint64_t tstates;
};

// The machine set up for the program, its buffers filled; false when it did not assemble.
bool prepare_program(bool traps, bool fast) {
  std::vector<uint8_t> rom = assemble_rom(program);
  if (rom.empty()) return false;
  setup_beta_machine(rom);
  conf.beta_traps = traps;
  conf.fast = fast;
  auto scratch = std::make_unique<FloppyDrive>();
  create_disk(*scratch, 2, 1);
  std::vector<uint8_t> s0 = format_stream(*scratch, 0), s1 = format_stream(*scratch, 1);
  std::vector<uint8_t> data = pattern_bytes(16 * 256, 99);
  for (size_t k = 0; k < 6250; k++) poke(STREAM0 + k, s0[k]), poke(STREAM1 + k, s1[k]);
  for (size_t k = 0; k < data.size(); k++) poke(SECTORS + k, data[k]);
  create_disk(drives[0], 80, 2);
  return true;
}

// What the program left once it halted.
RunResult finish_program() {
  RunResult r{};
  int frames = run_until_halt(2000);
  EXPECT_TRUE(cpu.halted) << "after " << frames << " frames, pc " << std::hex << cpu.pc;
  r.tstates = machine.t_total + cpu.t;
  for (uint32_t a = RES; a < RES + 48; a++) r.res.push_back(peek(a));
  for (uint32_t a = 0; a < 4096; a++) r.readback.push_back(peek(READBACK + a));
  for (uint32_t a = TIMES; a < TIMES + 16; a += 2) r.times.push_back(uint16_t(peek(a) | peek(a + 1) << 8));
  for (int k = 0; k < 6; k++) r.address[k] = peek(TIMES + 0x20 + k);
  r.sectors = disk_sectors(drives[0]);
  load_track(drives[0], 0, 0, true);
  r.track0.assign(drives[0].cache.data, drives[0].cache.data + drives[0].cache.length);
  r.track0_markers.assign(drives[0].cache.markers, drives[0].cache.markers + (drives[0].cache.length + 7) / 8);
  return r;
}

RunResult run_program(bool traps, bool fast) {
  if (!prepare_program(traps, fast)) return RunResult{};
  return finish_program();
}

TEST(Wd1793Rom, ProgramResultsInEveryMode) {
  REQUIRE_TOOL("pasmo");
  RunResult plain = run_program(false, false);
  ASSERT_FALSE(plain.res.empty());

  // Statuses: RESTORE, SEEK (track 0, head loaded), WRITE TRACK, STEP-IN, WRITE TRACK, 16
  // WRITE SECTOR, 16 READ SECTOR, the missing sector (RNF), the empty drive (not ready),
  // READ ADDRESS, the last SEEK, the delay routines' A, C and A, B.
  std::vector<uint8_t> want = {0x24, 0x24, 0x00, 0x20, 0x00};
  want.insert(want.end(), 32, 0x00);
  std::vector<uint8_t> tail = {0x10, 0x80, 0x00, 0x20, 0, 0, 0, 0};
  want.insert(want.end(), tail.begin(), tail.end());
  want.resize(48, 0);
  EXPECT_EQ(plain.res, want);

  std::vector<uint8_t> data = pattern_bytes(16 * 256, 99);
  EXPECT_EQ(plain.readback, data);
  // Track 0 as WRITE TRACK made it is the model's own TR-DOS track, byte for byte and mark
  // for mark (each F7 wrote two CRC bytes); track 1 holds the written sectors.
  auto scratch = std::make_unique<FloppyDrive>();
  create_disk(*scratch, 1, 1);
  std::vector<uint8_t> markers, track0 = reference_track(*scratch, 0, &markers);
  EXPECT_TRUE(plain.track0 == track0);
  EXPECT_TRUE(plain.track0_markers == markers);
  unsigned on_track1 = 0;
  for (const SectorRecord& s : plain.sectors) {
    EXPECT_EQ(s.id_crc_state, CRC_OK);
    EXPECT_EQ(s.data_crc_state, CRC_OK);
    if (s.cylinder == 1 && s.side == 0) {
      on_track1++;
      EXPECT_EQ(s.c, 1);
      ASSERT_EQ(s.data.size(), 256u);
      EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), data.begin() + (s.r - 1) * 256)) << int(s.r);
    }
  }
  EXPECT_EQ(on_track1, 16u);
  EXPECT_EQ(plain.sectors.size(), 32u);
  EXPECT_EQ(drives[0].changed, CHANGED_SECTOR | CHANGED_TRACK);
  EXPECT_EQ((std::vector<int>{plain.address[0], plain.address[1], plain.address[3]}), (std::vector<int>{1, 0, 1}));
  EXPECT_GE(plain.address[2], 1);
  EXPECT_LE(plain.address[2], 16);

  // The timing table, seen through the poll loops: RESTORE and SEEK on the spot 49 + 367,
  // one 6 ms step 49 + 21000 + 367, the search window, the not-ready delay, the index pulse.
  struct Timing {
    const char* what;
    uint16_t count;
    double tstates, poll;
  } timings[] = {
      {"RESTORE at 0", plain.times[0], 49 + 367, POLL_T},
      {"SEEK on the spot", plain.times[1], 49 + 367, POLL_T},
      {"STEP-IN", plain.times[2], 49 + 21000 + 367, POLL_T},
      {"missing sector", plain.times[3], 3500000, POLL_T},
      {"empty drive", plain.times[4], 700000, POLL_T},
      {"index pulse", plain.times[6], 14000, INDEX_POLL_T},
      {"between index pulses", plain.times[7], 700000 - 14000, INDEX_POLL_T},
  };
  for (const Timing& t : timings) EXPECT_NEAR(t.count, t.tstates / t.poll, 2.0) << t.what;

  uint64_t fast_plain = 0;
  for (auto [traps, fast] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    SCOPED_TRACE(std::string(traps ? "traps" : "no traps") + (fast ? ", no delays" : ""));
    RunResult r = run_program(traps, fast);
    EXPECT_EQ(r.res, plain.res);
    EXPECT_TRUE(r.readback == plain.readback);
    EXPECT_TRUE(r.sectors == plain.sectors);
    EXPECT_TRUE(r.track0 == plain.track0);
    if (traps) EXPECT_LT(r.tstates, (fast ? fast_plain : plain.tstates) - 20000);  // the delay routines
    if (fast) {
      EXPECT_LT(r.tstates, plain.tstates / 2);
      EXPECT_NEAR(r.times[3], 17 * WD_FAST_ID / double(POLL_T), 2.0);  // RNF after one revolution of IDs
      fast_plain = r.tstates;
    }
  }
}

// A machine state saved while the controller is in the middle of the program's commands
// runs on, after a restore, to the same results as the run it was taken from.
TEST(Wd1793Rom, SavedStateRunsOnToTheSameResults) {
  REQUIRE_TOOL("pasmo");
  for (int frames : {3, 40, 120}) {
    SCOPED_TRACE(frames);
    ASSERT_TRUE(prepare_program(false, false));
    for (int f = 0; f < frames; f++) run_frame(), wrap_frame();
    ASSERT_FALSE(cpu.halted);
    StateBytes state;
    save_machine_state(state);
    RunResult first = finish_program();
    std::string error;
    ASSERT_EQ(restore_machine_state(state, error), 1) << error;
    RunResult again = finish_program();
    EXPECT_EQ(again.res, first.res);
    EXPECT_EQ(again.times, first.times);
    EXPECT_TRUE(again.readback == first.readback);
    EXPECT_TRUE(again.sectors == first.sectors);
    EXPECT_EQ(again.tstates, first.tstates);
  }
}

// What the controller wrote, saved as TD0, converts with floptool to the same sectors.
TEST(Wd1793Rom, WrittenDiskReadByFloptool) {
  REQUIRE_TOOL("pasmo");
  REQUIRE_TOOL("floptool");
  RunResult r = run_program(true, true);
  ASSERT_FALSE(r.res.empty());
  std::vector<uint8_t> td0;
  std::string message;
  ASSERT_EQ(write_disk_image(drives[0], FT_TD0, td0, message), 1) << message;
  TempDir dir;
  write_bytes(dir.file("x.td0"), td0);
  ASSERT_EQ(run_captured({"floptool", "flopconvert", "td0", "trd", dir.file("x.td0"), dir.file("x.trd")}), 0);
  std::vector<uint8_t> trd = read_bytes(dir.file("x.trd"));
  // Only side 0 was formatted: floptool writes a one-sided TRD of 80 tracks.
  ASSERT_EQ(trd.size(), 80u * 16 * 256);
  std::vector<uint8_t> data = pattern_bytes(16 * 256, 99);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), trd.begin() + 16 * 256));  // cylinder 1
  EXPECT_TRUE(std::all_of(trd.begin(), trd.begin() + 16 * 256, [](uint8_t b) { return b == 0xE5; }));
}

}  // namespace
