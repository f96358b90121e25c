// The free DOS page and its service on a bare Pentagon (no BASIC ROM): the page the build
// assembled, the port gadgets, the functions of 0x3D13 driven by small Z80 programs on a
// prepared disk, and the calls it does not serve, which stop the machine where they are.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/status.h"
#include "free_dos_util.h"
#include "z80_program.h"

namespace {

TEST(FreeDosRom, HoldsTheEntryPointsAndGadgetsAtTheirAddresses) {
  std::vector<uint8_t> rom = free_dos_rom();
  // An empty vector means that the page was not assembled in this build; the test is then skipped,
  // not failed.
  if (rom.empty()) GTEST_SKIP() << "the free DOS page was not built";
  ASSERT_EQ(rom.size(), 16384u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rom[0x80]), 15), "VELMOR FREE DOS");
  EXPECT_EQ(rom[0x3D03], 0x76) << "a service point";
  EXPECT_EQ(rom[0x3D13], 0x76) << "a service point";
  // The end of the range is exclusive: three bytes, 0x2A53 to 0x2A55.
  EXPECT_EQ((std::vector<uint8_t>(rom.begin() + 0x2A53, rom.begin() + 0x2A56)), (std::vector<uint8_t>{0xED, 0x79, 0xC9}))
      << "OUT (C),A: RET";
  EXPECT_EQ(rom[0x3D2F], 0xC3) << "JP to the port gadget";
  // 0x76 is the opcode of HALT. More than 16300 of them in 16384 bytes leaves at most 83 other
  // bytes for the code and the name, so a jump to an address without a routine meets a HALT.
  size_t halts = 0;
  for (uint8_t b : rom) halts += b == 0x76;
  EXPECT_GT(halts, 16300u) << "all that is not code stops on a HALT";
}

// Each test starts from a freshly reset machine with the DOS page. TearDown empties the drives and
// restores conf and the processor hooks, which are global and would otherwise reach the tests
// after it.
class FreeDos : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = conf;
    setup_free_dos_machine();
    // A skip raised inside the helper returns from the helper alone, so SetUp has to look for it
    // before it goes on with a machine that was not set up.
    if (IsSkipped()) return;
    reset(RT_BASIC48);  // 7FFD bit 4 set: 0x3Dxx pages the DOS in
    status_text[0] = 0;
  }
  void TearDown() override {
    for (FloppyDrive& d : drives) eject_disk(d);
    conf = saved;
    main_z80_hooks = MainZ80Hooks{};
    cpu.halted = 0;
  }
  EmulatorConfig saved;
};

// Both ways loaders use 0x3D2F: CALL with a RAM return address does OUT (C),A; a ROM address
// pushed before a JP is returned into (here OUT (C),A: RET at 0x2A53). Flags survive both.
TEST_F(FreeDos, PortGadgetServesCallsFromRamAndReturnsIntoRomAddresses) {
  REQUIRE_TOOL("pasmo");
  // The first call sends 2 to port 0xFE with carry set. The second sends 0x11 to 0x7FFD with carry
  // clear: via_rom pushes 0x2A53 on top of its own return address, so the gadget returns into the
  // ROM and the RET there goes back to the program. Value 0x11 changes the RAM page at 0xC000 and
  // keeps bit 4, so code at 0x8000 and the stack below 0x7F00 stay mapped.
  ASSERT_TRUE(run_z80_program(R"(
        org 0x8000
        di
        ld sp,0x7F00
        ld bc,0x00FE
        ld a,2
        scf
        call 0x3D2F
        push af
        pop hl
        ld (0x7F10),hl
        ld bc,0x7FFD
        ld a,0x11
        and a
        call via_rom
        push af
        pop hl
        ld (0x7F12),hl
        halt
via_rom:
        ld hl,0x2A53
        push hl
        jp 0x3D2F
)"));
  EXPECT_EQ(machine.border, 2);
  EXPECT_EQ(machine.p7FFD, 0x11);
  // AF went through HL, and LD (nn),HL stores the low byte first, so the four bytes are F, A, F,
  // A. Bit 0 of F is the carry.
  std::vector<uint8_t> saved_af = z80_memory(0x7F10, 4);
  EXPECT_EQ(saved_af[0] & 1, 1) << "carry kept through the OUT";
  EXPECT_EQ(saved_af[1], 2);
  EXPECT_EQ(saved_af[2] & 1, 0) << "no carry kept through the ROM return";
  EXPECT_EQ(saved_af[3], 0x11);
  EXPECT_FALSE(machine.flags & MF_TRDOS) << "back in RAM, the DOS paged out";
}

// --- the functions of 0x3D13 ---

std::vector<uint8_t> screen_data() { return pattern_bytes(6912, 1); }
// 1000 bytes take four sectors of 256 with 24 to spare, which lets a load test tell the file's
// length from whole sectors.
std::vector<uint8_t> code_data() { return pattern_bytes(1000, 2); }

// Drive A: "screen" (27 sectors from track 1), "code" (4 sectors) and "boot".
void standard_disk() {
  // The order fixes the catalogue numbers that the cases below rely on: screen is entry 0, code is
  // 1 and boot is 2.
  make_trdos_disk(drives[0], {code_file("screen", 16384, screen_data()), code_file("code", 0x9000, code_data()),
                              basic_file("boot", basic_program({{10, "{STOP}"}}), 10)});
}

// Sectors are numbered through the disk as track * 16 + sector, so a run may cross a track edge. A
// sector that cannot be read fails the test and leaves zeros in its place.
std::vector<uint8_t> logical_bytes(unsigned first, unsigned count) {
  std::vector<uint8_t> out(count * 256);
  for (unsigned k = 0; k < count; k++) EXPECT_EQ(trdos_read_sector(drives[0], first + k, &out[k * 256]), 1);
  return out;
}

// Read from the disk again on every call, so a check sees what the Z80 program changed.
std::vector<TrdosEntry> catalogue() {
  std::vector<TrdosEntry> files;
  EXPECT_EQ(trdos_catalogue(drives[0], files), 1);
  return files;
}

// Eight characters of name padded with spaces, then the type letter.
std::string entry_name(const TrdosEntry& e) { return std::string(reinterpret_cast<const char*>(e.bytes), 9); }
std::vector<uint8_t> entry_bytes(unsigned index) {
  std::vector<TrdosEntry> files = catalogue();
  // A missing entry gives an empty vector, so the comparison fails instead of reading past the
  // list.
  if (index >= files.size()) return {};
  return std::vector<uint8_t>(files[index].bytes, files[index].bytes + 16);
}

void put(uint32_t address, const std::vector<uint8_t>& bytes) {
  for (size_t k = 0; k < bytes.size(); k++) main_fast_mem.write(uint32_t(address + k), bytes[k]);
}
// The argument needs nine characters, the padded name and the type. The other seven bytes stay
// zero, so start and length in a load test have to come from the disk's catalogue.
void put_descriptor(const char* name_and_type) {
  std::vector<uint8_t> d(16, 0);
  std::memcpy(d.data(), name_and_type, 9);
  put(DOS_DESCRIPTOR, d);
}
uint8_t peek8(uint32_t a) { return main_fast_mem.read(a); }

struct Registers {
  uint16_t bc, de, hl;
};
// Reads back what the tail of the test program stored from 0x7F10: BC, DE and HL in that order,
// low byte first. Program and reader must change together.
Registers registers_saved() {
  std::vector<uint8_t> m = z80_memory(0x7F10, 6);
  return {uint16_t(m[0] | m[1] << 8), uint16_t(m[2] | m[3] << 8), uint16_t(m[4] | m[5] << 8)};
}

struct FunctionCase {
  const char* name;
  const char* code;                  // sets the registers and calls 0x3D13
  void (*prepare)();                 // after the standard disk went into drive A
  uint8_t error;                     // DOS_ERROR afterwards
  // May be null when the error code is the whole result. Like prepare, it is a plain function
  // pointer, so these lambdas cannot capture anything.
  void (*check)(const Registers&);
};

const FunctionCase function_cases[] = {
    {"select drive C", "ld a,2\n ld c,1\n call 0x3D13", nullptr, DOS_OK,
     [](const Registers&) { EXPECT_EQ(peek8(DOS_DRIVE), 2); }},
    {"read three sectors across a track", "ld hl,0xA000\n ld de,0x000F\n ld b,3\n ld c,5\n call 0x3D13", nullptr,
     DOS_OK,
     [](const Registers& r) {
       // D is the track and E the sector: 0x000F is sector 15 of track 0, logical sector 15. The
       // three reads take 0/15, 1/0 and 1/1, so the position ends at track 1, sector 2, which is
       // DE = 0x0102. HL moves on by 3 * 256 to 0xA300.
       EXPECT_EQ(z80_memory(0xA000, 768), logical_bytes(15, 3));
       EXPECT_EQ(peek8(DOS_SECTOR), 2);
       EXPECT_EQ(peek8(DOS_TRACK), 1);
       EXPECT_EQ(r.de, 0x0102);
       EXPECT_EQ(r.hl, 0xA300);
     }},
    {"write two sectors", "ld hl,0xA000\n ld de,0x050F\n ld b,2\n ld c,6\n call 0x3D13",
     [] { put(0xA000, pattern_bytes(512, 7)); }, DOS_OK,
     [](const Registers&) {
       // DE = 0x050F is logical sector 5 * 16 + 15 = 95. The second sector is 96, the first of
       // track 6, and the position moves on to sector 1 there.
       EXPECT_EQ(logical_bytes(5 * 16 + 15, 2), pattern_bytes(512, 7));
       EXPECT_TRUE(drives[0].changed & CHANGED_SECTOR);
       EXPECT_EQ(peek8(DOS_SECTOR), 1);
       EXPECT_EQ(peek8(DOS_TRACK), 6);
     }},
    {"write to a write-protected disk", "ld hl,0xA000\n ld de,0x0503\n ld b,1\n ld c,6\n call 0x3D13",
     [] {
       // Set in the global conf, so the loop that runs the cases clears it again before each one.
       conf.trdos_wp[0] = 1;
       put(0xA000, pattern_bytes(256, 7));
     },
     DOS_WRITE_PROTECTED,
     [](const Registers&) {
       EXPECT_NE(logical_bytes(5 * 16 + 3, 1), pattern_bytes(256, 7));
       EXPECT_FALSE(drives[0].changed);
     }},
    {"read from an empty drive", "ld hl,0xA000\n ld de,0\n ld b,1\n ld c,5\n call 0x3D13",
     [] { eject_disk(drives[0]); }, DOS_NO_DISK, nullptr},
    {"read a track the disk does not have", "ld hl,0xA000\n ld de,0xB000\n ld b,1\n ld c,5\n call 0x3D13", nullptr,
     DOS_DISK_ERROR, nullptr},
    {"read catalogue entry 1", "ld a,1\n ld c,8\n call 0x3D13", nullptr, DOS_OK,
     [](const Registers&) { EXPECT_EQ(z80_memory(DOS_DESCRIPTOR, 16), entry_bytes(1)); }},
    {"write catalogue entry 1", "ld a,1\n ld c,9\n call 0x3D13", [] { put(DOS_DESCRIPTOR, pattern_bytes(16, 3)); },
     DOS_OK,
     [](const Registers&) {
       // Entries are 16 bytes long, so entry 1 takes bytes 16 to 31 of logical sector 0.
       std::vector<uint8_t> dir = logical_bytes(0, 1);
       EXPECT_EQ(std::vector<uint8_t>(dir.begin() + 16, dir.begin() + 32), pattern_bytes(16, 3));
       EXPECT_EQ(std::string(dir.begin(), dir.begin() + 9), "screen  C") << "entry 0 as it was";
     }},
    {"catalogue entry 200", "ld a,200\n ld c,8\n call 0x3D13", nullptr, DOS_BAD_ENTRY, nullptr},
    {"find a file", "ld c,0x0A\n call 0x3D13", [] { put_descriptor("code    C"); }, DOS_OK,
     [](const Registers& r) { EXPECT_EQ(r.bc & 0xFF, 1); }},
    {"find a file of another type", "ld c,0x0A\n call 0x3D13", [] { put_descriptor("code    B"); }, DOS_OK,
     [](const Registers& r) { EXPECT_EQ(r.bc & 0xFF, 0xFF); }},
    {"load a file to its own address", "xor a\n ld c,0x0E\n call 0x3D13",
     [] {
       put_descriptor("code    C");
       // A marker right behind the file. Copying the fourth sector whole would overwrite it with
       // the first of the 24 spare bytes.
       put(0x9000 + 1000, {0xE5});
     },
     DOS_OK,
     [](const Registers&) {
       EXPECT_EQ(z80_memory(0x9000, 1000), code_data());
       EXPECT_EQ(peek8(0x9000 + 1000), 0xE5) << "nothing beyond the file's length";
       EXPECT_EQ(z80_memory(DOS_DESCRIPTOR, 16), entry_bytes(1));
       // The DOS position ends just behind the file's four sectors. A file that starts at logical
       // sector 43, for example, gives 47, which is track 2, sector 15.
       unsigned after = catalogue()[1].first_logical() + 4;
       EXPECT_EQ(peek8(DOS_SECTOR), after % 16);
       EXPECT_EQ(peek8(DOS_TRACK), after / 16);
     }},
    {"load DE bytes to HL (A = 3)", "ld hl,0xA000\n ld de,100\n ld a,3\n ld c,0x0E\n call 0x3D13",
     [] {
       put_descriptor("screen  C");
       // DE asks for less than one sector, so the marker after byte 100 shows that the rest of
       // that sector was not copied.
       put(0xA000 + 100, {0xE5});
     },
     DOS_OK,
     [](const Registers&) {
       std::vector<uint8_t> s = screen_data();
       EXPECT_EQ(z80_memory(0xA000, 100), std::vector<uint8_t>(s.begin(), s.begin() + 100));
       EXPECT_EQ(peek8(0xA000 + 100), 0xE5);
     }},
    {"load to HL with the file's length (A = 0xFF)", "ld hl,0xA000\n ld a,0xFF\n ld c,0x0E\n call 0x3D13",
     [] { put_descriptor("code    C"); }, DOS_OK,
     [](const Registers&) { EXPECT_EQ(z80_memory(0xA000, 1000), code_data()); }},
    {"load a file that is not there", "xor a\n ld c,0x0E\n call 0x3D13", [] { put_descriptor("nothing C"); },
     DOS_NO_FILE, nullptr},
    {"save a new file", "ld hl,0xA000\n ld de,600\n ld c,0x0B\n call 0x3D13",
     [] {
       put_descriptor("saved   C");
       put(0xA000, pattern_bytes(600, 9));
     },
     DOS_OK,
     [](const Registers&) {
       std::vector<TrdosEntry> files = catalogue();
       // Fatal because files[3] is read next; it ends this check alone, not the loop over the
       // cases.
       ASSERT_EQ(files.size(), 4u);
       EXPECT_EQ(entry_name(files[3]), "saved   C");
       EXPECT_EQ(files[3].start(), 0xA000);
       EXPECT_EQ(files[3].length(), 600);
       // 600 bytes need three sectors, 768 bytes. The resize below drops the last 168, which are
       // not part of the file.
       EXPECT_EQ(files[3].sectors(), 3);
       std::vector<uint8_t> data = logical_bytes(files[3].first_logical(), 3);
       data.resize(600);
       EXPECT_EQ(data, pattern_bytes(600, 9));
       EXPECT_TRUE(drives[0].changed);
     }},
    {"save under a name that exists", "ld hl,0xA000\n ld de,600\n ld c,0x0B\n call 0x3D13",
     [] { put_descriptor("code    C"); }, DOS_FILE_EXISTS, [](const Registers&) { EXPECT_EQ(catalogue().size(), 3u); }},
    {"save to a full disk", "ld hl,0xA000\n ld de,600\n ld c,0x0B\n call 0x3D13",
     [] {
       put_descriptor("saved   C");
       uint8_t sys[256];
       trdos_read_sector(drives[0], 8, sys);
       // The free count is a little-endian word. Two free sectors are one short of the three that
       // 600 bytes need.
       sys[SYS_FREE] = 2, sys[SYS_FREE + 1] = 0;
       trdos_write_sector(drives[0], 8, sys);
     },
     DOS_NO_SPACE, [](const Registers&) { EXPECT_EQ(catalogue().size(), 3u); }},
    {"save with a full catalogue", "ld hl,0xA000\n ld de,600\n ld c,0x0B\n call 0x3D13",
     [] {
       put_descriptor("saved   C");
       uint8_t sys[256];
       trdos_read_sector(drives[0], 8, sys);
       // The catalogue fills logical sectors 0 to 7 with 16 entries each, 128 in all. The patch
       // touches the count alone, which is why the check still finds three files.
       sys[SYS_FILES] = 128;
       trdos_write_sector(drives[0], 8, sys);
     },
     DOS_DIRECTORY_FULL, [](const Registers&) { EXPECT_EQ(catalogue().size(), 3u); }},
    {"the descriptor in from HL and out to HL",
     "ld hl,0xA000\n ld c,0x13\n call 0x3D13\n ld hl,0xA100\n ld c,0x14\n call 0x3D13",
     [] { put(0xA000, pattern_bytes(16, 4)); }, DOS_OK,
     [](const Registers&) {
       // Function 0x13 copies the 16 bytes at HL into the descriptor and 0x14 copies them out
       // again; the second address differs so that untouched input cannot pass for output.
       EXPECT_EQ(z80_memory(DOS_DESCRIPTOR, 16), pattern_bytes(16, 4));
       EXPECT_EQ(z80_memory(0xA100, 16), pattern_bytes(16, 4));
     }},
    {"check the disk", "ld c,0x18\n call 0x3D13", nullptr, DOS_OK, nullptr},
    {"check an empty drive", "ld a,1\n ld c,1\n call 0x3D13\n ld c,0x18\n call 0x3D13", nullptr, DOS_NO_DISK, nullptr},
};

TEST_F(FreeDos, ServesTheFunctionsOf3D13) {
  REQUIRE_TOOL("pasmo");
  for (const FunctionCase& c : function_cases) {
    SCOPED_TRACE(c.name);
    // A fresh machine and disk for every case, since earlier ones eject the disk, protect it or
    // rewrite its sectors.
    setup_free_dos_machine();
    reset(RT_BASIC48);
    conf.trdos_wp[0] = 0;
    standard_disk();
    // Cleared after the disk was built, so a set flag comes from the case itself.
    drives[0].changed = 0;
    // A marker value, so an expected DOS_OK has to be written by the call and cannot be left over.
    // The case's own preparation comes after this and may still change the disk or memory.
    put(DOS_ERROR, {0xEE});
    if (c.prepare) c.prepare();
    // The registers are stored from 0x7F10 up, above the stack that grows down from 0x7F00, so
    // calls cannot overwrite them.
    ASSERT_TRUE(run_z80_program(std::string(R"(
        org 0x8000
        di
        ld sp,0x7F00
)") + "        " + c.code + R"(
        ld (0x7F10),bc
        ld (0x7F12),de
        ld (0x7F14),hl
        halt
)"));
    // A call that was not served would have stopped on a HALT in the DOS page, below 0x4000.
    EXPECT_GE(cpu.pc, 0x8000u) << "the program's own HALT";
    EXPECT_EQ(peek8(DOS_ERROR), c.error);
    if (c.check) c.check(registers_saved());
  }
}

// The catalogue (function 7) goes out through the BASIC ROM's printing: with no BASIC here
// its error still comes back at once.
TEST_F(FreeDos, CatalogueOfAnEmptyDriveReturnsItsError) {
  REQUIRE_TOOL("pasmo");
  ASSERT_TRUE(run_z80_program("        org 0x8000\n di\n ld sp,0x7F00\n ld c,7\n call 0x3D13\n halt\n"));
  EXPECT_GE(cpu.pc, 0x8000u);
  EXPECT_EQ(peek8(DOS_ERROR), DOS_NO_DISK);
}

// --- calls that are not served ---

struct UnservedCase {
  const char* name;
  const char* code;  // after the common registers are set
  uint16_t stop_at;
  // What the registers must hold at the stop. The CALL has pushed its return address, so SP is
  // 0x7F00 - 2 = 0x7EFE; in the 0x3D2F case the pushed address has been popped again and SP is
  // back at 0x7F00. BC 0x1112 is the common 0x1122 with C replaced by the function number.
  uint16_t bc, hl, sp;
  const char* message;
};

const UnservedCase unserved_cases[] = {
    {"a function of 0x3D13 it does not have", "ld c,0x12\n call 0x3D13", 0x3D13, 0x1112, 0xDEF0, 0x7EFE,
     "function 0x12 of 0x3D13 not served"},
    {"the TR-DOS command prompt", "call 0x3D00", 0x3D00, 0x1122, 0xDEF0, 0x7EFE, "0x3D00 not served"},
    {"an entry the page does not have", "call 0x3D21", 0x3D21, 0x1122, 0xDEF0, 0x7EFE, "0x3D21 not served"},
    {"a TR-DOS ROM routine returned into through 0x3D2F", "ld hl,0x3FE5\n push hl\n jp 0x3D2F", 0x3FE5, 0x1122,
     0x3FE5, 0x7F00, "0x3FE5 not served"},
};

TEST_F(FreeDos, AnUnservedCallStopsThereWithItsMessageAndTheStateIntact) {
  REQUIRE_TOOL("pasmo");
  for (const UnservedCase& c : unserved_cases) {
    SCOPED_TRACE(c.name);
    setup_free_dos_machine();
    reset(RT_BASIC48);
    status_text[0] = 0;
    // Every register pair gets a value of its own, so a swapped or lost one shows up. EI comes
    // last to leave interrupts enabled when the machine stops.
    ASSERT_TRUE(run_z80_program(std::string(R"(
        org 0x8000
        di
        ld sp,0x7F00
        im 1
        ld ix,0x1234
        ld iy,0x5678
        ld de,0x9ABC
        ld hl,0xDEF0
        ld bc,0x1122
        ld a,0x33
        ei
)") + "        " + c.code + "\n        halt\n"));
    // run_z80_program left the halt flag clear; the processor is still on the HALT.
    EXPECT_EQ(cpu.pc, c.stop_at);
    EXPECT_TRUE(machine.flags & MF_TRDOS);
    EXPECT_NE(std::string(status_text).find(c.message), std::string::npos) << status_text;
    EXPECT_EQ(cpu.af >> 8 & 0xFF, 0x33u);
    // The masks compare the 16 bits a Z80 program sees and leave out the upper bits of the wider
    // fields.
    EXPECT_EQ(cpu.bc & 0xFFFF, c.bc);
    EXPECT_EQ(cpu.de & 0xFFFF, 0x9ABCu);
    EXPECT_EQ(cpu.hl & 0xFFFF, c.hl);
    EXPECT_EQ(cpu.ix & 0xFFFF, 0x1234u);
    EXPECT_EQ(cpu.iy & 0xFFFF, 0x5678u);
    EXPECT_EQ(cpu.sp & 0xFFFF, c.sp);
    EXPECT_EQ(cpu.iff1, 1);
    // Copies eight pages, relying on them lying one after another in memory from page 0.
    std::vector<uint8_t> ram(ram_page(0), ram_page(0) + 8 * PAGE_SIZE);
    // Interrupts are enabled in IM 1, so an accepted one would push PC and change both SP and RAM.
    // Twenty frames give it that many chances; wrap_frame brings the counters back so that the
    // next run is a full frame.
    for (int f = 0; f < 20; f++) {
      run_frame();
      wrap_frame();
    }
    EXPECT_EQ(cpu.pc, c.stop_at) << "still there, no interrupt taken";
    EXPECT_EQ(cpu.sp & 0xFFFF, c.sp);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), ram_page(0))) << "memory as the call left it";
    reset(RT_BASIC48);
    // iff1 still reads 1 during the stop, so the program's own interrupt state is kept; int_gate
    // is the separate field that the reset must bring back to 1.
    EXPECT_EQ(cpu.int_gate, 1) << "a reset ends the stop";
  }
}

}  // namespace
