// The main processor inside the machine: its step hooks, memory interfaces and counters,
// on a Pentagon with RAM mapped at 0x0000.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "machine_fixture.h"
#include "video/extmodes.h"

namespace {

// Steps the machine's global processor through short programs and checks the registers, memory,
// access marks and counters it leaves behind. SetUp builds a Pentagon and puts RAM at 0x0000, so
// tests can store to low addresses. A test then usually pokes code at 0x8000, sets the PC and
// configuration, and calls the fast or the debug step. The hooks are global too, so TearDown puts
// back the set saved before the machine was built.
class MainZ80Test : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_hooks = main_z80_hooks;
    setup_machine(PENTAGON, 128);
    machine.pEFF7 = 0x08;  // RAM page 0 at 0x0000
    // The mapping is derived from the register here, so this call has to follow the assignment to
    // pEFF7.
    set_banks();
  }
  void TearDown() override { main_z80_hooks = saved_hooks; }

  static void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) main_fast_mem.write(address++, b);
  }

  MainZ80Hooks saved_hooks{};
};

TEST_F(MainZ80Test, StepRunsAnInstructionThroughTheBanks) {
  poke(0x8000, {0x21, 0x34, 0x12, 0x77});  // LD HL,1234h; LD (HL),A
  cpu.pc = 0x8000, cpu.af = 0xA500;
  z80_step();
  z80_step();
  // LD HL,nn takes 10 t-states and LD (HL),A takes 7. The two opcode fetches also account for the
  // R count of 2 below.
  EXPECT_EQ(cpu.t, 17u);
  EXPECT_EQ(cpu.pc, 0x8004u);
  EXPECT_EQ(*cpu.direct_mem(0x1234), 0xA5);
  EXPECT_EQ(cpu.r_low, 2);
}

TEST_F(MainZ80Test, DebugInterfaceMarksAccessesAndRaisesBreaks) {
  poke(0x8000, {0x3A, 0x00, 0x90, 0x32, 0x01, 0x90});  // LD A,(9000h); LD (9001h),A
  main_access_marks[0x9000] = BP_READ;
  cpu.pc = 0x8000;
  cpu.mem_if = &main_debug_mem;
  z80_step_debug();
  EXPECT_EQ(cpu.break_now, 1);
  EXPECT_EQ(break_request, 1);
  // Operand bytes are marked as reads just like the opcode: 0x8000 holds the 3A and 0x8002 the
  // high byte of its address.
  EXPECT_EQ(main_access_marks[0x8000], MARK_READ);
  EXPECT_EQ(main_access_marks[0x8002], MARK_READ);
  EXPECT_EQ(main_access_marks[0x9000], BP_READ | MARK_READ);
  // Both flags are cleared by hand so that the next step can show that a write to an address
  // without a breakpoint raises nothing.
  cpu.break_now = break_request = 0;
  z80_step_debug();
  EXPECT_EQ(main_access_marks[0x9001], MARK_WRITE);
  EXPECT_EQ(cpu.break_now, 0);
  // OR keeps the mark from the previous step and arms the address; the PC then goes back to the LD
  // (9001h),A at 0x8003 to run it again.
  main_access_marks[0x9001] |= BP_WRITE;
  cpu.pc = 0x8003;
  z80_step_debug();
  EXPECT_EQ(cpu.break_now, 1);
}

TEST_F(MainZ80Test, FastStepLeavesNoMarks) {
  poke(0x8000, {0x3A, 0x00, 0x90});
  main_access_marks[0x9000] = BP_READ;
  cpu.pc = 0x8000;
  z80_step();
  EXPECT_EQ(main_access_marks[0x9000], BP_READ);
  EXPECT_EQ(main_access_marks[0x8000], 0);
  EXPECT_EQ(cpu.break_now, 0);
}

// The DOS trap sees every instruction that runs with the DOS paged in, the one at the
// entry too, and none after it paged out; "Traps" does not gate the hook (the traps of the
// controller look at it themselves).
TEST_F(MainZ80Test, TrDosIsEnteredAt3DxxAndLeftAbove3FFF) {
  // Static storage lets the lambda reach the list without a capture. It outlives the test body, so
  // it is cleared for repeated runs.
  static std::vector<uint32_t> trapped;
  trapped.clear();
  main_z80_hooks.beta_trap = [] { trapped.push_back(cpu.pc); };
  conf.beta_traps = 0;
  machine.flags |= MF_DOS_ENTRY;
  cpu.pc = 0x3D2F;
  z80_step();
  EXPECT_TRUE(machine.flags & MF_TRDOS);
  // Swaps the entry condition for the leaving one while the DOS stays paged in, so the next two
  // steps test only the way out.
  machine.flags = uint8_t((machine.flags & ~MF_DOS_ENTRY) | MF_LEAVE_DOS_HIGH | MF_TRDOS);
  cpu.pc = 0x3FFF;
  z80_step();
  EXPECT_TRUE(machine.flags & MF_TRDOS) << "still below 0x4000";
  cpu.pc = 0x4000;
  z80_step();
  EXPECT_FALSE(machine.flags & MF_TRDOS);
  // 0x3D2F is listed because paging in comes before the hook in that step; 0x4000 is absent
  // because paging out comes before it as well.
  EXPECT_EQ(trapped, (std::vector<uint32_t>{0x3D2F, 0x3FFF}));
}

TEST_F(MainZ80Test, TapeTrapRunsAt056BAndTheSignalAdvancesWithoutSound) {
  static unsigned traps, advances;
  traps = advances = 0;
  main_z80_hooks.tape_trap = [] { traps++; };
  main_z80_hooks.tape_advance = [] { advances++; };
  conf.tape_traps = 1;
  conf.sound_enabled = 1;
  cpu.pc = 0x056B;
  z80_step();
  EXPECT_EQ(traps, 1u);
  EXPECT_EQ(advances, 0u);
  conf.sound_enabled = 0;
  z80_step();
  EXPECT_EQ(traps, 1u);
  EXPECT_EQ(advances, 1u);
}

TEST_F(MainZ80Test, EvenM1AlignsFetchesAbove3FFF) {
  poke(0x8000, {0x00});
  conf.even_m1 = 1;
  cpu.pc = 0x8000, cpu.t = 1;
  // The fetch begins at an odd t-state: 1 + 4 for the NOP gives 5, and the alignment adds one more
  // to make 6.
  z80_step();
  EXPECT_EQ(cpu.t, 6u);
  cpu.pc = 0x1000, cpu.t = 1;
  z80_step();
  EXPECT_EQ(cpu.t, 5u) << "the rule covers 0x4000-0xFFFF only";
}

TEST_F(MainZ80Test, PentagonRendererCountersFollowEff7) {
  reset_renderer_counters();
  // Bit 3 stays set in both values to keep RAM at 0x0000; the change from 0x81 to 0x41 is what
  // moves the counting from counter 0 to counter 1.
  machine.pEFF7 = 0x81 | 0x08;
  cpu.pc = 0x8000;
  z80_step();
  z80_step();
  EXPECT_EQ(renderer_counters[0], 2);
  EXPECT_EQ(renderer_counters[1], 0);
  machine.pEFF7 = 0x41 | 0x08;
  z80_step();
  EXPECT_EQ(renderer_counters[1], 1);
  reset_renderer_counters();
  EXPECT_EQ(renderer_counters[0] | renderer_counters[1], 0);
}

TEST_F(MainZ80Test, CheckFrameEndWrapsTheCounters) {
  // Both positions lie past the period and are moved back by one whole frame: frame + 3 becomes 3
  // and frame + 1 becomes 1.
  cpu.t = frame_tstates + 3, cpu.eipos = frame_tstates + 1, cpu.int_pending = 0;
  cpu.check_frame_end();
  EXPECT_EQ(cpu.t, 3u);
  EXPECT_EQ(cpu.eipos, 1u);
  EXPECT_EQ(machine.t_total, frame_tstates);
  EXPECT_EQ(machine.frame_counter, 1u);
  EXPECT_EQ(cpu.int_pending, 1);
  cpu.check_frame_end();
  EXPECT_EQ(machine.frame_counter, 1u) << "nothing to wrap before the period ends";
}

TEST_F(MainZ80Test, DebugChecksFollowBreakpointsAndModel) {
  EXPECT_EQ(compute_debug_checks(cpu), 0);
  main_access_marks[0x1234] = MARK_READ | MARK_WRITE | MARK_EXEC;
  EXPECT_EQ(compute_debug_checks(cpu), 0) << "marks alone need no debug runner";
  main_access_marks[0x1234] |= BP_EXEC;
  EXPECT_EQ(compute_debug_checks(cpu), 1);
  // With the breakpoint gone, the memory model is the remaining cause for the 1 expected next.
  main_access_marks[0x1234] = 0;
  conf.memory_model = PROFSCORP;
  EXPECT_EQ(compute_debug_checks(cpu), 1);
  EXPECT_EQ(cpu.debug_checks, 1);
}

TEST_F(MainZ80Test, FrameInterfaceFollowsDebugChecksAndModel) {
  EXPECT_EQ(main_memory_interface(), &main_fast_mem);
  conf.memory_model = ATM3;
  EXPECT_EQ(main_memory_interface(), &main_path_mem);
  // Debug checks take precedence over the model: ATM3 is still selected here, yet the debug
  // interface is returned.
  cpu.debug_checks = 1;
  EXPECT_EQ(main_memory_interface(), &main_debug_mem);
  cpu.debug_checks = 0;
}

TEST_F(MainZ80Test, Atm3CharacterGeneratorTakesTheLowest2KWhileMapped) {
  conf.memory_model = ATM3;  // the banks stay as the fixture set them: RAM page 0 at 0x0000
  // The interface is chosen from the model, so this must come after the model is set; for ATM3 it
  // is main_path_mem.
  cpu.mem_if = main_memory_interface();
  // LD A,5Ah; LD (07FFh),A; LD A,(07FFh); LD (0800h),A
  poke(0x8000, {0x3E, 0x5A, 0x32, 0xFF, 0x07, 0x3A, 0xFF, 0x07, 0x32, 0x00, 0x08});
  // The RAM and the generator start with different values, neither of them 5Ah, so a store that
  // lands in the wrong one shows up.
  ram_page(0)[0x07FF] = 0x11;
  atm3_font_ram[7][0xFF] = 0;
  machine.pBF = 0x04;
  cpu.pc = 0x8000;
  for (int i = 0; i < 4; i++) z80_step();
  EXPECT_EQ(atm3_font_ram[7][0xFF], 0x5A) << "address 07FF is row 7 of character FF";
  EXPECT_EQ(ram_page(0)[0x07FF], 0x11) << "the RAM under the generator is untouched";
  EXPECT_EQ(ram_page(0)[0x0800], 0x5A) << "read back from the generator, stored past it";
  EXPECT_EQ(main_debug_mem.read(0x07FF), 0x5A) << "the debug interface sees the generator too";
  machine.pBF = 0;
  EXPECT_EQ(main_path_mem.read(0x07FF), 0x11) << "bit 2 clear: the banks again";
  main_path_mem.write(0x07FF, 0x22);
  EXPECT_EQ(ram_page(0)[0x07FF], 0x22);
  EXPECT_EQ(atm3_font_ram[7][0xFF], 0x5A);
}

TEST_F(MainZ80Test, ProfRomSwitchFollowsReadsOfItsAddressesInTheDebugStep) {
  conf.memory_model = PROFSCORP;
  cpu.mem_if = &main_debug_mem;
  cpu.pc = 0x8000;
  // The mark is set by hand in place of a real read at 0x0104; the step looks at the mark
  // afterwards.
  main_access_marks[0x0104] = MARK_READ;
  z80_step_debug();
  EXPECT_EQ(main_access_marks[0x0104], MARK_READ) << "no switch outside the service ROM";
  machine.flags |= MF_PROF_SYS;
  cpu.pc = 0x8000;
  z80_step_debug();
  EXPECT_EQ(main_access_marks[0x0104] & MARK_READ, 0) << "the switch consumed the mark";
}

TEST_F(MainZ80Test, InterruptBusIsFFWithoutFloatingBus) {
  EXPECT_EQ(cpu.bus_value(), 0xFF);
}

TEST_F(MainZ80Test, RetnReleasesTheNmiState) {
  poke(0x8000, {0xED, 0x45});
  // The return address is stored low byte first, so 00 80 sends RETN back to 0x8000.
  poke(0x9000, {0x00, 0x80});
  cpu.pc = 0x8000, cpu.sp = 0x9000, cpu.nmi_in_progress = 1;
  z80_step();
  EXPECT_EQ(cpu.nmi_in_progress, 0);
  EXPECT_EQ(cpu.pc, 0x8000u);
  EXPECT_EQ(cpu.t, 14u);
  EXPECT_EQ(cpu.last_branch, 0x8000);
}

}  // namespace
