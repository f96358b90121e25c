/*
 * Checks how paging latches turn into memory windows, ROM pointers and status flags on the
 * emulated Spectrum models. A typical test calls setup_machine for a model and RAM size, writes
 * latches into the global machine, runs set_banks and reads back pointers, flags or page marks.
 * Writing a latch moves no window by itself, so set_banks has to follow the writes. The emulator
 * state is global and shared between tests: a listener saves and restores the devices, and several
 * tests put other globals back by hand.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "test_memory_fixture.h"
#include "video/painter.h"

namespace {

// The paging and port tests unplug every device: each test ends with the devices as
// they were when it started, so later tests see the subsystems' own hooks again.
class RestoreDevices : public testing::EmptyTestEventListener {
  // A copy of the whole struct, so a test may overwrite single hooks freely. Tests run one after
  // another, so one slot is enough.
  PortDevices saved_{};
  void OnTestStart(const testing::TestInfo&) override { saved_ = devices; }
  void OnTestEnd(const testing::TestInfo&) override { devices = saved_; }
};
// The lambda runs while globals are initialised, before main starts the tests, so the listener
// covers the first one too. Append hands ownership to googletest, which deletes the listener.
const bool restore_devices_installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new RestoreDevices);
  return true;
}();

// The paging latches a row sets before set_banks.
struct Latches {
  // The defaults suit ordinary rows, so a row names just what it changes. Designated initialisers
  // must follow this order of declaration, so moving a field breaks the tables below.
  uint8_t p7FFD = 0, p1FFD = 0, pEFF7 = 0, pDFFD = 0, pFDFD = 0, p00 = 0, pBF = 0;
  // Bit 7 of atm450_fe keeps ROM in window 0 on ATM450. The row that clears it expects RAM(0) at
  // 0x0000 and RAM(4) at 0x4000.
  uint8_t atm450_fe = 0x80, atm450_rom = 0;
  uint8_t flags = 0;
  uint32_t port77 = 0x4377;  // ATM: page registers on, no forced TR-DOS
  // Bits 8 and 9 of an entry give its kind, the low byte a page. In the rows below 0x205 maps
  // RAM(5), 0x3FF maps ROM(3), the last of four ROM pages, and 0x0F0 with p7FFD = 5 maps RAM(53):
  // 0xF0 masked to 64 pages is 48, plus 5. Kind 1, as in 0x101, gives ROM(0), or ROM(1) in TR-DOS.
  uint32_t pages0[4] = {0x101, 0x205, 0x202, 0x200};
  // Bit 4 of p7FFD chooses between the two sets. They start out equal, so the bit makes no
  // difference until a row changes one of them.
  uint32_t pages1[4] = {0x101, 0x205, 0x202, 0x200};
  // Goes to cpu.nmi_in_progress. On ATM3 with 4096 KB it puts the last RAM page, 4096 / 16 - 1 =
  // 255, in window 0.
  uint8_t nmi = 0;
};

// One case of the paging table. Window n covers the 16 KB from n * 0x4000, and the text in what
// labels a failure.
struct MapRow {
  const char* what;
  MemoryModel model;
  uint32_t ram_kb;
  Latches latches;
  uint32_t window[4];  // expected MemoryArray page of each window
};

// Copies a full set of latches, defaults included, so nothing carries over from an earlier row or
// call. It maps nothing: the caller must run set_banks afterwards.
void apply(const Latches& l) {
  MachineState& m = machine;
  m.p7FFD = l.p7FFD;
  m.p1FFD = l.p1FFD;
  m.pEFF7 = l.pEFF7;
  m.pDFFD = l.pDFFD;
  m.pFDFD = l.pFDFD;
  m.p00 = l.p00;
  m.pBF = l.pBF;
  m.atm450_fe = l.atm450_fe;
  m.atm450_rom = l.atm450_rom;
  // Overwrites the flags as a whole, so TR-DOS is active before the remap only if the row asks for
  // it.
  m.flags = l.flags;
  m.atm_port77_addr = l.port77;
  for (int i = 0; i < 4; i++) {
    m.atm_pages[0][i] = l.pages0[i];
    m.atm_pages[1][i] = l.pages1[i];
  }
  cpu.nmi_in_progress = l.nmi;
}

// Page indexes below DISCARD_PAGE_INDEX take writes. ROM pages do not lie there, so a window on
// ROM must send its writes elsewhere.
bool writable(uint32_t page) { return page < DISCARD_PAGE_INDEX; }

// ROM set layouts by page: Pentagon family 0 = 128, 1 = 48, 2 = service, 3 = TR-DOS;
// Profi family 0 = service, 1 = TR-DOS, 2 = 128, 3 = 48; ATM-Turbo 2+/3 0 = 48, 1 = TR-DOS,
// 2 = 128, 3 = service; +3 0 = 128, 1 = service, 2 = TR-DOS, 3 = 48.
const MapRow map_rows[] = {
    // PENTAGON
    {"pentagon basic48", PENTAGON, 128, {.p7FFD = 0x10}, {ROM(1), RAM(5), RAM(2), RAM(0)}},
    {"pentagon basic128", PENTAGON, 128, {.p7FFD = 0x00}, {ROM(0), RAM(5), RAM(2), RAM(0)}},
    {"pentagon trdos", PENTAGON, 128, {.p7FFD = 0x10, .flags = MF_TRDOS}, {ROM(3), RAM(5), RAM(2), RAM(0)}},
    {"pentagon service", PENTAGON, 128, {.flags = MF_TRDOS}, {ROM(2), RAM(5), RAM(2), RAM(0)}},
    {"pentagon page 7", PENTAGON, 128, {.p7FFD = 0x07}, {ROM(0), RAM(5), RAM(2), RAM(7)}},
    {"pentagon 128 ignores high bits", PENTAGON, 128, {.p7FFD = 0xC7}, {ROM(0), RAM(5), RAM(2), RAM(7)}},
    {"pentagon 1024 extended", PENTAGON, 1024, {.p7FFD = 0xFF}, {ROM(1), RAM(5), RAM(2), RAM(63)}},
    {"pentagon 1024 bit 6 -> 3", PENTAGON, 1024, {.p7FFD = 0x41}, {ROM(0), RAM(5), RAM(2), RAM(9)}},
    {"pentagon 1024 bit 7 -> 4", PENTAGON, 1024, {.p7FFD = 0x81}, {ROM(0), RAM(5), RAM(2), RAM(17)}},
    {"pentagon 1024 bit 5 -> 5", PENTAGON, 1024, {.p7FFD = 0x21}, {ROM(0), RAM(5), RAM(2), RAM(33)}},
    {"pentagon 1024 eff7 bit 2", PENTAGON, 1024, {.p7FFD = 0xFF, .pEFF7 = 0x04}, {ROM(1), RAM(5), RAM(2), RAM(7)}},
    {"pentagon 512 masked", PENTAGON, 512, {.p7FFD = 0xFF}, {ROM(1), RAM(5), RAM(2), RAM(31)}},
    {"pentagon ram at 0", PENTAGON, 128, {.p7FFD = 0x10, .pEFF7 = 0x08}, {RAM(0), RAM(5), RAM(2), RAM(0)}},
    // SCORPION, PROFSCORP (ROM bank 0)
    {"scorpion basic48", SCORPION, 256, {.p7FFD = 0x10}, {ROM(1), RAM(5), RAM(2), RAM(0)}},
    {"scorpion ram at 0", SCORPION, 256, {.p7FFD = 0x10, .p1FFD = 0x01}, {RAM(0), RAM(5), RAM(2), RAM(0)}},
    {"scorpion service", SCORPION, 256, {.p7FFD = 0x10, .p1FFD = 0x02}, {ROM(2), RAM(5), RAM(2), RAM(0)}},
    {"scorpion 1ffd bit 4", SCORPION, 256, {.p7FFD = 0x05, .p1FFD = 0x10}, {ROM(0), RAM(5), RAM(2), RAM(13)}},
    {"scorpion 1024 high bits", SCORPION, 1024, {.p7FFD = 0x07, .p1FFD = 0xD0}, {ROM(0), RAM(5), RAM(2), RAM(63)}},
    {"scorpion 256 masks high bits", SCORPION, 256, {.p7FFD = 0x03, .p1FFD = 0xC0}, {ROM(0), RAM(5), RAM(2), RAM(3)}},
    {"profscorp service", PROFSCORP, 256, {.p1FFD = 0x02}, {ROM(2), RAM(5), RAM(2), RAM(0)}},
    // PROFI
    {"profi basic48", PROFI, 1024, {.p7FFD = 0x10}, {ROM(3), RAM(5), RAM(2), RAM(0)}},
    {"profi basic128", PROFI, 1024, {}, {ROM(2), RAM(5), RAM(2), RAM(0)}},
    {"profi trdos", PROFI, 1024, {.p7FFD = 0x10, .flags = MF_TRDOS}, {ROM(1), RAM(5), RAM(2), RAM(0)}},
    {"profi service", PROFI, 1024, {.flags = MF_TRDOS}, {ROM(0), RAM(5), RAM(2), RAM(0)}},
    {"profi ram at 0", PROFI, 1024, {.pDFFD = 0x10}, {RAM(0), RAM(5), RAM(2), RAM(0)}},
    {"profi dffd page", PROFI, 1024, {.p7FFD = 0x05, .pDFFD = 0x03}, {ROM(2), RAM(5), RAM(2), RAM(29)}},
    {"profi page at 4000", PROFI, 1024, {.p7FFD = 0x05, .pDFFD = 0x0B}, {ROM(2), RAM(29), RAM(2), RAM(7)}},
    {"profi page 6 at 8000", PROFI, 1024, {.pDFFD = 0x40}, {ROM(2), RAM(5), RAM(6), RAM(0)}},
    // ATM450
    {"atm450 ram at 0", ATM450, 512, {.atm450_fe = 0x00}, {RAM(0), RAM(4), RAM(2), RAM(0)}},
    {"atm450 service latch", ATM450, 512, {.atm450_rom = 0x80}, {ROM(0), RAM(5), RAM(2), RAM(0)}},
    {"atm450 basic48", ATM450, 512, {.p7FFD = 0x10}, {ROM(3), RAM(5), RAM(2), RAM(0)}},
    {"atm450 7ffd bit 5 clears latch", ATM450, 512, {.p7FFD = 0x20, .atm450_rom = 0x80}, {ROM(2), RAM(5), RAM(2), RAM(0)}},
    {"atm450 trdos + fdfd bit 3", ATM450, 512, {.pFDFD = 0x08, .flags = MF_TRDOS}, {ROM(0), RAM(5), RAM(2), RAM(0)}},
    {"atm450 trdos", ATM450, 512, {.p7FFD = 0x10, .flags = MF_TRDOS}, {ROM(1), RAM(5), RAM(2), RAM(0)}},
    {"atm450 fdfd page", ATM450, 512, {.p7FFD = 0x02, .pFDFD = 0x03}, {ROM(2), RAM(5), RAM(2), RAM(26)}},
    // ATM710, ATM3
    {"atm710 registers off", ATM710, 1024, {.port77 = 0}, {ROM(3), ROM(3), ROM(3), ROM(3)}},
    {"atm710 reset to trdos", ATM710, 1024, {.flags = MF_TRDOS}, {ROM(1), RAM(5), RAM(2), RAM(0)}},
    {"atm710 kind 1 without trdos", ATM710, 1024, {}, {ROM(0), RAM(5), RAM(2), RAM(0)}},
    {"atm710 port77 bit 9 forces trdos", ATM710, 1024, {.port77 = 0x0100}, {ROM(1), RAM(5), RAM(2), RAM(0)}},
    {"atm710 kinds 0 and 3", ATM710, 1024, {.p7FFD = 0x05, .pages0 = {0x0F0, 0x3FF, 0x2FF, 0x000}},
     {RAM(53), ROM(3), RAM(63), RAM(5)}},
    {"atm710 set 1 by 7ffd bit 4", ATM710, 1024, {.p7FFD = 0x10, .pages1 = {0x203, 0x204, 0x206, 0x207}},
     {RAM(3), RAM(4), RAM(6), RAM(7)}},
    {"atm710 128k masks pages", ATM710, 128, {.pages0 = {0x2FF, 0x2FF, 0x2FF, 0x2FF}}, {RAM(7), RAM(7), RAM(7), RAM(7)}},
    {"atm3 nmi page", ATM3, 4096, {.nmi = 1}, {RAM(255), RAM(5), RAM(2), RAM(0)}},
    // KAY
    {"kay basic128", KAY, 256, {}, {ROM(0), RAM(5), RAM(2), RAM(0)}},
    {"kay basic48", KAY, 256, {.p7FFD = 0x10}, {ROM(1), RAM(5), RAM(2), RAM(0)}},
    {"kay service", KAY, 256, {.p1FFD = 0x08}, {ROM(2), RAM(5), RAM(2), RAM(0)}},
    {"kay trdos by 1ffd", KAY, 256, {.p7FFD = 0x10, .p1FFD = 0x08}, {ROM(3), RAM(5), RAM(2), RAM(0)}},
    {"kay trdos by flag", KAY, 256, {.p7FFD = 0x10, .flags = MF_TRDOS}, {ROM(3), RAM(5), RAM(2), RAM(0)}},
    {"kay flag xor 1ffd", KAY, 256, {.p7FFD = 0x10, .p1FFD = 0x08, .flags = MF_TRDOS}, {ROM(1), RAM(5), RAM(2), RAM(0)}},
    {"kay ram at 0", KAY, 256, {.p1FFD = 0x01}, {RAM(0), RAM(5), RAM(2), RAM(0)}},
    {"kay 1024 page bits", KAY, 1024, {.p7FFD = 0x87, .p1FFD = 0x90}, {ROM(0), RAM(5), RAM(2), RAM(63)}},
    // PLUS3
    {"plus3 locked basic48", PLUS3, 128, {.p7FFD = 0x30}, {ROM(3), RAM(5), RAM(2), RAM(0)}},
    {"plus3 rom 0", PLUS3, 128, {}, {ROM(0), RAM(5), RAM(2), RAM(0)}},
    {"plus3 rom 1", PLUS3, 128, {.p7FFD = 0x10}, {ROM(1), RAM(5), RAM(2), RAM(0)}},
    {"plus3 rom 2", PLUS3, 128, {.p1FFD = 0x04}, {ROM(2), RAM(5), RAM(2), RAM(0)}},
    {"plus3 rom 3", PLUS3, 128, {.p7FFD = 0x13, .p1FFD = 0x04}, {ROM(3), RAM(5), RAM(2), RAM(3)}},
    {"plus3 all-ram 0", PLUS3, 128, {.p1FFD = 0x01}, {RAM(0), RAM(1), RAM(2), RAM(3)}},
    {"plus3 all-ram 1", PLUS3, 128, {.p1FFD = 0x03}, {RAM(4), RAM(5), RAM(6), RAM(7)}},
    {"plus3 all-ram 2", PLUS3, 128, {.p1FFD = 0x05}, {RAM(4), RAM(5), RAM(6), RAM(3)}},
    {"plus3 all-ram 3", PLUS3, 128, {.p1FFD = 0x07}, {RAM(4), RAM(7), RAM(6), RAM(3)}},
    {"plus3 lock beats all-ram", PLUS3, 128, {.p7FFD = 0x27, .p1FFD = 0x01}, {ROM(0), RAM(5), RAM(2), RAM(7)}},
    // QUORUM
    {"quorum service", QUORUM, 1024, {}, {ROM(0), RAM(5), RAM(2), RAM(0)}},
    {"quorum ram 0", QUORUM, 1024, {.p00 = 0x01}, {RAM(0), RAM(5), RAM(2), RAM(0)}},
    {"quorum ram 8", QUORUM, 1024, {.p00 = 0x09}, {RAM(8), RAM(5), RAM(2), RAM(0)}},
    {"quorum basic48", QUORUM, 1024, {.p7FFD = 0x10, .p00 = 0x20}, {ROM(3), RAM(5), RAM(2), RAM(0)}},
    {"quorum basic128", QUORUM, 1024, {.p00 = 0x20}, {ROM(2), RAM(5), RAM(2), RAM(0)}},
    {"quorum trdos", QUORUM, 1024, {.p00 = 0x20, .flags = MF_TRDOS}, {ROM(1), RAM(5), RAM(2), RAM(0)}},
    {"quorum extended page", QUORUM, 1024, {.p7FFD = 0xFF, .p00 = 0x20}, {ROM(3), RAM(5), RAM(2), RAM(63)}},
};

// The extension bits can be followed by hand. Pentagon 1024 with p7FFD = 0x41 takes 1 from the low
// bits and 8 from bit 6, giving RAM(9); 0xFF gives 63, which 512 KB masks to 31. Scorpion 1024
// with p7FFD = 0x07 and p1FFD = 0xD0 adds 8 from bit 4 and 48 from bits 6 and 7, giving RAM(63).
// Profi with pDFFD = 3 and p7FFD = 5 gives 3 * 8 + 5 = 29.
TEST(MemoryMap, WindowsFollowTheLatchesOfEachModel) {
  for (const MapRow& row : map_rows) {
    setup_machine(row.model, row.ram_kb);
    apply(row.latches);
    set_banks();
    for (int w = 0; w < 4; w++) {
      EXPECT_EQ(window_page(w), row.window[w]) << row.what << ", window " << w;
      // A writable window reads and writes through the same pointer. For a ROM window the write
      // pointer must lead to the discard page, where stores are lost.
      uint8_t* expected_write = writable(row.window[w]) ? bank_read[w] : discard_page();
      EXPECT_EQ(bank_write[w], expected_write) << row.what << ", write pointer of window " << w;
    }
  }
}

// Bit 3 of p7FFD picks the displayed page, 5 or 7. The first check comes before a set_banks call
// here, so it relies on setup_machine having mapped the machine with that bit clear.
TEST(MemoryMap, ScreenPageFollows7ffdBit3) {
  setup_machine(PENTAGON, 128);
  EXPECT_EQ(screen_page, ram_page(5));
  machine.p7FFD = 0x08;
  set_banks();
  EXPECT_EQ(screen_page, ram_page(7));
  // A running painter's watch moves with the switch; a stopped one stays off.
  screen_watch_base = ram_page(7);
  // The watch is non-null at this point, so the remap has to take it along with screen_page.
  machine.p7FFD = 0;
  set_banks();
  EXPECT_EQ(screen_watch_base, ram_page(5));
  // Null stands for no watch. set_banks must keep it null, or a remap would turn the watch on.
  screen_watch_base = nullptr;
  set_banks();
  EXPECT_EQ(screen_watch_base, nullptr);
}

TEST(MemoryMap, WritesToRomWindowsChangeNothingReadable) {
  setup_machine(PENTAGON, 128);
  // Fills the page with a value other than the 0x00 written below, so a write that reached the ROM
  // would show.
  memset(rom_page(1), 0xC9, PAGE_SIZE);
  machine.p7FFD = 0x10;
  set_banks();
  // Stops the test if the wrong page is mapped, since the write checks after it would then say
  // nothing about ROM.
  ASSERT_EQ(bank_read[0], rom_page(1));
  bank_write[0][0x1234] = 0x00;
  EXPECT_EQ(bank_read[0][0x1234], 0xC9);
  // The same address with RAM at 0x0000 takes the write.
  machine.pEFF7 = 0x08;
  // Bit 3 of pEFF7 puts RAM(0) in window 0. Both pointers then lead to that page, so the byte also
  // shows through ram_page(0).
  set_banks();
  bank_write[0][0x1234] = 0x42;
  EXPECT_EQ(bank_read[0][0x1234], 0x42);
  EXPECT_EQ(ram_page(0)[0x1234], 0x42);
}

// With MF_CACHE_ON, cache RAM takes the place of ROM in window 0. At 32 KB there are two pages and
// p7FFD bit 4 chooses: set gives CACHE(0), clear gives CACHE(1). At 16 KB both settings must give
// CACHE(0).
TEST(MemoryMap, CachePageAtZero) {
  struct Row {
    uint8_t cache_kb, p7FFD;
    uint32_t page;
  } rows[] = {{32, 0x10, CACHE(0)}, {32, 0x00, CACHE(1)}, {16, 0x10, CACHE(0)}, {16, 0x00, CACHE(0)}};
  for (const Row& row : rows) {
    setup_machine(PENTAGON, 128);
    // Has to be set before set_banks, which needs the size to know whether there is a second page.
    conf.cache_size = row.cache_kb;
    machine.p7FFD = row.p7FFD;
    machine.flags = MF_CACHE_ON;
    set_banks();
    EXPECT_EQ(window_page(0), row.page) << int(row.cache_kb) << " KB, 7FFD " << int(row.p7FFD);
    EXPECT_EQ(bank_write[0], bank_read[0]) << "cache RAM is writable";
  }
}

// Some flag bits are inputs to set_banks and some are its results. MF_TRDOS, MF_CACHE_ON and
// MF_PROF_SYS survive the remap in these rows, while MF_DOSPORTS, MF_DOS_ENTRY and the two
// MF_LEAVE_DOS bits are worked out afresh, so stale ones must vanish. Scorpion's p1FFD bit 2 and a
// clear port77 bit 9 on ATM710 turn MF_TRDOS on during the remap. In TR-DOS, Pentagon and Profi
// get MF_LEAVE_DOS_HIGH; Scorpion, Quorum and ATM710 get MF_LEAVE_DOS_RAM.
TEST(MemoryMap, DosFlags) {
  struct Row {
    const char* what;
    MemoryModel model;
    uint32_t ram_kb;
    // With 0 here, Basic 48 in window 0 must not arm MF_DOS_ENTRY.
    uint8_t beta128;
    Latches latches;
    uint8_t flags;  // expected, without MF_FLOATBUS
  } rows[] = {
      {"pentagon in trdos", PENTAGON, 128, 1, {.p7FFD = 0x10, .flags = MF_TRDOS},
       MF_TRDOS | MF_DOSPORTS | MF_LEAVE_DOS_HIGH},
      {"profi in trdos", PROFI, 1024, 1, {.p7FFD = 0x10, .flags = MF_TRDOS},
       MF_TRDOS | MF_DOSPORTS | MF_LEAVE_DOS_HIGH},
      {"scorpion in trdos", SCORPION, 256, 1, {.p7FFD = 0x10, .flags = MF_TRDOS},
       MF_TRDOS | MF_DOSPORTS | MF_LEAVE_DOS_RAM},
      {"quorum in trdos", QUORUM, 1024, 1, {.p7FFD = 0x10, .p00 = 0x80, .flags = MF_TRDOS},
       MF_TRDOS | MF_DOSPORTS | MF_LEAVE_DOS_RAM},
      {"pentagon basic48", PENTAGON, 128, 1, {.p7FFD = 0x10}, MF_DOS_ENTRY},
      {"pentagon basic48 without beta", PENTAGON, 128, 0, {.p7FFD = 0x10}, 0},
      {"pentagon basic128", PENTAGON, 128, 1, {}, 0},
      {"pentagon ram at 0 keeps entry", PENTAGON, 128, 1, {.p7FFD = 0x10, .pEFF7 = 0x08}, MF_DOS_ENTRY},
      {"scorpion ram at 0 no entry", SCORPION, 256, 1, {.p7FFD = 0x10, .p1FFD = 0x01}, 0},
      {"scorpion 1ffd bit 2 enters trdos", SCORPION, 256, 1, {.p1FFD = 0x04},
       MF_TRDOS | MF_DOSPORTS | MF_LEAVE_DOS_RAM},
      {"profi dffd bit 5", PROFI, 1024, 1, {.pDFFD = 0x20}, MF_DOSPORTS},
      {"quorum p00 bit 7 clear", QUORUM, 1024, 1, {.p00 = 0x20}, MF_DOSPORTS},
      {"atm3 pBF bit 0", ATM3, 4096, 1, {.pBF = 0x01}, MF_DOSPORTS},
      {"atm710 port77 bit 9 clear", ATM710, 1024, 1, {.port77 = 0x0100},
       MF_TRDOS | MF_DOSPORTS | MF_LEAVE_DOS_RAM},
      {"derived bits are recomputed", PENTAGON, 128, 1,
       {.flags = MF_DOSPORTS | MF_DOS_ENTRY | MF_LEAVE_DOS_RAM | MF_LEAVE_DOS_HIGH | MF_FLOATBUS}, 0},
      {"cache and prof bits are kept", PENTAGON, 128, 1, {.flags = MF_CACHE_ON | MF_PROF_SYS},
       MF_CACHE_ON | MF_PROF_SYS},
  };
  for (const Row& row : rows) {
    setup_machine(row.model, row.ram_kb);
    conf.beta128 = row.beta128;
    apply(row.latches);
    set_banks();
    // MF_FLOATBUS depends on conf.float_bus and conf.float_dos, which these rows do not set, so it
    // is masked out and left to the FloatingBusFlag test.
    EXPECT_EQ(machine.flags & ~MF_FLOATBUS, row.flags) << row.what;
  }
}

// Pins down the order inside set_banks: it picks window 0 from the flags as they were and then
// turns p1FFD bit 2 into MF_TRDOS.
TEST(MemoryMap, Scorpion1ffdTrdosBitTakesEffectAtTheNextRemap) {
  setup_machine(SCORPION, 256);
  machine.p7FFD = 0x10;
  machine.p1FFD = 0x04;
  set_banks();
  EXPECT_TRUE(machine.flags & MF_TRDOS);
  EXPECT_EQ(window_page(0), ROM(1)) << "window 0 is chosen before the bit is seen";
  // No latch has changed since the first call. The MF_TRDOS it left in machine.flags is what now
  // brings in ROM(3).
  set_banks();
  EXPECT_EQ(window_page(0), ROM(3));
}

TEST(MemoryMap, FloatingBusFlag) {
  // float_dos decides while MF_TRDOS is set, float_bus otherwise, and the other setting must have
  // no effect. So {1, 0, 1} expects 0: in TR-DOS the float_bus setting is ignored.
  struct Row {
    uint8_t float_bus, float_dos, trdos, expect;
  } rows[] = {{1, 0, 0, 1}, {1, 0, 1, 0}, {0, 1, 1, 1}, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
  for (const Row& row : rows) {
    setup_machine(PENTAGON, 128);
    conf.float_bus = row.float_bus;
    conf.float_dos = row.float_dos;
    machine.flags = row.trdos ? MF_TRDOS : 0;
    set_banks();
    // The masked flag is a bit value that need not be 1, so both sides become bool before they are
    // compared.
    EXPECT_EQ(bool(machine.flags & MF_FLOATBUS), bool(row.expect))
        << "FloatBus " << int(row.float_bus) << " FloatDOS " << int(row.float_dos) << " TR-DOS "
        << int(row.trdos);
  }
}

// set_banks both reads and writes atm450_rom, so a remap depends on the ones before it. Bit 5 of
// p7FFD clears the latch; TR-DOS together with pFDFD bit 3 sets its bit 7.
TEST(MemoryMap, Atm450RomLatchIsUpdatedByTheMap) {
  setup_machine(ATM450, 512);
  apply({.p7FFD = 0x20, .atm450_rom = 0x80});
  set_banks();
  EXPECT_EQ(machine.atm450_rom, 0x00);
  // apply also puts p7FFD back to 0, so its bit 5 no longer clears the latch.
  apply({.pFDFD = 0x08, .atm450_rom = 0x00, .flags = MF_TRDOS});
  set_banks();
  EXPECT_EQ(machine.atm450_rom, 0x80);
}

TEST(MemoryMap, AtmStandardRomsAreTheLast64KOfTheBios) {
  for (uint32_t rom_kb : {64u, 128u, 512u, 1024u}) {
    setup_machine(ATM710, 1024, rom_kb);
    // First page of the last 64 KB: 0 for 64 KB, 4 for 128, 28 for 512 and 60 for 1024. The
    // subtraction is unsigned, so sizes under 64 KB would wrap.
    uint32_t last = rom_kb / 16 - 4;
    EXPECT_EQ(rom_basic48, rom_page(last)) << rom_kb;
    EXPECT_EQ(rom_trdos, rom_page(last + 1)) << rom_kb;
    EXPECT_EQ(rom_basic128, rom_page(last + 2)) << rom_kb;
    EXPECT_EQ(rom_service, rom_page(last + 3)) << rom_kb;
    // Bit 8 of port77 is now clear, which turns the page registers off. Window 0 then shows the
    // last ROM page, for example page 31 at 512 KB.
    apply({.port77 = 0});
    set_banks();
    EXPECT_EQ(window_page(0), ROM(rom_kb / 16 - 1)) << "registers off: last ROM page, " << rom_kb;
  }
}

TEST(MemoryMap, StandardRomPointersFollowTheModelLayout) {
  struct Row {
    MemoryModel model;
    uint32_t basic48, trdos, basic128, service;
  } rows[] = {
      {PENTAGON, 1, 3, 0, 2}, {SCORPION, 1, 3, 0, 2}, {PROFSCORP, 1, 3, 0, 2}, {KAY, 1, 3, 0, 2},
      {PROFI, 3, 1, 2, 0},    {ATM450, 3, 1, 2, 0},   {QUORUM, 3, 1, 2, 0},    {ATM710, 0, 1, 2, 3},
      {ATM3, 0, 1, 2, 3},     {PLUS3, 3, 2, 0, 1},
  };
  for (const Row& row : rows) {
    // Uses the model's own default size because a fixed one would not do: 128 KB, for instance, is
    // refused by Profi and Kay. The pointers are checked as setup_machine leaves them.
    setup_machine(row.model, memory_models[row.model].default_ram);
    EXPECT_EQ(rom_basic48, rom_page(row.basic48)) << memory_model_keys[row.model];
    EXPECT_EQ(rom_trdos, rom_page(row.trdos)) << memory_model_keys[row.model];
    EXPECT_EQ(rom_basic128, rom_page(row.basic128)) << memory_model_keys[row.model];
    EXPECT_EQ(rom_service, rom_page(row.service)) << memory_model_keys[row.model];
  }
}

// ATM-Turbo and Quorum reset into their BIOS; a ROM set without one (the free ROM) leaves
// nothing there, so the reset and the Quorum's NMI go to the target ROM instead.
TEST(MemoryMap, ResetEntersTheBiosOnlyWhenThereIsOne) {
  struct Row {
    MemoryModel model;
    ResetTarget target;
    bool bios;
    // Points at the global ROM pointer and not at the ROM, because setup_machine sets those
    // pointers per model. It is followed only after the reset.
    uint8_t* const* window0;  // the ROM the reset leaves at 0x0000
  } rows[] = {
      {ATM450, RT_BASIC48, true, &rom_service},    {ATM450, RT_BASIC48, false, &rom_basic48},
      {ATM450, RT_BASIC128, false, &rom_basic128}, {ATM450, RT_TRDOS, true, &rom_trdos},
      {ATM710, RT_BASIC48, true, &rom_service},    {ATM710, RT_BASIC48, false, &rom_basic48},
      {ATM710, RT_BASIC128, false, &rom_basic128}, {ATM710, RT_TRDOS, false, &rom_trdos},
      {ATM3, RT_BASIC48, true, &rom_service},      {ATM3, RT_BASIC48, false, &rom_basic48},
      {ATM3, RT_BASIC128, false, &rom_basic128},   {ATM3, RT_TRDOS, true, &rom_trdos},
      {QUORUM, RT_BASIC48, true, &rom_service},    {QUORUM, RT_BASIC48, false, &rom_basic48},
      {QUORUM, RT_BASIC128, false, &rom_basic128}, {QUORUM, RT_TRDOS, false, &rom_trdos},
  };
  for (const Row& row : rows) {
    const char* name = memory_model_keys[row.model];
    setup_machine(row.model, memory_models[row.model].default_ram);
    conf.beta128 = 1;
    // Must be set before reset, whose choice depends on it: RT_BASIC48 lands in rom_service with a
    // BIOS and in rom_basic48 without one. RT_TRDOS reaches rom_trdos either way.
    service_rom_loaded = row.bios;
    reset(row.target);
    EXPECT_EQ(bank_read[0], *row.window0) << name << " target " << int(row.target) << " bios " << row.bios;
  }
  for (bool bios : {true, false}) {
    setup_machine(QUORUM, 1024);
    service_rom_loaded = bios;
    reset(RT_BASIC48);
    // With RAM in window 0, nmi has to map a ROM itself before the CPU goes on at 0x0066, the
    // Z80's NMI address. Without this step the ROM left by reset could hide a missing remap.
    machine.p00 = 0x01;  // RAM at 0x0000
    set_banks();
    cpu.pc = 0x8000;
    nmi(RT_BASIC48);
    EXPECT_EQ(cpu.pc, 0x0066);
    EXPECT_EQ(bank_read[0], bios ? rom_service : rom_basic48) << "bios " << bios;
  }
  // The listener restores the devices but not this global, so it is set back by hand for later
  // tests.
  service_rom_loaded = 1;
}

// A bank is 64 KB, or four pages, and the new bank depends on the index and on the current bank:
// at 256 KB, index 1 leads from 0 to 3 but from 3 to 2. A smaller ROM masks the result: at 128 KB
// the move from 0 to 3 becomes 3 & 1 = 1, and at 64 KB the bank stays 0.
TEST(ProfRom, BankSwitching) {
  struct Row {
    uint32_t rom_kb;
    uint8_t start_bank;
    unsigned index;
    uint8_t bank;
  } rows[] = {
      {256, 0, 0, 0}, {256, 0, 1, 3}, {256, 3, 1, 2}, {256, 0, 2, 2}, {256, 3, 2, 1},
      {256, 0, 3, 1}, {256, 1, 3, 0}, {128, 0, 1, 1}, {128, 0, 2, 0}, {128, 1, 3, 0},
      {64, 0, 1, 0},  {64, 0, 2, 0},  {64, 0, 3, 0},
  };
  for (const Row& row : rows) {
    setup_machine(PROFSCORP, 256, row.rom_kb);
    machine.prof_rom_bank = row.start_bank;
    // Has to remap by itself, since the test makes no set_banks call before it looks at the
    // pointers and window 0.
    prof_rom_switch(row.index);
    EXPECT_EQ(machine.prof_rom_bank, row.bank)
        << row.rom_kb << " KB, bank " << int(row.start_bank) << ", index " << row.index;
    // Bank 3 puts Basic 128, Basic 48, service and TR-DOS on pages 12, 13, 14 and 15.
    EXPECT_EQ(rom_basic128, rom_page(row.bank * 4u));
    EXPECT_EQ(rom_basic48, rom_page(row.bank * 4u + 1));
    EXPECT_EQ(rom_service, rom_page(row.bank * 4u + 2));
    EXPECT_EQ(rom_trdos, rom_page(row.bank * 4u + 3));
    EXPECT_EQ(window_page(0), ROM(row.bank * 4u)) << "window 0 re-mapped";
  }
}

TEST(ProfRom, ServiceRomArmsTheSwitchAndTheMarksAreCleared) {
  setup_machine(PROFSCORP, 256, 256);
  // Both bits are set to show that the remap clears MARK_READ and leaves BP_READ alone. Address
  // 0x0101, which is not one of the four, must keep its mark.
  for (uint32_t a : {0x0100u, 0x0104u, 0x0108u, 0x010Cu}) main_access_marks[a] = MARK_READ | BP_READ;
  main_access_marks[0x0101] = MARK_READ;
  // Bit 1 of p1FFD maps the service ROM. That remap sets MF_PROF_SYS and clears the four marks;
  // once the bit is clear, the next remap drops the flag.
  machine.p1FFD = 0x02;
  set_banks();
  EXPECT_TRUE(machine.flags & MF_PROF_SYS);
  for (uint32_t a : {0x0100u, 0x0104u, 0x0108u, 0x010Cu}) EXPECT_EQ(main_access_marks[a], BP_READ) << a;
  EXPECT_EQ(main_access_marks[0x0101], MARK_READ);
  machine.p1FFD = 0x00;
  set_banks();
  EXPECT_FALSE(machine.flags & MF_PROF_SYS);
  // main_access_marks is global, so the test removes what it put there.
  main_access_marks[0x0101] = 0;
  for (uint32_t a : {0x0100u, 0x0104u, 0x0108u, 0x010Cu}) main_access_marks[a] = 0;
}

TEST(ProfRom, RemapFollowsABankSetDirectly) {
  // A snapshot restores the bank latch and re-maps: the pointers follow, masked.
  struct Row {
    uint32_t rom_kb;
    uint8_t bank;
    uint32_t basic128_page;
  } rows[] = {{256, 2, 8}, {256, 0xFF, 12}, {128, 3, 4}, {64, 3, 0}};
  for (const Row& row : rows) {
    setup_machine(PROFSCORP, 256, row.rom_kb);
    machine.prof_rom_bank = row.bank;
    // The bank is masked by the ROM size and then multiplied by 4: at 256 KB, 0xFF & 3 = 3 gives
    // page 12; at 128 KB, 3 & 1 = 1 gives page 4.
    set_banks();
    EXPECT_EQ(rom_basic128, rom_page(row.basic128_page)) << row.rom_kb << " KB, bank " << int(row.bank);
    EXPECT_EQ(window_page(0), ROM(row.basic128_page));
  }
}

TEST(ProfRom, SmallerRomMasksTheCurrentBank) {
  setup_machine(PROFSCORP, 256, 256);
  machine.prof_rom_bank = 3;
  // Masks the latch itself as well as moving the pointers: 3 & 1 = 1, so Basic 128 is now on page
  // 4. Shrinking to a single bank then leaves 0.
  set_rom_size(128);
  EXPECT_EQ(machine.prof_rom_bank, 1);
  EXPECT_EQ(rom_basic128, rom_page(4));
  set_rom_size(64);
  EXPECT_EQ(machine.prof_rom_bank, 0);
}

// Allowed sizes form a set per model, not a range: Scorpion takes 1024 but refuses 512. A refused
// size makes validate_ram_size return 0 and put a fallback for that model in conf, so the caller
// ends up with a usable size either way.
TEST(RamSize, ValidatedAgainstTheModel) {
  struct Row {
    MemoryModel model;
    uint32_t requested, result;
    int accepted;
  } rows[] = {
      {PENTAGON, 128, 128, 1},   {PENTAGON, 1024, 1024, 1}, {PENTAGON, 4096, 128, 0},
      {PENTAGON, 2048, 128, 0},  {PENTAGON, 0, 128, 0},     {PENTAGON, 384, 128, 0},
      {SCORPION, 1024, 1024, 1}, {SCORPION, 512, 256, 0},   {PROFSCORP, 128, 256, 0},
      {PROFI, 1024, 1024, 1},    {PROFI, 128, 1024, 0},     {ATM450, 512, 512, 1},
      {ATM450, 256, 512, 0},     {ATM710, 128, 128, 1},     {ATM710, 256, 256, 1},
      {ATM710, 4096, 1024, 0},   {ATM3, 4096, 4096, 1},     {ATM3, 1024, 4096, 0},
      {KAY, 1024, 1024, 1},      {KAY, 128, 256, 0},        {PLUS3, 128, 128, 1},
      {PLUS3, 256, 128, 0},      {QUORUM, 128, 128, 1},     {QUORUM, 512, 1024, 0},
  };
  for (const Row& row : rows) {
    // Starts from default settings, so of the configuration just the model and the size vary
    // between rows.
    conf = EmulatorConfig{};
    conf.memory_model = row.model;
    conf.ram_size = row.requested;
    int accepted = validate_ram_size();
    const char* name = memory_models[row.model].name;
    EXPECT_EQ(accepted, row.accepted) << name << " " << row.requested;
    EXPECT_EQ(conf.ram_size, row.result) << name << " " << row.requested;
    // Page count minus one works as a mask because these sizes are powers of two: 1024 KB gives
    // 63, 128 KB gives 7.
    EXPECT_EQ(ram_page_mask, row.result / 16 - 1) << name << " " << row.requested;
  }
}

TEST(RomPages, PlaceByIndex) {
  uint8_t page[PAGE_SIZE];
  memset(page, 0xA5, sizeof page);
  EXPECT_EQ(place_rom_page(63, page), 1);
  EXPECT_EQ(rom_page(63)[0], 0xA5);
  EXPECT_EQ(rom_page(63)[PAGE_SIZE - 1], 0xA5);
  // Index 64 is the first past the 64 pages, or 1 MB, of the ROM region. It must be refused before
  // a byte is copied, or 0xA5 would appear at the start of gs_rom.
  EXPECT_EQ(place_rom_page(64, page), 0);
  EXPECT_EQ(gs_rom()[0], 0) << "the page past the ROM region is untouched";
  // Clears the test pattern, since the ROM region outlives this test.
  memset(rom_page(63), 0, PAGE_SIZE);
}

// Bits 0 to 4 and those from 11 up stay in place. 0x071F becomes 0x00FF: 0x700 moves down to 0xE0
// and the low 0x1F remains. 0x0845 becomes 0x0A05, because bit 6 moves to bit 9.
TEST(AtmMemSwap, ExchangesAddressBits5To7With8To10) {
  setup_machine(ATM710, 128);
  // Indexed across page ends below, so the RAM pages must lie next to each other. Eight pages are
  // 128 KB, which makes 0x1FFFF the last byte of this machine's RAM.
  uint8_t* ram = ram_page(0);
  memset(ram, 0, 8 * PAGE_SIZE);
  struct Row {
    uint32_t from, to;
  } rows[] = {{0x0020, 0x0100}, {0x0100, 0x0020}, {0x00E0, 0x0700}, {0x071F, 0x00FF},
              {0x0813, 0x0813}, {0x1FFFF, 0x1FFFF}, {0x0845, 0x0A05}};
  // Tags the bytes 1 to 7, so one that lands in the wrong place is not mistaken for another or for
  // the zero background.
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; i++) ram[rows[i].from] = uint8_t(i + 1);
  atm_ram_swap();
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; i++)
    EXPECT_EQ(ram[rows[i].to], i + 1) << std::hex << rows[i].from << " -> " << rows[i].to;
  // Exchanging the same two bit groups again is its own inverse, so the tags must be back where
  // they started.
  atm_ram_swap();
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; i++)
    EXPECT_EQ(ram[rows[i].from], i + 1) << "a second swap restores " << std::hex << rows[i].from;
  memset(ram, 0, 8 * PAGE_SIZE);
}

TEST(BankTrace, MarksMappedPages) {
  setup_machine(PENTAGON, 128);
  // Cleared after setup_machine, so that the marks checked below come from the traced remap.
  memset(page_used, 0, sizeof page_used);
  trace_banks = 1;
  // 0x13 is bit 4, for ROM page 1, plus RAM page 3 in the top window. page_used counts RAM pages
  // from 0 and ROM pages from ROM_PAGE_INDEX.
  machine.p7FFD = 0x13;
  set_banks();
  trace_banks = 0;
  EXPECT_TRUE(page_used[ROM_PAGE_INDEX + 1]);
  EXPECT_TRUE(page_used[5]);
  EXPECT_TRUE(page_used[2]);
  EXPECT_TRUE(page_used[3]);
  EXPECT_FALSE(page_used[0]);
  EXPECT_FALSE(page_used[ROM_PAGE_INDEX]);
  // Wipes the earlier marks and maps the same pages again, so a mark found now could come only
  // from this untraced remap.
  memset(page_used, 0, sizeof page_used);
  set_banks();
  EXPECT_FALSE(page_used[5]) << "no marks while tracing is off";
}

}  // namespace
