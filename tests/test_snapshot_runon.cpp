// A snapshot carries the whole running machine: a real program, saved as SNA (and as a
// Z80 file built here from the same state) and loaded into a freshly reset machine with
// cleared memory, runs on exactly as the original does.
//
// The SNA formats keep the registers (PC on the stack for 48K), the RAM, the 7FFD latch
// and the border. They do not keep: the t-state within the frame, the HALT state, the
// one-instruction interrupt shadow after EI, IFF2 apart from IFF1, the AY registers, the
// tape. The snapshot is therefore taken where none of these matters: at a frame boundary
// whose first instruction starts at t-state 0 (where a loaded machine starts), not halted,
// with the tape ejected from the original first. A program that waits in HALT every frame
// never gives such a boundary: it is saved halted at a frame boundary, and the t-state the
// frame starts at (0-3, left over from the 4-t-state refetches) is handed to the loaded
// machine by the test, as the format cannot carry it; without it the run keeps that offset
// (the one difference after 100 frames). The HALT state itself needs no hand-over there:
// the interrupt due at once is taken either way. The programs run with
// sound off; the AY registers the 128K program writes are never read back by it (else the
// runs would differ).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "media/fileload.h"
#include "media/snapshot.h"
#include "test_snapshot_util.h"
#include "whole_machine_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;

struct MachineRun {
  uint32_t af, bc, de, hl, ix, iy, sp, pc, alt_af, alt_bc, alt_de, alt_hl, t;
  uint8_t i, r, iff1, im, halted, p7ffd;
  Bytes ram, picture;
  bool operator==(const MachineRun&) const = default;
};

MachineRun capture() {
  MachineRun s{cpu.af & 0xFFFF, cpu.bc & 0xFFFF, cpu.de & 0xFFFF, cpu.hl & 0xFFFF, cpu.ix & 0xFFFF,
               cpu.iy & 0xFFFF, cpu.sp & 0xFFFF, cpu.pc & 0xFFFF, cpu.alt_af & 0xFFFF, cpu.alt_bc & 0xFFFF,
               cpu.alt_de & 0xFFFF, cpu.alt_hl & 0xFFFF, cpu.t, cpu.i,
               uint8_t((cpu.r_low & 0x7F) | (cpu.r_hi & 0x80)), cpu.iff1, cpu.im, cpu.halted, machine.p7FFD,
               {}, {}};
  s.ram.assign(ram_page(0), ram_page(0) + 8 * PAGE_SIZE);
  s.picture.assign(frame_buffer, frame_buffer + size_t(video.stride) * video.height);
  return s;
}

// A version 3 Z80 file of the running machine, with the RAM pages stored raw. The loader
// takes the registers (PC in the extended header, both IFFs), the 7FFD latch and the
// border; it reads neither the t-state counter nor the AY registers of the format.
Bytes z80_of_machine(bool is48k) {
  Bytes f;
  f.push_back(uint8_t(cpu.af >> 8)), f.push_back(uint8_t(cpu.af));
  put16(f, cpu.bc), put16(f, cpu.hl), put16(f, 0), put16(f, cpu.sp);
  f.push_back(cpu.i), f.push_back(cpu.r_low & 0x7F);
  f.push_back(uint8_t((cpu.r_hi >> 7 & 1) | (machine.pFE & 7) << 1));
  put16(f, cpu.de), put16(f, cpu.alt_bc), put16(f, cpu.alt_de), put16(f, cpu.alt_hl);
  f.push_back(uint8_t(cpu.alt_af >> 8)), f.push_back(uint8_t(cpu.alt_af));
  put16(f, cpu.iy), put16(f, cpu.ix);
  f.push_back(cpu.iff1), f.push_back(cpu.iff2), f.push_back(cpu.im & 3);
  put16(f, 54), put16(f, cpu.pc);
  f.push_back(is48k ? 0 : 4), f.push_back(is48k ? 0 : machine.p7FFD);
  f.resize(32 + 54);
  auto block = [&](unsigned number, unsigned page) {
    put16(f, 0xFFFF);
    f.push_back(uint8_t(number));
    f.insert(f.end(), ram_page(page), ram_page(page) + PAGE_SIZE);
  };
  if (is48k) {
    block(8, 5), block(4, 2), block(5, 0);
  } else {
    for (unsigned page = 0; page < 8; page++) block(page + 3, page);
  }
  return f;
}

void expect_same_run(const MachineRun& o, const MachineRun& r) {
  // The picture is the program's, not a blank buffer both sides left alone.
  EXPECT_GT(std::count_if(o.picture.begin(), o.picture.end(), [&](uint8_t v) { return v != o.picture[0]; }), 1000);
  EXPECT_EQ(r.pc, o.pc);
  EXPECT_EQ(r.sp, o.sp);
  EXPECT_EQ(r.af, o.af);
  EXPECT_EQ(r.bc, o.bc);
  EXPECT_EQ(r.de, o.de);
  EXPECT_EQ(r.hl, o.hl);
  EXPECT_EQ(r.ix, o.ix);
  EXPECT_EQ(r.iy, o.iy);
  EXPECT_EQ(r.alt_af, o.alt_af);
  EXPECT_EQ(r.alt_bc, o.alt_bc);
  EXPECT_EQ(r.alt_de, o.alt_de);
  EXPECT_EQ(r.alt_hl, o.alt_hl);
  EXPECT_EQ(r.i, o.i);
  EXPECT_EQ(r.r, o.r);
  EXPECT_EQ(r.iff1, o.iff1);
  EXPECT_EQ(r.im, o.im);
  EXPECT_EQ(r.t, o.t);
  EXPECT_EQ(r.halted, o.halted);
  EXPECT_EQ(r.p7ffd, o.p7ffd);
  for (unsigned p = 0; p < 8; p++)
    EXPECT_TRUE(std::equal(o.ram.begin() + p * PAGE_SIZE, o.ram.begin() + (p + 1) * PAGE_SIZE,
                           r.ram.begin() + p * PAGE_SIZE))
        << "RAM page " << p;
  EXPECT_TRUE(r.picture == o.picture) << "the painted frames differ";
}

// The pictures are compared too: the painter runs with every frame.
class SnapshotRunOn : public WholeMachine {
 public:
  SnapshotRunOn() { painted = true; }
};

struct RunOnCase {
  const char* file;
  bool lock_48k;  // the 7FFD latch locked at 0x30: the machine is saved as a 48K SNA
  bool halts;     // waits in HALT every frame: saved halted, the t-state given by hand
  size_t sna_size;
};
}  // namespace

TEST_F(SnapshotRunOn, ReloadedSnapshotRunsOnLikeTheOriginal) {
  REQUIRE_TESTDATA(dir, "software");
  const RunOnCase cases[] = {
      {"helmet_en.tap", true, false, SNA48_SIZE},
      {"impossamal128-RC2.tap", false, true, SNA128_SIZE},
  };
  for (const RunOnCase& c : cases) {
    SCOPED_TRACE(c.file);
    fresh_machine();
    ASSERT_EQ(load_file((dir + "/" + c.file).c_str()), 1);
    frames(150);
    type_load();
    frames(300);  // the load, then the program's title running
    tape_clear();
    if (c.lock_48k) {
      machine.p7FFD = 0x30;
      set_banks();
    }
    ASSERT_GE(cpu.pc & 0xFFFF, 0x4000u) << "the program runs";
    // A frame boundary the format can carry.
    int waited = 0;
    auto fits = [&] { return c.halts ? cpu.halted != 0 : cpu.t == 0 && !cpu.halted; };
    while (waited < 3000 && !fits()) frame(), waited++;
    ASSERT_TRUE(fits()) << "no frame boundary to save at in " << waited << " frames: t " << cpu.t
                        << " halted " << int(cpu.halted);
    uint32_t start_t = cpu.t;

    Bytes sna = saved_sna();
    ASSERT_EQ(sna.size(), c.sna_size);
    // After the SNA, which pushed PC into the RAM below SP in the 48K form.
    Bytes z80 = z80_of_machine(c.lock_48k);
    frames(100);
    MachineRun original = capture();

    for (bool as_z80 : {false, true}) {
      SCOPED_TRACE(as_z80 ? "Z80" : "SNA");
      fresh_machine();
      const Bytes& file = as_z80 ? z80 : sna;
      int loaded = as_z80       ? load_z80(file.data(), file.size())
                   : c.lock_48k ? load_sna48(file.data(), file.size())
                                : load_sna128(file.data(), file.size());
      ASSERT_EQ(loaded, 1);
      if (c.halts) cpu.t = start_t;
      frames(100);
      expect_same_run(original, capture());
    }
  }
}
