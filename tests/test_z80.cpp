// Processor-level behaviour: interrupts, HALT, EI, prefixes and where writes fall in time.
#include <gtest/gtest.h>

#include <vector>

#include "test_z80_util.h"

namespace {

// Phase 1 of a frame runner: accept the pending interrupt when allowed, else step.
void run_interrupt_window(TTestZ80& z, uint32_t window) {
  // int_pending stays set until accept_interrupt clears it, so the loop reads it as "not yet
  // taken". A caller whose iff1 never comes on leaves here with it still set once t reaches the
  // window.
  z.int_pending = 1;
  while (z.t < window) {
    // eipos holds the t at which an EI finished, so t == eipos means nothing has run since that EI
    // and acceptance must wait for one more step.
    if (z.int_pending && z.iff1 && z.t != z.eipos) accept_interrupt(z);
    // This step also runs after an acceptance, so the first instruction of the handler has been
    // executed before the loop is left.
    z.step();
    if (!z.int_pending) break;
  }
}

TEST(Z80Interrupts, AcceptanceTstatesAndTarget) {
  // IM 2 costs 6 t-states more than the other modes, for the two vector reads. With I = 0x80 the
  // vector is fetched from 0x80FF, where the bytes 34 12 give 0x1234.
  struct Row { uint8_t im; uint32_t t; uint32_t pc; } rows[] = {{0, 13, 0x0038}, {1, 13, 0x0038}, {2, 19, 0x1234}};
  for (const Row& row : rows) {
    TTestZ80 z;
    z.load(0x80FF, {0x34, 0x12});
    z.im = row.im, z.i = 0x80, z.pc = 0x4321, z.sp = 0xF000, z.iff1 = z.iff2 = 1, z.int_pending = 1;
    z.r_low = 0x11;
    accept_interrupt(z);
    EXPECT_EQ(z.t, row.t) << "IM " << int(row.im);
    EXPECT_EQ(z.pc, row.pc);
    EXPECT_EQ(z.memptr, row.pc);
    EXPECT_EQ(z.sp, 0xEFFEu);
    EXPECT_EQ(TTestZ80::ram[0xEFFF], 0x43);
    EXPECT_EQ(TTestZ80::ram[0xEFFE], 0x21);
    // The four fields are ORed so that one check fails if any of them is still set.
    EXPECT_EQ(z.iff1 | z.iff2 | z.int_pending | z.halted, 0);
    EXPECT_EQ(z.r_low, 0x11) << "the acknowledge does not refresh";
    // Both stack writes happen after the acknowledge cycles.
    ASSERT_EQ(z.writes.size(), 2u);
    EXPECT_EQ(z.writes[0].t, row.t);
    EXPECT_EQ(z.writes[1].t, row.t);
  }
}

TEST(Z80Interrupts, Im2WithFloatingBusReadsVectorAcrossPageBoundary) {
  TTestZ80 z;
  z.load(0x3BFF, {0xCD});  // low byte at i*256+255
  z.load(0x3C00, {0xAB});  // high byte from the next page
  // The vector address is 0x3B * 256 + 0xFF = 0x3BFF, so the high byte has to come from 0x3C00.
  // Wrapping inside the page would read 0x3B00 instead.
  z.im = 2, z.i = 0x3B, z.bus = 0xFF, z.sp = 0x8000, z.pc = 0x6000, z.iff1 = 1;
  accept_interrupt(z);
  EXPECT_EQ(z.pc, 0xABCDu);
  EXPECT_EQ(z.t, 19u);
}

TEST(Z80Interrupts, LeavingHaltReturnsAfterTheHalt) {
  TTestZ80 z;
  z.load(0x8000, {0x76});
  z.pc = 0x8000, z.sp = 0xF000, z.im = 1, z.iff1 = z.iff2 = 1, z.t = 100;
  for (int k = 0; k < 5; k++) z.step();
  EXPECT_EQ(z.pc, 0x8000u) << "HALT is fetched again";
  EXPECT_EQ(z.t, 120u) << "4 t-states per repetition";
  EXPECT_EQ(z.r_low, 5) << "one refresh per repetition";
  EXPECT_EQ(z.haltpos, 104u) << "the first execution is remembered";
  EXPECT_TRUE(z.halted);
  accept_interrupt(z);
  EXPECT_FALSE(z.halted);
  EXPECT_EQ(z.pc, 0x0038u);
  // PC stays on the HALT at 0x8000 while the processor is halted, so acceptance has to push PC +
  // 1. Pushing PC itself would make the handler return into the HALT.
  EXPECT_EQ(TTestZ80::ram[0xEFFE] | TTestZ80::ram[0xEFFF] << 8, 0x8001);
}

TEST(Z80Interrupts, EiDelaysAcceptanceByOneInstruction) {
  TTestZ80 z;
  z.load(0x0000, {0xFB, 0x00, 0x00});  // EI; NOP; NOP
  z.pc = 0x0000, z.sp = 0xF000, z.im = 1;
  // EI ends at t = 4 and sets eipos to 4, so the first pass only steps the NOP. At t = 8 the
  // interrupt is accepted, and the stack receives 0x0002, the address of the second NOP.
  run_interrupt_window(z, 32);
  // EI at t=4 sets eipos; acceptance waits for the NOP, then happens before the second NOP.
  EXPECT_EQ(z.int_pending, 0);
  EXPECT_EQ(TTestZ80::ram[0xEFFE], 0x02) << "the NOP after EI ran before the interrupt";
  EXPECT_EQ(z.writes[0].t, 8u + 13u);
}

TEST(Z80Interrupts, EiThenHaltAcceptsAndReturnsPastHalt) {
  TTestZ80 z;
  z.load(0x0100, {0xFB, 0x76});
  z.pc = 0x0100, z.sp = 0xF000, z.im = 1;
  z.step();
  z.step();
  EXPECT_TRUE(z.halted);
  EXPECT_EQ(z.eipos, 4u);
  // The frame wrap carries eipos into the next period; the interrupt is taken there.
  z.tpi = 8;
  // EI and HALT take 4 t-states each, so t is 8 and has just reached the frame length set above.
  // An eipos left in the old period's terms could be mistaken for a time in the new one.
  z.check_frame_end();
  run_interrupt_window(z, 32);
  EXPECT_FALSE(z.halted);
  EXPECT_EQ(z.int_pending, 0);
  // HALT sits at 0x0101, so the return address is the byte after it, 0x0102.
  EXPECT_EQ(TTestZ80::ram[0xEFFE] | TTestZ80::ram[0xEFFF] << 8, 0x0102);
}

// Where memory writes and port cycles fall inside an instruction.
struct TimingRow {
  const char* name;
  std::vector<uint8_t> code;
  uint32_t total;
  // Expected t of each memory write, in order, counted from 0 at the start of the instruction.
  // Some rows expect the time the access ends; others expect the time after the opcode fetches: 4
  // without a prefix, 8 after one prefix, 12 for DD CB.
  std::vector<uint32_t> write_times;
  std::vector<uint32_t> port_times;
};

TEST(Z80Timing, BusCyclesSeeTheirTstate) {
  const TimingRow rows[] = {
      {"LD (HL),A", {0x77}, 7, {7}, {}},
      {"LD (HL),n", {0x36, 0x55}, 10, {10}, {}},
      {"INC (HL)", {0x34}, 11, {11}, {}},
      {"LD (BC),A", {0x02}, 7, {7}, {}},
      {"LD (nn),A", {0x32, 0x00, 0x90}, 13, {13}, {}},
      {"PUSH BC", {0xC5}, 11, {11, 11}, {}},
      {"LD (nn),HL", {0x22, 0x00, 0x90}, 16, {13, 16}, {}},
      {"ED LD (nn),HL", {0xED, 0x63, 0x00, 0x90}, 20, {17, 20}, {}},
      {"LD (nn),BC", {0xED, 0x43, 0x00, 0x90}, 20, {8, 8}, {}},
      {"CALL nn", {0xCD, 0x00, 0x90}, 17, {4, 4}, {}},
      {"RST 38", {0xFF}, 11, {4, 4}, {}},
      {"EX (SP),HL", {0xE3}, 19, {4, 4}, {}},
      {"RLD", {0xED, 0x6F}, 18, {8}, {}},
      {"RLC (HL)", {0xCB, 0x06}, 15, {8}, {}},
      {"RLC (IX+d)", {0xDD, 0xCB, 0x05, 0x06}, 23, {12}, {}},
      {"BIT 0,(IX+d)", {0xDD, 0xCB, 0x05, 0x46}, 20, {}, {}},
      {"LD (IX+d),A", {0xDD, 0x77, 0x05}, 19, {8}, {}},
      {"LD (IX+d),n", {0xDD, 0x36, 0x05, 0x11}, 19, {8}, {}},
      {"INC (IX+d)", {0xDD, 0x34, 0x05}, 23, {8}, {}},
      {"PUSH IX", {0xDD, 0xE5}, 15, {8, 8}, {}},
      {"LD (nn),IX", {0xDD, 0x22, 0x00, 0x90}, 20, {8, 8}, {}},
      {"LDI", {0xED, 0xA0}, 16, {16}, {}},
      {"OUT (n),A", {0xD3, 0xFE}, 11, {}, {11}},
      {"OUT (C),A", {0xED, 0x79}, 12, {}, {12}},
      {"OUTI", {0xED, 0xA3}, 16, {}, {16}},
      {"OTIR repeating", {0xED, 0xB3}, 21, {}, {16}},
      {"INI", {0xED, 0xA2}, 16, {16}, {16}},
  };
  for (const TimingRow& row : rows) {
    TTestZ80 z;
    for (size_t k = 0; k < row.code.size(); k++) TTestZ80::ram[0x1000 + k] = row.code[k];
    // The pointers keep data, stack and code at 0x1000 apart, so no write lands on the instruction
    // under test. B = 2 makes OTIR repeat: B drops to 1, which adds 5 t-states after the port
    // write at 16 and gives 21.
    z.pc = 0x1000, z.hl = 0x8000, z.bc = 0x0210, z.de = 0xA000, z.sp = 0xF000, z.ix = 0xB000;
    z.af = 0x5A00;
    z.step();
    EXPECT_EQ(z.t, row.total) << row.name;
    std::vector<uint32_t> writes, ports;
    // Port writes are gathered before port reads regardless of time. That is harmless here because
    // no row does both.
    for (const BusEvent& e : z.writes) writes.push_back(e.t);
    for (const BusEvent& e : z.port_writes) ports.push_back(e.t);
    for (const BusEvent& e : z.port_ins) ports.push_back(e.t);
    EXPECT_EQ(writes, row.write_times) << row.name;
    EXPECT_EQ(ports, row.port_times) << row.name;
  }
}

TEST(Z80Timing, InPortCycles) {
  TTestZ80 z;
  z.load(0x0000, {0xDB, 0xFE, 0xED, 0x50});  // IN A,(FE); IN D,(C)
  // IN A,(n) puts A on the upper address lines, giving port 0x7FFE, while IN D,(C) uses the whole
  // of BC. The second read falls at 11 + 12 = 23.
  z.af = 0x7F00, z.bc = 0x1234;
  z.port_reads = {0xAA, 0x81};
  z.step();
  z.step();
  ASSERT_EQ(z.port_ins.size(), 2u);
  EXPECT_EQ(z.port_ins[0], (BusEvent{11, 0x7FFE, 0xAA}));
  EXPECT_EQ(z.port_ins[1], (BusEvent{23, 0x1234, 0x81}));
  EXPECT_EQ(z.de >> 8, 0x81u);
  EXPECT_EQ(z.af & 0xFF, 0x84u) << "S and parity of 0x81, carry kept clear";
  // IN r,(C) leaves BC + 1 in MEMPTR, replacing what the first IN put there.
  EXPECT_EQ(z.memptr, 0x1235u);
}

TEST(Z80Prefixes, ChainsCostAnM1EachAndTheLastDecides) {
  struct Row { std::vector<uint8_t> code; bool iy; } rows[] = {
      {{0xDD, 0xDD, 0x21, 0x34, 0x12}, false},
      {{0xFD, 0xDD, 0x21, 0x34, 0x12}, false},
      {{0xDD, 0xFD, 0x21, 0x34, 0x12}, true},
  };
  for (const Row& row : rows) {
    TTestZ80 z;
    for (size_t k = 0; k < row.code.size(); k++) TTestZ80::ram[k] = row.code[k];
    z.step();
    // Two prefixes at 4 t-states each plus 10 for LD rr,nn make 18. Each prefix and the opcode
    // refresh once, hence R = 3.
    EXPECT_EQ(z.t, 18u);
    EXPECT_EQ(z.r_low, 3);
    EXPECT_EQ(row.iy ? z.iy : z.ix, 0x1234u);
    EXPECT_EQ(row.iy ? z.ix : z.iy, 0u);
    EXPECT_EQ(z.pc, 5u);
  }
}

TEST(Z80Prefixes, IndexPrefixBeforeEdRunsTheEdInstruction) {
  TTestZ80 z;
  z.load(0x0000, {0xDD, 0xED, 0x45});  // RETN
  z.load(0x8000, {0x78, 0x56});
  // IFF1 starts clear and IFF2 set, so finding IFF1 set afterwards shows that RETN copied it. The
  // 18 t-states are 4 for the ignored DD and 14 for RETN.
  z.sp = 0x8000, z.iff2 = 1;
  z.step();
  EXPECT_EQ(z.t, 18u);
  EXPECT_EQ(z.pc, 0x5678u);
  EXPECT_EQ(z.iff1, 1);
  EXPECT_EQ(z.retn_calls, 1u);
}

TEST(Z80Prefixes, IndexBitOpsCopyTheResultToARegister) {
  // The low three bits of the opcode choose the register that receives a copy: 0 is B, 6 means
  // memory only. RLC turns 0x81 into 0x03, and RES 0 turns it into 0x80.
  struct Row { uint8_t op; uint8_t mem; uint32_t bc; uint8_t stored; } rows[] = {
      {0x06, 0x81, 0x1122, 0x03},  // RLC (IX+d): no copy
      {0x00, 0x81, 0x0322, 0x03},  // RLC (IX+d),B
      {0x86, 0x81, 0x1122, 0x80},  // RES 0,(IX+d)
      {0x80, 0x81, 0x8022, 0x80},  // RES 0,(IX+d),B
  };
  for (const Row& row : rows) {
    TTestZ80 z;
    // The displacement 0xFE is signed, -2, so IX = 0x8002 addresses 0x8000. MEMPTR must hold that
    // same sum.
    z.load(0x0000, {0xDD, 0xCB, 0xFE, row.op});
    z.ix = 0x8002, z.bc = 0x1122, z.de = 0x3344, z.hl = 0x5566, z.af = 0x7700;
    TTestZ80::ram[0x8000] = row.mem;
    z.step();
    EXPECT_EQ(TTestZ80::ram[0x8000], row.stored);
    EXPECT_EQ(z.bc & 0xFFFF, row.bc) << std::hex << int(row.op);
    EXPECT_EQ(z.de, 0x3344u);
    EXPECT_EQ(z.hl, 0x5566u);
    EXPECT_EQ(z.af >> 8, 0x77u);
    EXPECT_EQ(z.memptr, 0x8000u);
    // Only DD and CB count as refreshing fetches; the displacement and the final opcode byte do
    // not.
    EXPECT_EQ(z.r_low, 2);
  }
}

TEST(Z80Flags, BitOnMemoryShowsMemptrHighByte) {
  TTestZ80 z;
  z.load(0x0000, {0x3A, 0xFF, 0x27, 0xCB, 0x7E});  // LD A,(27FF); BIT 7,(HL)
  // H = 0x90 has bits 5 and 3 clear, so the expected 0x28 cannot come from HL. LD A,(27FF) leaves
  // 0x2800 in MEMPTR.
  z.hl = 0x9000;
  z.step();
  z.step();
  EXPECT_EQ(z.af & (FLAG_5 | FLAG_3), 0x28u) << "F5/F3 of 0x28, the high byte of 0x2800";
  EXPECT_EQ(z.t, 25u);
}

TEST(Z80Flags, ScfTakesF5F3FromAOrF) {
  TTestZ80 z;
  z.load(0x0000, {0x37});
  z.af = 0x0020;  // A bit 5 clear, F5 set
  z.step();
  // No instruction has computed flags before this SCF, so F5 survives from F although A is 0.
  EXPECT_EQ(z.af & 0xFF, unsigned(FLAG_5 | FLAG_C));
}

// Right after an instruction that computed the flags, SCF and CCF take F5/F3 from A alone;
// after any other (a NOP, POP AF, an interrupt) from A OR F.
TEST(Z80Flags, ScfAndCcfSeeWhetherTheLastInstructionComputedFlags) {
  struct Row {
    const char* name;
    std::initializer_list<uint8_t> program;  // XOR A; CP 28h leaves A 0 and F5/F3 set
    unsigned steps;
    // Since A is 0 and F holds 0x28 before the last instruction, 0 means that A alone was used and
    // both bits set means A OR F.
    uint8_t f53;
  } rows[] = {
      {"SCF after CP", {0xAF, 0xFE, 0x28, 0x37}, 3, 0},
      {"SCF after CP, NOP", {0xAF, 0xFE, 0x28, 0x00, 0x37}, 4, FLAG_5 | FLAG_3},
      {"CCF after CP", {0xAF, 0xFE, 0x28, 0x3F}, 3, 0},
      {"DD SCF after CP", {0xAF, 0xFE, 0x28, 0xDD, 0x37}, 3, 0},  // the prefix keeps the latch
      {"SCF after CP, RES 0,B", {0xAF, 0xFE, 0x28, 0xCB, 0x80, 0x37}, 4, FLAG_5 | FLAG_3},
      {"SCF after CP, BIT 0,B", {0xAF, 0xFE, 0x28, 0xCB, 0x40, 0x37}, 4, 0},
      {"SCF after POP AF", {0xF1, 0x37}, 2, FLAG_5 | FLAG_3},  // the stack holds F 28h, A 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTestZ80 z;
    z.load(0x0000, row.program);
    // POP AF takes F from the lower address and A from the higher one.
    z.load(0x8000, {0x28, 0x00});
    z.sp = 0x8000;
    // With B = 0x28, BIT leaves F5/F3 set in F. The 0 expected after the following SCF then has to
    // come from A, not from flags that were already clear.
    z.bc = 0x2800;  // BIT takes F5/F3 from B
    for (unsigned i = 0; i < row.steps; i++) z.step();
    EXPECT_EQ(z.af & (FLAG_5 | FLAG_3), row.f53);
  }
}

TEST(Z80Flags, LdAIReportsIff2ExceptAtTheFrameEnd) {
  // An eipos of 0xFFFFFFFF matches no t in the table, which stands for "no EI just before". In the
  // fourth row 71661 + 8 + 10 = 71679 is still below the frame length, so P/V keeps IFF2; one
  // t-state later it is lost.
  struct Row { uint8_t op; uint32_t t0; uint32_t eipos; bool pv; } rows[] = {
      {0x57, 100, 0xFFFFFFFF, true},   // an NMI handler entered with interrupts on sees IFF2
      {0x57, 71662, 0xFFFFFFFF, false},  // t after the M1s is 71670: 71670 + 10 >= 71680
      {0x5F, 71662, 0xFFFFFFFF, false},
      {0x57, 71661, 0xFFFFFFFF, true},
      {0x5F, 71662, 71662, true},       // LD A,R right after EI: no interrupt can follow
      {0x57, 71662, 71662, false},      // LD A,I has no such exception
  };
  for (const Row& row : rows) {
    TTestZ80 z;
    z.tpi = 71680;
    z.load(0x0000, {0xED, row.op});
    // IFF1 and IFF2 differ so that a set P/V can only have come from IFF2.
    z.t = row.t0, z.eipos = row.eipos, z.iff1 = 0, z.iff2 = 1, z.i = 0x3F;
    z.step();
    EXPECT_EQ((z.af & FLAG_PV) != 0, row.pv) << std::hex << int(row.op) << " t=" << std::dec << row.t0;
    EXPECT_EQ(z.t, row.t0 + 9);
  }
}

TEST(Z80Flags, CpirStopsOnAMatchBeforeBcIsZero) {
  TTestZ80 z;
  z.load(0x0000, {0xED, 0xB1});
  z.load(0x8000, {0x10, 0x20, 0x30, 0x40});
  z.hl = 0x8000, z.bc = 0x0010, z.af = 0x3000;
  int steps = 0;
  while (steps < 10) {
    z.step();
    steps++;
    // PC returns to 0 while CPIR repeats and reaches 2 when it finishes. The limit of 10 steps
    // keeps a CPIR that never stops from hanging the test.
    if (z.pc == 2) break;
  }
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(z.t, 21u + 21u + 16u);
  EXPECT_TRUE(z.af & FLAG_Z);
  EXPECT_TRUE(z.af & FLAG_PV) << "BC is still not zero";
  // Three bytes were compared, so BC is 0x10 - 3 and HL points just past the matching 0x30.
  EXPECT_EQ(z.bc, 0x000Du);
  EXPECT_EQ(z.hl, 0x8003u);
}

TEST(Z80Flags, Im1FromUndocumentedEdOpcodes) {
  struct Row { uint8_t op, im; } rows[] = {{0x46, 0}, {0x4E, 1}, {0x56, 1}, {0x5E, 2}, {0x66, 0}, {0x6E, 1}, {0x76, 1}, {0x7E, 2}};
  for (const Row& row : rows) {
    TTestZ80 z;
    // IM starts at 2 so that the rows expecting 0 or 1 must see it change.
    z.im = 2;
    z.load(0x0000, {0xED, row.op});
    z.step();
    EXPECT_EQ(z.im, row.im) << std::hex << int(row.op);
    EXPECT_EQ(z.t, 8u);
  }
}

TEST(Z80Flags, OutCZeroAndInF) {
  TTestZ80 z;
  z.load(0x0000, {0xED, 0x71, 0xED, 0x70});
  z.bc = 0x12FE, z.af = 0x5501;
  z.port_reads = {0x00};
  z.step();
  z.step();
  ASSERT_EQ(z.port_writes.size(), 1u);
  EXPECT_EQ(z.port_writes[0].value, 0);
  // A zero input sets Z and, having even parity, P/V. Carry comes from the initial F = 0x01, and A
  // keeps 0x55.
  EXPECT_EQ(z.af, 0x5500u | FLAG_Z | FLAG_PV | FLAG_C) << "IN F,(C) sets only the flags";
}

TEST(Z80Registers, SixteenBitResultsStayInSixteenBits) {
  TTestZ80 z;
  z.load(0x0000, {0x09, 0x23, 0xED, 0x4A});  // ADD HL,BC; INC HL; ADC HL,BC
  // 0xFFFF + 0xFFFF = 0x1FFFE leaves 0xFFFE and a carry. INC HL gives 0xFFFF without touching the
  // carry, so ADC adds 0xFFFF + 0xFFFF + 1 = 0x1FFFF and leaves 0xFFFF again.
  z.hl = 0xFFFF, z.bc = 0xFFFF;
  z.step();
  EXPECT_EQ(z.hl, 0xFFFEu);
  EXPECT_TRUE(z.af & FLAG_C);
  z.step();
  z.step();
  EXPECT_EQ(z.hl, 0xFFFFu);
  EXPECT_EQ(z.t, 11u + 6u + 15u);
}

}  // namespace

namespace {

TEST(Z80Prefixes, EndlessPrefixChainStillEndsTheStep) {
  TTestZ80 z;
  // With every byte a prefix, no opcode is ever reached, so step() can return only because the
  // chain is capped at MAX_PREFIX_CHAIN. Each prefix consumed still costs 4 t-states, one byte and
  // one refresh.
  memset(TTestZ80::ram, 0xFD, sizeof TTestZ80::ram);
  z.step();
  EXPECT_EQ(z.t, 4u * z80_ops::MAX_PREFIX_CHAIN);
  EXPECT_EQ(z.pc, z80_ops::MAX_PREFIX_CHAIN);
  EXPECT_EQ(z.r_low, uint8_t(z80_ops::MAX_PREFIX_CHAIN));
}

}  // namespace
