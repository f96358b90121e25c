/*
 * Drives port writes and reads through port_out and port_in on a range of memory models, then
 * checks the latch that took the value and the page a window shows afterwards. A test builds a
 * machine with setup_machine, pokes latches straight into the global machine, and calls set_banks,
 * directly or through enter_dos, where the map must follow those pokes before the access. Machine,
 * conf, cpu and devices are shared globals, so table rows start from a new setup_machine. The ULA
 * tests also cover cases where the port's address, not just its value, carries information.
 */
#include <gtest/gtest.h>

#include "core/keyboard.h"
#include "test_memory_fixture.h"

namespace {

// Enters TR-DOS the way the processor step does, so MF_DOSPORTS is set.
void enter_dos() {
  // Raising the flag does not open the DOS ports by itself; set_banks derives that state from it
  // and so has to come second.
  machine.flags |= MF_TRDOS;
  set_banks();
}

// One OUT and its outcome. The latch is a pointer to member, so a single loop can check whichever
// one the row names. A row whose port the model must not decode expects the latch's set-up value
// and an unchanged page.
struct PagingPortRow {
  const char* what;
  MemoryModel model;
  uint32_t ram_kb;
  bool dos;
  uint32_t port;
  uint8_t value;
  uint8_t MachineState::*latch;
  uint8_t expect;     // the latch after the OUT
  int window;         // a window whose mapping the OUT decides
  uint32_t page;      // its expected MemoryArray page
};

// Neighbouring rows often differ in one address line: 7EFD is 7FFD with A8 clear, which SCORPION
// ignores but PROFSCORP sends to p7EFD, leaving RAM(0) in window 3. Latches can also combine: FDFD
// value 1 on ATM450 supplies the page bits above the three of 7FFD, so 1 * 8 + 0 gives RAM(8). On
// PLUS3, 1FFD value 7 has bit 0 set for the all-RAM layout and bits 1-2 equal to 3, which puts
// RAM(7) in window 1.
const PagingPortRow paging_port_rows[] = {
    {"pentagon 7ffd", PENTAGON, 128, false, 0x7FFD, 0x07, &MachineState::p7FFD, 0x07, 3, RAM(7)},
    {"pentagon decodes 1ffd as 7ffd", PENTAGON, 128, false, 0x1FFD, 0x03, &MachineState::p7FFD, 0x03, 3, RAM(3)},
    {"pentagon fffd is not 7ffd", PENTAGON, 128, false, 0xFFFD, 0x07, &MachineState::p7FFD, 0x00, 3, RAM(0)},
    {"pentagon eff7 ram at 0", PENTAGON, 128, false, 0xEFF7, 0x08, &MachineState::pEFF7, 0x18, 0, RAM(0)},
    {"pentagon ignores 1ffd latch", PENTAGON, 128, false, 0x1FFD, 0x01, &MachineState::p1FFD, 0x00, 0, ROM(0)},
    {"scorpion 7ffd", SCORPION, 256, false, 0x7FFD, 0x07, &MachineState::p7FFD, 0x07, 3, RAM(7)},
    {"scorpion fffd is not 7ffd", SCORPION, 256, false, 0xFFFD, 0x07, &MachineState::p7FFD, 0x00, 3, RAM(0)},
    {"scorpion needs A0 for 7ffd", SCORPION, 256, false, 0x7FFC, 0x07, &MachineState::p7FFD, 0x00, 3, RAM(0)},
    {"pentagon 7ffc is ula and 7ffd", PENTAGON, 128, false, 0x7FFC, 0x07, &MachineState::p7FFD, 0x07, 3, RAM(7)},
    {"scorpion 1ffd", SCORPION, 256, false, 0x1FFD, 0x01, &MachineState::p1FFD, 0x01, 0, RAM(0)},
    {"scorpion 7efd is 7ffd", SCORPION, 256, false, 0x7EFD, 0x03, &MachineState::p7FFD, 0x03, 3, RAM(3)},
    {"scorpion has no eff7", SCORPION, 256, false, 0xEFF7, 0x08, &MachineState::pEFF7, 0x00, 0, ROM(0)},
    {"profscorp 7efd", PROFSCORP, 256, false, 0x7EFD, 0x03, &MachineState::p7EFD, 0x03, 3, RAM(0)},
    {"profi dffd", PROFI, 1024, false, 0xDFFD, 0x10, &MachineState::pDFFD, 0x10, 0, RAM(0)},
    {"profi 7ffd", PROFI, 1024, false, 0x7FFD, 0x05, &MachineState::p7FFD, 0x05, 3, RAM(5)},
    {"atm450 fdfd", ATM450, 512, false, 0xFDFD, 0x01, &MachineState::pFDFD, 0x01, 3, RAM(8)},
    {"atm450 7ffd", ATM450, 512, false, 0x7FFD, 0x03, &MachineState::p7FFD, 0x03, 3, RAM(3)},
    {"atm450 a9 clear is the palette", ATM450, 512, false, 0x7DFD, 0x03, &MachineState::p7FFD, 0x00, 3, RAM(0)},
    {"kay 1ffd", KAY, 256, false, 0x1FFD, 0x01, &MachineState::p1FFD, 0x01, 0, RAM(0)},
    {"kay 7ffd", KAY, 256, false, 0x7FFD, 0x02, &MachineState::p7FFD, 0x02, 3, RAM(2)},
    {"plus3 1ffd", PLUS3, 128, false, 0x1FFD, 0x07, &MachineState::p1FFD, 0x07, 1, RAM(7)},
    {"plus3 7ffd", PLUS3, 128, false, 0x7FFD, 0x04, &MachineState::p7FFD, 0x04, 3, RAM(4)},
    {"quorum 00", QUORUM, 1024, false, 0x0000, 0x09, &MachineState::p00, 0x09, 0, RAM(8)},
    {"quorum 7ffd", QUORUM, 1024, false, 0x7FFD, 0x05, &MachineState::p7FFD, 0x05, 3, RAM(5)},
    {"quorum fffd is not 7ffd", QUORUM, 1024, false, 0xFFFD, 0x05, &MachineState::p7FFD, 0x00, 3, RAM(0)},
    {"quorum 80fd", QUORUM, 1024, false, 0x80FD, 0x42, &MachineState::p80FD, 0x42, 3, RAM(0)},
    {"quorum fffd is not 80fd", QUORUM, 1024, false, 0xFFFD, 0x42, &MachineState::p80FD, 0x00, 3, RAM(0)},
    {"atm710 mode port in dos", ATM710, 1024, true, 0xFF77, 0xA3, &MachineState::pFF77, 0xA3, 0, ROM(1)},
    {"atm710 mode port outside dos", ATM710, 1024, false, 0xFF77, 0xA3, &MachineState::pFF77, 0x00, 0, ROM(0)},
    {"atm3 bf", ATM3, 4096, false, 0x00BF, 0x01, &MachineState::pBF, 0x01, 0, ROM(0)},
};

// Latch and window are checked separately, so a value that is stored but never reaches the map
// fails, and so does a mapping made from the wrong latch.
TEST(PortPaging, EachModelDecodesItsOwnLatches) {
  for (const PagingPortRow& row : paging_port_rows) {
    setup_machine(row.model, row.ram_kb);
    // 4377 has A8 and A9 set: A8 turns the page registers on, and A9 keeps the address from
    // forcing TR-DOS.
    if (row.model == ATM710 || row.model == ATM3) machine.atm_port77_addr = 0x4377;
    machine.flags = 0;  // the set-up's map with registers off forced TR-DOS on the ATMs
    // Both register sets get the same pages, so bit 4 of 7FFD, which picks the set, cannot
    // influence the result.
    for (int i = 0; i < 4; i++)
      machine.atm_pages[0][i] = machine.atm_pages[1][i] = (uint32_t[]){0x101, 0x205, 0x202, 0x200}[i];
    // The pokes above bypass the port code, so the map has to be rebuilt before the OUT is judged.
    set_banks();
    if (row.dos) enter_dos();
    port_out(row.port, row.value);
    EXPECT_EQ(machine.*row.latch, row.expect) << row.what;
    EXPECT_EQ(window_page(row.window), row.page) << row.what << ", window " << row.window;
  }
}

// Two OUTs tell a lock from a page bit. If the first value, 0x20, locks the port, the second is
// ignored and the latch stays 0x20 with RAM(0) in window 3; otherwise 0x07 gets through and RAM(7)
// appears.
TEST(PortPaging, LockBit) {
  struct Row {
    const char* what;
    MemoryModel model;
    uint32_t ram_kb;
    uint8_t pEFF7, pDFFD;
    uint8_t p7FFD;  // after OUT 0x20 then OUT 0x07
    uint32_t page3;
  } rows[] = {
      {"pentagon 128 locks", PENTAGON, 128, 0x00, 0, 0x20, RAM(0)},
      {"pentagon 1024 extended: bit 5 is a page bit", PENTAGON, 1024, 0x00, 0, 0x07, RAM(7)},
      {"pentagon 1024 with eff7 bit 2 locks", PENTAGON, 1024, 0x04, 0, 0x20, RAM(0)},
      {"scorpion locks", SCORPION, 256, 0, 0, 0x20, RAM(0)},
      {"profi locks", PROFI, 1024, 0, 0x00, 0x20, RAM(0)},
      {"profi dffd bit 4 unlocks", PROFI, 1024, 0, 0x10, 0x07, RAM(7)},
  };
  for (const Row& row : rows) {
    setup_machine(row.model, row.ram_kb);
    machine.pEFF7 = row.pEFF7;
    machine.pDFFD = row.pDFFD;
    set_banks();
    port_out(0x7FFD, 0x20);
    port_out(0x7FFD, 0x07);
    EXPECT_EQ(machine.p7FFD, row.p7FFD) << row.what;
    EXPECT_EQ(window_page(3), row.page3) << row.what;
  }
}

// Bits set in eff7_mask keep their old value and the rest come from the OUT: (0x10 & 0x04) | (0x0C
// & ~0x04) | 0x10 = 0x18.
TEST(PortPaging, Eff7MaskKeepsLockedBits) {
  setup_machine(PENTAGON, 1024);
  machine.pEFF7 = 0x10;
  conf.eff7_mask = 0x04;
  port_out(0xEFF7, 0x0C);
  EXPECT_EQ(machine.pEFF7, 0x18) << "bit 2 is locked, bit 3 goes through, bit 4 always set";
  EXPECT_EQ(window_page(0), RAM(0));
  // With EFF7 bit 2 clear, six bits of 7FFD select the page, so 0xFF reaches RAM(63). Had bit 2
  // got through, bit 5 would be the lock and could not be part of the page number.
  port_out(0x7FFD, 0xFF);
  EXPECT_EQ(window_page(3), RAM(63)) << "bit 2 stayed clear";
}

// The counters start non-zero so that a reset is visible. Packing both into one number, 5 | 7 <<
// 8, checks the pair with a single comparison.
TEST(PortPaging, Eff7Bit0ClearResetsTheModeCounters) {
  setup_machine(PENTAGON, 128);
  renderer_counters[0] = 5, renderer_counters[1] = 7;
  port_out(0xEFF7, 0x01);
  EXPECT_EQ(renderer_counters[0] | renderer_counters[1] << 8, 5 | 7 << 8);
  port_out(0xEFF7, 0x00);
  EXPECT_EQ(renderer_counters[0] | renderer_counters[1] << 8, 0);
}

// The register takes the inverted value, with bits 6-7 moved up to bits 8-9: 0x7A inverts to 0x85,
// whose 0x80 becomes 0x200 and whose low six bits are 5, giving 0x205. On ATM3 a port with A11
// clear, such as 77F7, stores all eight inverted bits as the page, clears bit 8 and keeps the old
// bit 9: 0xFA over 0x305 gives 0x205.
TEST(PortPaging, AtmPageRegisters) {
  struct Row {
    const char* what;
    MemoryModel model;
    uint32_t port;
    uint8_t value;
    uint8_t p7FFD;
    uint32_t old_register;
    int set, index;
    uint32_t expect;
  } rows[] = {
      {"atm710 f7: kind and page inverted", ATM710, 0x3FF7, 0x7A, 0x00, 0x101, 0, 0, 0x205},
      {"atm710 f7: window from A14-A15", ATM710, 0xBFF7, 0x3F, 0x00, 0x101, 0, 2, 0x300},
      {"atm710 f7: set 1 by 7ffd bit 4", ATM710, 0xFFF7, 0xC0, 0x10, 0x101, 1, 3, 0x03F},
      {"atm3 3ff7 as on atm710", ATM3, 0x7FF7, 0x40, 0x00, 0x101, 0, 1, 0x23F},
      {"atm3 37f7: RAM page, bit 9 kept", ATM3, 0x77F7, 0xFA, 0x00, 0x305, 0, 1, 0x205},
      {"atm3 37f7: bit 9 clear stays clear", ATM3, 0x37F7, 0x00, 0x00, 0x1AA, 0, 0, 0x0FF},
  };
  for (const Row& row : rows) {
    setup_machine(row.model, row.model == ATM3 ? 4096 : 1024);
    machine.atm_port77_addr = 0x4377;
    // Bit 4 of this latch selects the register set the OUT writes, so it must be in place before
    // the port access.
    machine.p7FFD = row.p7FFD;
    machine.atm_pages[row.set][row.index] = row.old_register;
    enter_dos();
    port_out(row.port, row.value);
    EXPECT_EQ(machine.atm_pages[row.set][row.index], row.expect) << row.what;
  }
}

// Three mode-port writes in sequence, where the address matters as much as the value: A8 enables
// the page registers and A9 clear forces TR-DOS. The counter is static because the hook lambda
// captures nothing, and it is zeroed by hand because a static outlives one run of the test.
TEST(PortPaging, AtmModePort) {
  static int mode_changes;
  mode_changes = 0;
  setup_machine(ATM710, 1024);
  devices.video_mode_changed = [] { mode_changes++; };
  machine.atm_port77_addr = 0x4377;
  enter_dos();
  port_out(0x0177, 0x03);  // bit 5 clear: interrupts gated off; A9 clear forces TR-DOS
  EXPECT_EQ(machine.pFF77, 0x03);
  EXPECT_EQ(machine.atm_port77_addr, 0x0177u);
  EXPECT_EQ(cpu.int_gate, 0);
  EXPECT_EQ(mode_changes, 1);
  EXPECT_TRUE(machine.flags & MF_TRDOS);
  // 0x23 keeps the low three bits at 3 and sets bit 5, so the interrupt gate opens without a
  // second call of the mode hook.
  port_out(0x4377, 0x23);
  EXPECT_EQ(cpu.int_gate, 1);
  EXPECT_EQ(mode_changes, 1) << "mode bits 0-2 unchanged";
  // Raised again so that the last write finds TR-DOS on, whatever the write to 4377 made of it.
  machine.flags |= MF_TRDOS;
  port_out(0x0077, 0x23);  // A8 clear: page registers off
  // With the registers off, even window 2 shows a ROM page instead of the page held in its
  // register.
  EXPECT_EQ(window_page(2), ROM(3));
}

TEST(PortPaging, AtmResetToTrdosThroughTheModePort) {
  // The reset sequence: mode port E3 at 4377 outside the DOS-port state, both register
  // sets {101, 205, 202, 200}, then the TR-DOS target.
  for (MemoryModel model : {ATM710, ATM3}) {
    setup_machine(model, model == ATM3 ? 4096 : 1024);
    machine.flags = 0;
    // Closed beforehand, so that the 1 expected below can only come from bit 5 of 0xE3.
    cpu.int_gate = 0;
    // Called directly, since with the flags cleared port_out would not route FF77-style writes to
    // the mode port, as the "outside dos" row above shows.
    atm_mode_port_write(0x4377, 0xE3);
    EXPECT_EQ(machine.pFF77, 0xE3);
    EXPECT_EQ(machine.atm_port77_addr, 0x4377u);
    EXPECT_EQ(cpu.int_gate, 1);
    const uint32_t regs[4] = {0x101, 0x205, 0x202, 0x200};
    for (int i = 0; i < 4; i++) machine.atm_pages[0][i] = machine.atm_pages[1][i] = regs[i];
    machine.flags |= MF_TRDOS;
    // Clearing bit 4 selects register set 0. The windows then follow its values: 0x101 is ROM(1),
    // 0x205 is RAM(5) and 0x200 is RAM(0).
    machine.p7FFD &= ~0x10;
    set_banks();
    EXPECT_EQ(window_page(0), ROM(1)) << memory_model_keys[model] << ": TR-DOS";
    EXPECT_EQ(window_page(1), RAM(5));
    EXPECT_EQ(window_page(3), RAM(0));
  }
}

// A change of mode bit 0 rearranges RAM in place. The marker byte shows how: it moves from offset
// 0x20 to 0x100, so address bit 5 has become bit 8. A write that leaves bit 0 alone must move
// nothing.
TEST(PortPaging, AtmMemSwapOnModeBit0) {
  setup_machine(ATM710, 128);
  conf.atm_mem_swap = 1;
  machine.atm_port77_addr = 0x4377;
  enter_dos();
  ram_page(0)[0x20] = 0x77;
  port_out(0x4377, 0x02);  // bit 0 unchanged
  EXPECT_EQ(ram_page(0)[0x20], 0x77);
  port_out(0x4377, 0x03);
  EXPECT_EQ(ram_page(0)[0x100], 0x77);
  EXPECT_EQ(ram_page(0)[0x20], 0x00);
  // The marker is wiped because the emulated RAM is shared with later tests.
  ram_page(0)[0x100] = 0;
}

// Covers the BF latch, the end-of-NMI write to BE, and the readback of paging state through BE,
// where the high address byte picks what is read.
TEST(PortPaging, Atm3Ports) {
  setup_machine(ATM3, 4096);
  machine.pBF = 0x08;
  port_out(0x00BF, 0x00);
  EXPECT_EQ(nmi_delay, 1u) << "bit 3 falling requests an NMI";
  // Cleared so that the next check proves a write without a fall of bit 3 asks for no NMI.
  nmi_delay = 0;
  port_out(0x00BF, 0x01);
  EXPECT_EQ(nmi_delay, 0u);
  EXPECT_TRUE(machine.flags & MF_DOSPORTS);
  EXPECT_EQ(port_in(0x00BF), 0x01);
  port_out(0x00BE, 0x00);
  EXPECT_EQ(machine.nmi_end_countdown, 2);

  machine.atm_pages[0][2] = 0x2A5;
  machine.atm_pages[1][1] = 0x100;
  machine.atm_port77_addr = 0x4177;
  machine.pFF77 = 0x0B;
  // Read back unchanged through 0ABE, unlike the page registers, which read inverted.
  machine.p7FFD = 0x45;
  machine.flags |= MF_TRDOS;
  struct Row {
    uint8_t hi, expect;
  } rows[] = {
      {0x02, 0x5A},                                // NOT the page byte of set 0, register 2
      {0x05, 0xFF},                                // set 1, register 1
      {0x08, uint8_t(~((1 << 0) | (1 << 5)))},     // bit 8 of registers 0 (0x101) and 5 (0x100)
      {0x09, uint8_t(~((1 << 1) | (1 << 2) | (1 << 3)))},  // bit 9 of 0x205, 0x2A5, 0x200
      {0x0A, 0x45},
      {0x0C, 0x80 | (1 << 5) | 0x10 | 0x0B},
  };
  machine.atm_pages[0][0] = 0x101;
  machine.atm_pages[0][1] = 0x205;
  machine.atm_pages[0][3] = 0x200;
  // The bit-8 and bit-9 reads gather all eight registers into one byte, set 1 in the upper half,
  // so the unused registers need known values. Register 1 of set 1 is therefore number 5, which
  // gives ~0x21 = 0xDE for bit 8.
  for (int i = 0; i < 4; i++) machine.atm_pages[1][i] = i == 1 ? 0x100 : 0x000;
  for (const Row& row : rows)
    EXPECT_EQ(port_in(uint32_t(row.hi) << 8 | 0xBE), row.expect) << "hi " << int(row.hi);
}

// An undecoded port must leave both the border and pFE at zero. The models differ in the lines
// they look at: FC is FE with A1 clear, which SCORPION rejects outside DOS, and F6 has A3 clear,
// which QUORUM rejects.
TEST(PortUla, Decoding) {
  struct Row {
    const char* what;
    MemoryModel model;
    bool dos;
    uint32_t port;
    bool decoded;
  } rows[] = {
      {"pentagon fe", PENTAGON, false, 0x00FE, true},
      {"pentagon any even port", PENTAGON, false, 0x12FC, true},
      {"pentagon odd port", PENTAGON, false, 0x00FF, false},
      {"scorpion fe", SCORPION, false, 0x00FE, true},
      {"scorpion fc", SCORPION, false, 0x00FC, false},
      {"scorpion fc in dos", SCORPION, true, 0x00FC, true},
      {"quorum fe", QUORUM, false, 0x00FE, true},
      {"quorum fc", QUORUM, false, 0x00FC, true},
      {"quorum f6", QUORUM, false, 0x00F6, false},
      {"quorum 98", QUORUM, false, 0x0098, true},
  };
  for (const Row& row : rows) {
    setup_machine(row.model, memory_models[row.model].default_ram);
    // Has to precede set_banks, which turns the latch into the DOS-port state.
    if (row.model == QUORUM) machine.p00 = 0x80;  // no DOS ports
    set_banks();
    if (row.dos) enter_dos();
    port_out(row.port, 0x03);
    EXPECT_EQ(machine.border, row.decoded ? 3 : 0) << row.what;
    EXPECT_EQ(machine.pFE, row.decoded ? 0x03 : 0x00) << row.what;
  }
}

// The ATM models take a fourth border bit from the address: F6 has A3 clear, so value 1 becomes 1
// | 8 = 9, while FE leaves it at 1. PENTAGON ignores A3.
TEST(PortUla, AtmBorderColoursUseA3) {
  struct Row {
    MemoryModel model;
    uint32_t port;
    uint8_t border;
  } rows[] = {{ATM450, 0x00F6, 9}, {ATM450, 0x00FE, 1}, {ATM710, 0x00F6, 9}, {ATM3, 0x00F6, 9},
              {PENTAGON, 0x00F6, 1}};
  for (const Row& row : rows) {
    setup_machine(row.model, memory_models[row.model].default_ram);
    machine.atm450_fe = 0xFE;
    port_out(row.port, 0x01);
    EXPECT_EQ(machine.border, row.border) << memory_model_keys[row.model] << " " << std::hex << row.port;
  }
}

// The latch stores the low byte of the port address, and the value written plays no part. With A7
// clear, as in 0x76, RAM(0) and RAM(4) replace the first two windows; an OUT to FE sets A7 again
// and brings the ROM back.
TEST(PortUla, Atm450AddressLatchMapsRamAtZero) {
  setup_machine(ATM450, 512);
  machine.atm450_fe = 0xFE;
  set_banks();
  ASSERT_EQ(window_page(0), ROM(2));
  port_out(0x0076, 0x00);
  EXPECT_EQ(machine.atm450_fe, 0x76);
  EXPECT_EQ(window_page(0), RAM(0));
  EXPECT_EQ(window_page(1), RAM(4));
  port_out(0x00FE, 0x00);
  EXPECT_EQ(window_page(0), ROM(2));
}

TEST(PortUla, ProfiPaletteThroughTheUlaPort) {
  static unsigned entry;
  static uint8_t colour;
  // 99 cannot be a four-bit palette index, so finding it afterwards means the hook was not called.
  entry = 99;
  setup_machine(PROFI, 1024);
  devices.palette_set = [](unsigned e, uint8_t v) {
    entry = e;
    colour = v;
  };
  machine.pFE = 0x02;
  port_out(0x3CFE, 0x00);
  EXPECT_EQ(entry, 99u) << "DFFD bit 7 clear: no palette";
  machine.pDFFD = 0x80;
  // Set again because the OUT above went through the ULA port and overwrote pFE with 0.
  machine.pFE = 0x02;
  // The entry is the inverted low four bits of pFE from before this OUT, 2 giving 0x0D; the new
  // value 0 would have given 0x0F. The colour is the inverted high address byte, 0x3C giving 0xC3.
  port_out(0x3C7E, 0x00);
  EXPECT_EQ(entry, 0x0Du);
  EXPECT_EQ(colour, 0xC3);
  entry = 99;
  port_out(0x3CFE, 0x00);
  EXPECT_EQ(entry, 99u) << "A7 set: no palette";
}

}  // namespace
