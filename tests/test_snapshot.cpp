// Snapshots: SNA save/load round trips, Z80 versions and modes, SP, bad files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "machine_fixture.h"
#include "media/snapshot.h"
#include "test_snapshot_util.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The registers a snapshot carries.
struct Regs {
  uint32_t af, bc, de, hl, ix, iy, sp, pc, alt_af, alt_bc, alt_de, alt_hl;
  // r is the whole refresh register in one byte; the CPU state keeps bit 7 apart in r_hi, so
  // regs() joins the two and set_regs() splits them.
  uint8_t i, r, iff1, iff2, im;
  bool operator==(const Regs&) const = default;
};

// Masks each pair to 16 bits, since the CPU fields are wider and bits above 15 would break the
// comparison with SAMPLE. R comes from two fields: for 0xA5, r_low gives 0x25 and r_hi gives 0x80.
Regs regs() {
  return {cpu.af & 0xFFFF, cpu.bc & 0xFFFF, cpu.de & 0xFFFF, cpu.hl & 0xFFFF, cpu.ix & 0xFFFF,
          cpu.iy & 0xFFFF, cpu.sp & 0xFFFF, cpu.pc & 0xFFFF, cpu.alt_af & 0xFFFF, cpu.alt_bc & 0xFFFF,
          cpu.alt_de & 0xFFFF, cpu.alt_hl & 0xFFFF, cpu.i, uint8_t((cpu.r_low & 0x7F) | (cpu.r_hi & 0x80)),
          cpu.iff1, cpu.iff2, cpu.im};
}

void set_regs(const Regs& r) {
  cpu.af = r.af, cpu.bc = r.bc, cpu.de = r.de, cpu.hl = r.hl, cpu.ix = r.ix, cpu.iy = r.iy;
  cpu.sp = r.sp, cpu.pc = r.pc, cpu.alt_af = r.alt_af, cpu.alt_bc = r.alt_bc;
  // r_low takes the whole byte, bit 7 included; regs() masks that bit off and trusts r_hi for it.
  cpu.alt_de = r.alt_de, cpu.alt_hl = r.alt_hl, cpu.i = r.i, cpu.r_low = r.r, cpu.r_hi = r.r & 0x80;
  cpu.iff1 = r.iff1, cpu.iff2 = r.iff2, cpu.im = r.im;
}

// Every pair has its own value and two different bytes, so swapped registers or a wrong byte order
// show up. R has bit 7 set because the formats and the CPU state treat that bit separately. SP
// lies in the bank at C000, where the 48K SNA test looks for the pushed PC.
const Regs SAMPLE = {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x1357, 0x2468, 0xFF00, 0x8123,
                     0x4321, 0x8765, 0xCBA9, 0x0FED, 0x3F, 0xA5, 1, 1, 2};

// The fixed seed makes the bytes repeatable, and a different seed per page makes a mixed-up page
// visible.
Bytes page_pattern(unsigned seed) {
  Bytes p(PAGE_SIZE);
  std::mt19937 rng(seed);
  for (uint8_t& v : p) v = uint8_t(rng());
  return p;
}

// Encodes a Z80 memory block the way the format's packer does (runs of 5+, or of ED).
Bytes z80_pack(const uint8_t* p, size_t n) {
  Bytes out;
  for (size_t i = 0; i < n;) {
    // The count is stored in one byte, so a run stops at 255 and a longer one continues as a new
    // run.
    size_t run = 1;
    while (i + run < n && run < 255 && p[i + run] == p[i]) run++;
    // A run costs four bytes, so it pays from five equal bytes on. A pair of ED has to be coded
    // even though it grows, because a plain ED ED would read as the start of a run.
    if (run >= 5 || (p[i] == 0xED && run >= 2)) {
      out.insert(out.end(), {0xED, 0xED, uint8_t(run), p[i]});
      i += run;
    } else if (p[i] == 0xED) {  // a single ED is followed by a literal byte
      // Without this, ED followed by six zeros would give ED ED ED 06 00, which decodes as a run
      // of 0xED bytes of 06. Copying the next byte plainly gives ED 00 ED ED 05 00 instead.
      out.push_back(0xED);
      i++;
      // The block may end on the ED itself, and then there is no byte to copy.
      if (i < n) out.push_back(p[i++]);
    } else {
      out.push_back(p[i++]);
    }
  }
  return out;
}

// Builds the 30 bytes common to all versions. Pairs go low byte first, except AF and its
// alternate, which store A before F. flags12 supplies the border in bits 1-3 and the version 1
// compression flag 0x20; bit 0 is added here.
Bytes z80_header(const Regs& r, bool extended, uint8_t flags12) {
  Bytes h(30);
  h[0] = uint8_t(r.af >> 8), h[1] = uint8_t(r.af);
  h[2] = uint8_t(r.bc), h[3] = uint8_t(r.bc >> 8), h[4] = uint8_t(r.hl), h[5] = uint8_t(r.hl >> 8);
  // A zero PC tells the loader that an extended header follows, and the real PC is stored there.
  h[6] = extended ? 0 : uint8_t(r.pc), h[7] = extended ? 0 : uint8_t(r.pc >> 8);
  h[8] = uint8_t(r.sp), h[9] = uint8_t(r.sp >> 8), h[10] = r.i, h[11] = r.r & 0x7F;
  // Bit 7 of R travels in bit 0 of this byte: R = 0xA5 is stored as 0x25 in byte 11 and 1 here.
  h[12] = uint8_t(flags12 | (r.r >> 7));
  h[13] = uint8_t(r.de), h[14] = uint8_t(r.de >> 8);
  h[15] = uint8_t(r.alt_bc), h[16] = uint8_t(r.alt_bc >> 8), h[17] = uint8_t(r.alt_de), h[18] = uint8_t(r.alt_de >> 8);
  h[19] = uint8_t(r.alt_hl), h[20] = uint8_t(r.alt_hl >> 8), h[21] = uint8_t(r.alt_af >> 8), h[22] = uint8_t(r.alt_af);
  h[23] = uint8_t(r.iy), h[24] = uint8_t(r.iy >> 8), h[25] = uint8_t(r.ix), h[26] = uint8_t(r.ix >> 8);
  h[27] = r.iff1, h[28] = r.iff2, h[29] = r.im;
  return h;
}

// A length of 0xFFFF marks a block stored raw; otherwise the length is that of the packed bytes,
// without the three bytes of the block header.
void add_block(Bytes& f, unsigned page, const Bytes& data, bool raw) {
  Bytes packed = raw ? data : z80_pack(data.data(), data.size());
  put16(f, raw ? 0xFFFF : unsigned(packed.size()));
  f.push_back(uint8_t(page));
  f.insert(f.end(), packed.begin(), packed.end());
}

class Snapshot : public ::testing::Test {
 protected:
  // Tests with several cases call this again before each one, so it must build the whole starting
  // state and not rely on a new fixture object.
  void SetUp() override {
    saved_conf = conf;
    setup_machine(PENTAGON, 128);  // no latch survives from an earlier test through the reset
    conf.beta128 = 1;
    Bytes rom(PAGE_SIZE);
    for (unsigned page = 0; page < 4; page++) {
      // Each ROM page is filled with its own value, so one byte tells which page is seen; the SP
      // test expects 0xA1, page 1, in the 48K ROM.
      std::fill(rom.begin(), rom.end(), uint8_t(0xA0 + page));
      place_rom_page(page, rom.data());
    }
    set_rom_size(64);
    reset(RT_BASIC48);
    for (unsigned page = 0; page < 8; page++) memcpy(ram_page(page), page_pattern(page).data(), PAGE_SIZE);
  }
  void TearDown() override {
    conf = saved_conf;
    // The page mask is derived from conf.ram_size, so it has to be worked out again after conf is
    // put back.
    validate_ram_size();
  }
  EmulatorConfig saved_conf;
};
}  // namespace

TEST_F(Snapshot, Sna48SaveAndLoadRoundTrip) {
  set_regs(SAMPLE);
  machine.pFE = 0x15;
  // 0x30 selects the 48K ROM (bit 4) and locks paging (bit 5), which makes the save choose the 48K
  // form.
  machine.p7FFD = 0x30;
  set_banks();
  Bytes file = saved_sna();
  ASSERT_EQ(file.size(), SNA48_SIZE);
  // PC went onto the stack below SP, as the 48K format keeps it.
  EXPECT_EQ(ram_page(0)[0x3EFE], 0x23);
  // Page 0 sits at C000, so the pushed word at FF00 - 2 = FEFE is at offset 3EFE, low byte first.
  EXPECT_EQ(ram_page(0)[0x3EFF], 0x81);
  EXPECT_EQ(file[23] | file[24] << 8, 0xFEFE);
  // Only the SP in the file is lowered by the push; the running CPU keeps its own.
  EXPECT_EQ(cpu.sp, 0xFF00u);
  EXPECT_EQ(file[19], 0xFF);
  EXPECT_EQ(file[20], 0xA5);

  // The copies are taken after the save, because the pushed PC has changed two bytes of page 0.
  Bytes p5(ram_page(5), ram_page(5) + PAGE_SIZE), p2(ram_page(2), ram_page(2) + PAGE_SIZE);
  Bytes p0(ram_page(0), ram_page(0) + PAGE_SIZE);
  // Another ROM, zero registers and cleared pages make sure that what matches below came from the
  // file.
  reset(RT_BASIC128);
  set_regs(Regs{});
  for (unsigned page : {0u, 2u, 5u}) memset(ram_page(page), 0, PAGE_SIZE);
  ASSERT_EQ(load_sna48(file.data(), file.size()), 1);
  Regs expected = SAMPLE;
  EXPECT_EQ(regs(), expected);
  EXPECT_EQ(machine.p7FFD, 0x30);
  EXPECT_TRUE(machine.pEFF7 & 0x04);
  EXPECT_EQ(machine.pFE, 0x15);
  EXPECT_EQ(machine.border, 5);
  EXPECT_EQ(Bytes(ram_page(5), ram_page(5) + PAGE_SIZE), p5);
  EXPECT_EQ(Bytes(ram_page(2), ram_page(2) + PAGE_SIZE), p2);
  EXPECT_EQ(Bytes(ram_page(0), ram_page(0) + PAGE_SIZE), p0);
  EXPECT_EQ(bank_read[0], rom_basic48);
}

TEST_F(Snapshot, Sna128SaveAndLoadRoundTrip) {
  struct Case {
    uint8_t p7ffd;
    bool trdos;
    // The file holds pages 5, 2 and the one at C000, then the pages not yet stored. Latch 3 or 7
    // leaves five of them; with page 5 or 2 at C000 that page is stored twice and six remain,
    // hence the long size.
    size_t size;
  } cases[] = {{0x03, false, SNA128_SIZE}, {0x15, true, SNA128_LONG_SIZE}, {0x02, false, SNA128_LONG_SIZE},
               {0x07, false, SNA128_SIZE}};
  for (const Case& c : cases) {
    SetUp();
    set_regs(SAMPLE);
    machine.p7FFD = c.p7ffd;
    machine.pFE = 3;
    if (c.trdos) machine.flags |= MF_TRDOS;
    set_banks();
    std::vector<Bytes> pages;
    // Copied before the save, unlike in the 48K test: this form keeps PC outside the RAM, so
    // saving must not alter a page.
    for (unsigned p = 0; p < 8; p++) pages.emplace_back(ram_page(p), ram_page(p) + PAGE_SIZE);
    Bytes file = saved_sna();
    ASSERT_EQ(file.size(), c.size) << int(c.p7ffd);
    // The 27-byte header and 48 KB of RAM end at 49179; PC takes two bytes and the 7FFD latch one,
    // which puts the TR-DOS flag at 49182.
    EXPECT_EQ(file[49182], c.trdos ? 1 : 0);

    reset(RT_BASIC48);
    set_regs(Regs{});
    for (unsigned p = 0; p < 8; p++) memset(ram_page(p), 0x77, PAGE_SIZE);
    ASSERT_EQ(load_sna128(file.data(), file.size()), 1);
    EXPECT_EQ(regs(), SAMPLE) << int(c.p7ffd);
    EXPECT_EQ(machine.p7FFD, c.p7ffd);
    EXPECT_EQ(bool(machine.flags & MF_TRDOS), c.trdos);
    EXPECT_EQ(machine.border, 3);
    for (unsigned p = 0; p < 8; p++)
      EXPECT_EQ(Bytes(ram_page(p), ram_page(p) + PAGE_SIZE), pages[p]) << "page " << p << " 7FFD " << int(c.p7ffd);
    EXPECT_EQ(bank_read[3], ram_page(c.p7ffd & 7));
  }
}

// A snapshot holds a standard machine: on the models that start in their BIOS it runs in the
// ROM it names, with the ZX screen, not in the BIOS.
TEST_F(Snapshot, ModelsWithABiosRunTheSnapshotInItsRom) {
  for (MemoryModel model : {ATM450, ATM710, ATM3, QUORUM}) {
    const char* name = memory_model_keys[model];
    for (uint8_t p7ffd : {0x10, 0x00}) {
      setup_machine(model, memory_models[model].default_ram);
      ASSERT_EQ(service_rom_loaded, 1);
      reset_for_snapshot(RT_BASIC48);
      machine.p7FFD = p7ffd;
      set_banks();
      Bytes file = saved_sna();
      reset(RT_BASIC48);
      // Shows that the ROM check after the load means something: without the snapshot this machine
      // would be in its BIOS.
      ASSERT_EQ(bank_read[0], rom_service) << name << ": a plain reset enters the BIOS";
      ASSERT_EQ(load_sna128(file.data(), file.size()), 1) << name;
      EXPECT_EQ(bank_read[0], p7ffd ? rom_basic48 : rom_basic128) << name << " 7FFD " << int(p7ffd);
      EXPECT_EQ(bank_read[3], ram_page(0)) << name;
      if (model == ATM710 || model == ATM3) EXPECT_EQ(machine.pFF77 & 7, 3) << name << ": the ZX screen";
      reset(RT_BASIC48);
      // Both forms begin with the same header and 48 KB, so the cut file is a valid 48K one. Its
      // PC is whatever lies on the stack, so only the ROM is checked.
      file.resize(SNA48_SIZE);
      ASSERT_EQ(load_sna48(file.data(), file.size()), 1) << name;
      EXPECT_EQ(bank_read[0], rom_basic48) << name;
    }
  }
}

TEST_F(Snapshot, ShortWritesFail) {
  // Every write to this device fails for lack of space, which stands for a full disk.
  FILE* full = fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  // One latch for each form, 48K and 128K.
  for (uint8_t latch : {0x30, 0x01}) {
    machine.p7FFD = latch;
    EXPECT_EQ(write_sna(full), 0) << int(latch);
  }
  fclose(full);
}

TEST_F(Snapshot, Sna128LockLimitsThePentagonTo128K) {
  conf.ram_size = 1024;
  validate_ram_size();
  // 1024 KB is 64 pages of 16 KB, so the mask is 63; at 128 KB it is 7.
  ASSERT_EQ(ram_page_mask, 63u);
  machine.p7FFD = 0x01;
  set_banks();
  Bytes file = saved_sna();
  ASSERT_EQ(load_sna128(file.data(), file.size()), 1);
  EXPECT_EQ(conf.ram_size, 128u);
  EXPECT_EQ(ram_page_mask, 7u);
  conf.sna128_lock = 0;
  // The locked load above cut the size to 128, so it is raised again before the unlocked one.
  conf.ram_size = 1024;
  validate_ram_size();
  ASSERT_EQ(load_sna128(file.data(), file.size()), 1);
  EXPECT_EQ(ram_page_mask, 63u);
}

TEST_F(Snapshot, Z80VersionsAndModes) {
  // These seeds differ from the 0-7 of SetUp, so a page the loader failed to write cannot match.
  Bytes p5 = page_pattern(55), p2 = page_pattern(22), p0 = page_pattern(11);
  // Long runs so the packer has something to do.
  std::fill(p2.begin() + 100, p2.begin() + 3000, 0);
  std::fill(p0.begin() + 10, p0.begin() + 20, 0xED);
  Bytes ram48 = p5;
  ram48.insert(ram48.end(), p2.begin(), p2.end());
  ram48.insert(ram48.end(), p0.begin(), p0.end());

  struct Case {
    const char* name;
    Bytes file;
    bool is128;
    uint8_t p7ffd, p1ffd;  // latches after the load
  };
  std::vector<Case> cases;
  {  // version 1, uncompressed
    Bytes f = z80_header(SAMPLE, false, 5 << 1);
    f.insert(f.end(), ram48.begin(), ram48.end());
    cases.push_back({"v1 plain", f, false, 0x30, 0});
  }
  {  // version 1, compressed, with the end marker
    Bytes f = z80_header(SAMPLE, false, 5 << 1 | 0x20);
    // Version 1 packs the 48 KB as one stream in address order, with no block per page.
    Bytes packed = z80_pack(ram48.data(), ram48.size());
    f.insert(f.end(), packed.begin(), packed.end());
    f.insert(f.end(), {0x00, 0xED, 0xED, 0x00});
    cases.push_back({"v1 packed", f, false, 0x30, 0});
  }
  {  // version 2, 48K: blocks 8, 4, 5
    Bytes f = z80_header(SAMPLE, true, 5 << 1);
    put16(f, 23), put16(f, SAMPLE.pc), f.push_back(0), f.push_back(0);
    // 30 common bytes, 2 for the length and 23 of extended header: the blocks start at 55.
    f.resize(32 + 23);
    add_block(f, 8, p5, false), add_block(f, 4, p2, true), add_block(f, 5, p0, false);
    cases.push_back({"v2 48K", f, false, 0x30, 0});
  }
  for (unsigned ext : {54u, 55u}) {  // version 3, 128K, 7FFD = 0x04 (page 4 at C000)
    Bytes f = z80_header(SAMPLE, true, 5 << 1);
    put16(f, ext), put16(f, SAMPLE.pc), f.push_back(4), f.push_back(0x04);
    f.resize(32 + ext);
    // The 55th extended byte, at 32 + 54, holds the 1FFD latch and exists only in the longer
    // header.
    if (ext == 55) f[86] = 0x11;
    add_block(f, 3 + 5, p5, false), add_block(f, 3 + 2, p2, true), add_block(f, 3 + 4, p0, false);
    cases.push_back({ext == 54 ? "v3 L=54" : "v3 L=55", f, true, 0x04, uint8_t(ext == 55 ? 0x11 : 0)});
  }

  for (const Case& c : cases) {
    SetUp();
    machine.p1FFD = 0x5A;  // the reset clears it; only L = 55 sets it from the file
    ASSERT_EQ(load_z80(c.file.data(), c.file.size()), 1) << c.name;
    EXPECT_EQ(regs(), SAMPLE) << c.name;
    EXPECT_EQ(machine.border, 5) << c.name;
    EXPECT_EQ(machine.p7FFD, c.p7ffd) << c.name;
    EXPECT_EQ(machine.p1FFD, c.p1ffd) << c.name;
    EXPECT_EQ(bool(machine.pEFF7 & 0x04), !c.is128) << c.name;
    EXPECT_EQ(Bytes(ram_page(5), ram_page(5) + PAGE_SIZE), p5) << c.name;
    EXPECT_EQ(Bytes(ram_page(2), ram_page(2) + PAGE_SIZE), p2) << c.name;
    EXPECT_EQ(Bytes(ram_page(c.is128 ? 4 : 0), ram_page(c.is128 ? 4 : 0) + PAGE_SIZE), p0) << c.name;
    if (c.is128) {  // pages without a block are cleared
      EXPECT_EQ(std::count(ram_page(0), ram_page(0) + PAGE_SIZE, 0), long(PAGE_SIZE)) << c.name;
      EXPECT_EQ(bank_read[3], ram_page(4)) << c.name;
    }
  }
}

TEST_F(Snapshot, Z80BlockForPageZeroReplacesThe48KRom) {
  Bytes f = z80_header(SAMPLE, true, 0);
  put16(f, 23), put16(f, SAMPLE.pc), f.push_back(1), f.push_back(0);
  f.resize(32 + 23);
  // 16384 equal bytes pack into 64 runs of 255 and one of 64, 260 bytes in all.
  add_block(f, 0, Bytes(PAGE_SIZE, 0x3C), false);
  ASSERT_EQ(load_z80(f.data(), f.size()), 1);
  EXPECT_EQ(rom_basic48[0], 0x3C);
  EXPECT_EQ(rom_basic48[PAGE_SIZE - 1], 0x3C);
}

TEST_F(Snapshot, BadFilesAreRefusedAndLeaveTheMachineAlone) {
  Bytes ok48 = z80_header(SAMPLE, true, 0);
  put16(ok48, 23), put16(ok48, SAMPLE.pc), ok48.push_back(0), ok48.push_back(0);
  ok48.resize(55);
  Bytes page12 = ok48, page1_on_48k = ok48, cut_block = ok48, cut_header = ok48, odd_length = ok48;
  add_block(page12, 12, Bytes(16, 1), true);
  add_block(page1_on_48k, 1, Bytes(100, 1), false);
  add_block(cut_block, 8, Bytes(PAGE_SIZE, 1), true);
  cut_block.resize(cut_block.size() - 1);
  cut_header.resize(40);
  // Changes the extended header length to 30, which is none of 23, 54 and 55.
  odd_length[30] = 30;
  Bytes v1_short = z80_header(SAMPLE, false, 0);
  v1_short.resize(1000);
  Bytes sp(38 + 10);
  sp[0] = 'S', sp[1] = 'P', sp[2] = 11;  // claims 11 bytes, holds 10

  struct Case {
    const char* name;
    int (*load)(const uint8_t*, size_t);
    Bytes file;
  } cases[] = {
      {"z80 page 12", load_z80, page12},       {"z80 page 1 on 48K", load_z80, page1_on_48k},
      {"z80 cut block", load_z80, cut_block},  {"z80 cut header", load_z80, cut_header},
      {"z80 odd length", load_z80, odd_length}, {"z80 v1 short", load_z80, v1_short},
      {"z80 empty", load_z80, Bytes{}},        {"sna48 size", load_sna48, Bytes(SNA48_SIZE - 1)},
      {"sna128 size", load_sna128, Bytes(SNA128_SIZE + 1)}, {"sp size", load_sp, sp},
  };
  for (const Case& c : cases) {
    SetUp();
    set_regs(SAMPLE);
    // Reads pages 0-7 as one stretch, so it relies on their being adjacent in memory.
    Bytes before(ram_page(0), ram_page(0) + 8 * PAGE_SIZE);
    uint8_t latch = machine.p7FFD;
    EXPECT_EQ(c.load(c.file.data(), c.file.size()), 0) << c.name;
    EXPECT_EQ(regs(), SAMPLE) << c.name;
    EXPECT_EQ(machine.p7FFD, latch) << c.name;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram_page(0))) << c.name;
  }
}

TEST_F(Snapshot, Z80UnpackEdgeCases) {
  struct Case {
    Bytes in;
    size_t out_size;
    Bytes out;
  } cases[] = {
      {{1, 2, 3}, 5, {1, 2, 3, 0, 0}},
      {{0xED, 0xED, 3, 9, 7}, 5, {9, 9, 9, 7, 0}},
      {{0xED, 0xED, 0, 9, 7}, 3, {7, 0, 0}},           // a zero count writes nothing
      {{0xED, 0xED, 9, 4}, 3, {4, 4, 4}},              // output beyond the area is dropped
      {{5, 0xED, 0xED, 2}, 4, {5, 0xED, 0xED, 2}},     // too few bytes left for a run
      {{0xED, 1, 0xED, 0xED, 1, 6}, 4, {0xED, 1, 6, 0}},
  };
  for (const Case& c : cases) {
    // The 0xCC fill proves that the unpacker zeroes what the input does not reach: 1 2 3 into five
    // bytes must end in 0 0, not CC CC.
    Bytes out(c.out_size, 0xCC);
    z80_unpack(c.in.data(), c.in.size(), out.data(), out.size());
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(Snapshot, SpLoadsMemoryAndStatus) {
  Bytes f = {'S', 'P'};
  put16(f, 4), put16(f, 0xFFFE);
  for (unsigned v : {0x5678u, 0x9ABCu, 0xDEF0u, 0x1234u, 0x1357u, 0x2468u, 0x8765u, 0xCBA9u, 0x0FEDu, 0x4321u})
    put16(f, v);
  f.push_back(0xA5), f.push_back(0x3F), put16(f, 0xFF00), put16(f, 0x8123), put16(f, 0);
  // The border byte 0x15 counts by its low three bits, 5. Status 0x07 has to come back as both
  // interrupt flip-flops set and IM 2, as SAMPLE has them.
  f.push_back(0x15), f.push_back(0), put16(f, 0x07);
  f.insert(f.end(), {1, 2, 3, 4});
  ASSERT_EQ(f.size(), 42u);
  ASSERT_EQ(load_sp(f.data(), f.size()), 1);
  EXPECT_EQ(regs(), SAMPLE);
  EXPECT_EQ(machine.border, 5);
  // The format has no latch, so the loader sets the locked 48K value itself.
  EXPECT_EQ(machine.p7FFD, 0x30);
  // Addresses wrap at 64 KiB; the wrapped bytes hit the ROM window and are discarded.
  EXPECT_EQ(ram_page(0)[0x3FFE], 1);
  EXPECT_EQ(ram_page(0)[0x3FFF], 2);
  EXPECT_EQ(rom_basic48[0], 0xA1);
}
