// The frame runner: the interrupt window, EI across the frame wrap, NMI, the processor-state
// messages and the reset targets, on a Pentagon with RAM mapped at 0x0000.
#include <gtest/gtest.h>

#include <initializer_list>

#include "config/status.h"
#include "machine_fixture.h"

namespace {

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_machine(PENTAGON, 128);  // RAM and ROM as NOPs
    cpu.sp = 0xFF00;
    reset(RT_BASIC48);
    machine.pEFF7 |= 0x08;  // RAM page 0 at 0x0000, so the test owns the interrupt vectors
    set_banks();
  }

  // The rest of the frame by the fast runner, or by stepping every instruction.
  static void run_rest_of_frame(bool fast) {
    if (fast) {
      run_frame();
    } else {
      while (cpu.t < frame_tstates) z80_step();
    }
  }

  static void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) main_fast_mem.write(address++, b);
  }
  static uint8_t peek(uint32_t address) { return main_fast_mem.read(address); }
  static uint16_t stacked_return() { return uint16_t(peek(cpu.sp) | peek(cpu.sp + 1) << 8); }

  // One frame as the frame loop runs it: the runner, then the wrap of the counters.
  static void frame() {
    run_frame();
    check_cpu_state();
    wrap_frame();
  }

  // IM 1 handler at 0x0038 that counts interrupts at 0x9000 and returns.
  static void counting_handler() {
    poke(0x0038, {0xF5, 0x3A, 0x00, 0x90, 0x3C, 0x32, 0x00, 0x90, 0xF1, 0xFB, 0xC9});
  }
};

TEST_F(FrameTest, OneInterruptPerFrameInsideTheWindow) {
  counting_handler();
  poke(0x8000, {0xED, 0x56, 0xFB, 0x18, 0xFE});  // IM 1; EI; JR $
  cpu.pc = 0x8000;
  for (int i = 0; i < 10; i++) frame();
  // EI runs at t = 8, JR at 12, so even the first frame's window still takes the request.
  EXPECT_EQ(peek(0x9000), 10);
}

TEST_F(FrameTest, InterruptNotAcceptedInTheWindowIsLostForTheFrame) {
  counting_handler();
  // IM 1, then 12 NOPs (48 t-states, past the 32 t-state window), EI, JR $.
  poke(0x8000, {0xED, 0x56, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB, 0x18, 0xFE});
  cpu.pc = 0x8000;
  cpu.iff1 = cpu.iff2 = 0;
  frame();
  EXPECT_EQ(peek(0x9000), 0) << "the request must not be taken after the window";
  frame();
  EXPECT_EQ(peek(0x9000), 1);
}

TEST_F(FrameTest, EiAtTheFrameEndDelaysTheNextInterruptByOneInstruction) {
  poke(0x0038, {0x76});  // the handler halts, so the stacked address stays readable
  cpu.im = 1;
  cpu.iff1 = cpu.iff2 = 0;
  poke(0x8000, {0xFB, 0x00, 0x00, 0x18, 0xFE});  // EI; NOP; NOP; JR $
  cpu.pc = 0x8000;
  cpu.t = frame_tstates - 4;  // EI is the last instruction of this frame
  run_frame();
  EXPECT_EQ(cpu.t, frame_tstates);
  EXPECT_EQ(cpu.eipos, frame_tstates);
  cpu.t -= frame_tstates;
  cpu.eipos -= frame_tstates;
  uint16_t sp = uint16_t(cpu.sp);
  run_frame();
  EXPECT_EQ(uint16_t(cpu.sp), uint16_t(sp - 2));
  EXPECT_EQ(stacked_return(), 0x8002) << "the NOP after EI runs before the interrupt";
}

TEST_F(FrameTest, EiThenHaltAcceptsTheNextInterruptAfterTheHalt) {
  poke(0x0038, {0xE1, 0x22, 0x00, 0x90, 0xE5, 0xFB, 0xC9});  // POP HL; LD (9000h),HL; PUSH HL; EI; RET
  poke(0x8000, {0xED, 0x56, 0xFB, 0x76, 0x18, 0xFE});        // IM 1; EI; HALT; JR $
  cpu.pc = 0x8000;
  frame();
  EXPECT_EQ(peek(0x9000) | peek(0x9001) << 8, 0x8004) << "the pushed address follows the HALT";
  EXPECT_EQ(status_text[0], 0) << "EI; HALT is waiting for an interrupt, not stopped";
}

TEST_F(FrameTest, HaltedFrameEndsWithTheSameCountersAsSteppingIt) {
  poke(0x8000, {0xF3, 0x00, 0x76});  // DI; NOP; HALT
  machine.pEFF7 |= 0x81;             // a Pentagon mode counter runs with every fetch
  set_banks();
  for (bool stepped : {true, false}) {
    cpu.pc = 0x8000;
    cpu.t = 1000;
    cpu.r_low = 0x11;
    cpu.halted = 0;
    renderer_counters[0] = 0;
    run_rest_of_frame(!stepped);
    EXPECT_EQ(cpu.t, 1000 + 4 + 4 + 4 * ((frame_tstates - 1008 + 3) / 4)) << stepped;
    EXPECT_EQ(cpu.r_low, uint8_t(0x11 + 2 + (frame_tstates - 1008 + 3) / 4)) << stepped;
    EXPECT_EQ(renderer_counters[0], uint8_t(2 + (frame_tstates - 1008 + 3) / 4)) << stepped;
    EXPECT_EQ(cpu.pc, 0x8002u) << stepped;
  }
}

// The fast runner checks a precomputed word before each fetch instead of every pre-fetch
// step; it must see the steps come and go inside a run exactly as stepping does.
TEST_F(FrameTest, FastRunnerTakesThePreFetchStepsLikeStepping) {
  struct Case {
    const char* what;
    void (*setup)();
  };
  const Case cases[] = {
      {"OUT to EFF7 starts a renderer counter mid-run",
       [] {
         conf.beta128 = 0;  // no TR-DOS entry watch: nothing else is due before the OUT
         set_banks();
         // LD BC,EFF7h; LD A,89h; OUT (C),A; then INC HL; JR back
         poke(0x8000, {0x01, 0xF7, 0xEF, 0x3E, 0x89, 0xED, 0x79, 0x23, 0x18, 0xFD});
       }},
      {"EvenM1 rounds fetches above 0x4000 to even t-states",
       [] {
         conf.even_m1 = 1;
         conf.beta128 = 0;
         set_banks();
         poke(0x8000, {0xDD, 0x7E, 0x00, 0x23, 0x18, 0xFA});  // LD A,(IX+0); INC HL; JR back
       }},
      {"OUT to 7FFD selects the 48K ROM; TR-DOS is entered at 3Dxx and left in RAM",
       [] {
         conf.beta128 = 1;
         machine.p7FFD = 0;       // the 128K ROM: no entry watch until the OUT
         machine.pEFF7 &= ~0x08;  // ROM at 0x0000 again
         set_banks();
         rom_basic48[0x3D00] = 0x18;  // JR $ : reached only if the entry is missed
         rom_basic48[0x3D01] = 0xFE;
         rom_trdos[0x3D00] = 0xC3;  // JP 8010h
         rom_trdos[0x3D01] = 0x10;
         rom_trdos[0x3D02] = 0x80;
         // LD BC,7FFDh; LD A,10h; OUT (C),A; JP 3D00h
         poke(0x8000, {0x01, 0xFD, 0x7F, 0x3E, 0x10, 0xED, 0x79, 0xC3, 0x00, 0x3D});
         // 8010h: LD HL,(9000h); INC HL; LD (9000h),HL; JP 3D00h
         poke(0x8010, {0x2A, 0x00, 0x90, 0x23, 0x22, 0x00, 0x90, 0xC3, 0x00, 0x3D});
       }},
  };
  uint32_t first_counters = 0, last_count = 0;
  for (const Case& c : cases) {
    uint32_t t[2], pc[2], r[2], counters[2], flags[2], count[2];
    for (int fast = 0; fast < 2; fast++) {
      SetUp();
      c.setup();
      cpu.pc = 0x7FF0;  // 16 NOPs first: the program runs past the stepped interrupt window
      cpu.iff1 = cpu.iff2 = 0;
      renderer_counters[0] = renderer_counters[1] = 0;
      run_rest_of_frame(fast);
      t[fast] = cpu.t;
      pc[fast] = cpu.pc & 0xFFFF;
      r[fast] = cpu.r_low;
      counters[fast] = renderer_counters[0] | renderer_counters[1] << 8;
      flags[fast] = machine.flags;
      count[fast] = peek(0x9000) | peek(0x9001) << 8;
    }
    EXPECT_EQ(t[0], t[1]) << c.what;
    EXPECT_EQ(pc[0], pc[1]) << c.what;
    EXPECT_EQ(r[0], r[1]) << c.what;
    EXPECT_EQ(counters[0], counters[1]) << c.what;
    EXPECT_EQ(flags[0], flags[1]) << c.what;
    EXPECT_EQ(count[0], count[1]) << c.what;
    if (&c == cases) first_counters = counters[1];
    last_count = count[1];
  }
  // The cases really exercised their steps.
  EXPECT_GT(first_counters, 0u);
  EXPECT_GT(last_count, 1000u);
}

// The fast runner keeps its code page and the refresh counter in one word; programs that
// cross the 16 KB windows, run on past 0xFFFF or write R must end the frame as stepping does.
TEST_F(FrameTest, FastRunnerFollowsCodeWindowsTheWrapAndRLikeStepping) {
  struct Case {
    const char* what;
    uint32_t start;
    void (*setup)();
  };
  const Case cases[] = {
      {"NOPs from 0xFFF0 run on past 0xFFFF, through 0x0000 and 0x4000", 0xFFF0, [] {}},
      {"LD R,A, then LD A,R stored and counted in a loop", 0x8000,
       [] {
         // LD A,0FDh; LD R,A; loop: LD A,R; LD (9000h),A; LD HL,(9002h); INC HL;
         // LD (9002h),HL; JR loop
         poke(0x8000, {0x3E, 0xFD, 0xED, 0x4F, 0xED, 0x5F, 0x32, 0x00, 0x90, 0x2A, 0x02, 0x90, 0x23, 0x22,
                       0x02, 0x90, 0x18, 0xF2});
       }},
      {"a loop across the window edge at 0xC000", 0xBFFC,
       [] {
         // BFFC: INC HL; LD (9002h),HL; LD A,R; LD (9000h),A; JP BFFCh
         poke(0xBFFC, {0x23, 0x22, 0x02, 0x90, 0xED, 0x5F, 0x32, 0x00, 0x90, 0xC3, 0xFC, 0xBF});
       }},
  };
  for (const Case& c : cases) {
    uint32_t t[2], pc[2], r[2], stored[2];
    for (int fast = 0; fast < 2; fast++) {
      SetUp();
      c.setup();
      cpu.pc = c.start;
      cpu.iff1 = cpu.iff2 = 0;
      cpu.r_low = 0x37;
      run_rest_of_frame(fast);
      t[fast] = cpu.t;
      pc[fast] = cpu.pc & 0xFFFF;
      r[fast] = cpu.r();
      stored[fast] = peek(0x9000) | peek(0x9002) << 8 | peek(0x9003) << 16;
    }
    EXPECT_EQ(t[0], t[1]) << c.what;
    EXPECT_EQ(pc[0], pc[1]) << c.what;
    EXPECT_EQ(r[0], r[1]) << c.what;
    EXPECT_EQ(stored[0], stored[1]) << c.what;
    if (c.start != 0xFFF0) {
      EXPECT_GT(stored[1] >> 8, 500u) << c.what << ": the loop ran";
    }
  }
}

TEST_F(FrameTest, Im2TakesTheVectorWithTheBusAtFF) {
  poke(0x80FF, {0x34});
  poke(0x8100, {0x12});  // the high byte comes from the next page
  poke(0x1234, {0x76});
  poke(0x8000, {0x3E, 0x80, 0xED, 0x47, 0xED, 0x5E, 0xFB, 0x18, 0xFE});  // LD A,80h; LD I,A; IM 2; EI; JR $
  cpu.pc = 0x8000;
  frame();
  frame();
  EXPECT_EQ(cpu.pc & 0xFFFF, 0x1234u);
}

TEST_F(FrameTest, NmiLeavesHaltAndKeepsIff2) {
  poke(0x8000, {0xF3, 0x76});  // DI; HALT
  cpu.pc = 0x8000;
  frame();
  ASSERT_TRUE(cpu.halted);
  cpu.iff2 = 1;
  nmi(RT_NONE);
  EXPECT_EQ(cpu.pc, 0x0066u);
  EXPECT_EQ(stacked_return(), 0x8002) << "the NMI returns after the HALT";
  EXPECT_FALSE(cpu.halted);
  EXPECT_EQ(cpu.iff1, 0);
  EXPECT_EQ(cpu.iff2, 1);
  EXPECT_STREQ(status_text, "NMI to ???");
  EXPECT_EQ(status_timer, STATUS_MIN_FRAMES);
}

TEST_F(FrameTest, ProcessorStateMessages) {
  struct Row {
    const char* what;
    std::initializer_list<uint8_t> program;
    const char* status;
  } rows[] = {
      {"DI; HALT", {0xF3, 0x76}, "CPU HALTED"},
      {"DI; JR $", {0xF3, 0x18, 0xFE}, "CPU STOPPED"},
      {"DI; JP $", {0xF3, 0xC3, 0x01, 0x80}, "CPU STOPPED"},
      {"EI; HALT", {0xFB, 0x76}, ""},
      {"DI; JR to the previous byte", {0xF3, 0x00, 0x18, 0xFD}, ""},
  };
  for (const Row& row : rows) {
    SetUp();
    poke(0x0038, {0xFB, 0xC9});
    poke(0x8000, row.program);
    cpu.pc = 0x8000;
    frame();
    EXPECT_STREQ(status_text, row.status) << row.what;
    if (row.status[0]) {
      EXPECT_EQ(status_timer, STATUS_MIN_FRAMES) << row.what;
    }
  }
}

TEST_F(FrameTest, AtmTurbo3DeliversTheNmiAtTheNextFrameStart) {
  conf.memory_model = ATM3;
  validate_ram_size();
  set_rom_size(64);
  machine.pFF77 = 0x20;
  machine.atm_port77_addr = 0x4377 | 0x100 | 0x200;
  for (int set = 0; set < 2; set++)
    for (int w = 0; w < 4; w++) machine.atm_pages[set][w] = 0x200 | uint32_t(w);  // RAM pages 0-3
  set_banks();
  poke(0x0066, {0x18, 0xFE});
  poke(0x8000, {0xF3, 0x18, 0xFE});
  cpu.pc = 0x8000;
  nmi_delay = 1;
  run_frame();
  EXPECT_EQ(nmi_delay, 0u);
  EXPECT_EQ(cpu.nmi_in_progress, 1);
  EXPECT_EQ(stacked_return(), 0x8000) << "the NMI came before the first instruction of the frame";
}

TEST_F(FrameTest, ScorpionNmiToTrdosWaitsForPcToLeaveTheRom) {
  conf.memory_model = SCORPION;
  conf.ram_size = 256;
  validate_ram_size();
  set_rom_size(64);
  machine.p1FFD = 0x01;  // RAM page 0 at 0x0000
  set_banks();
  poke(0x0066, {0x18, 0xFE});
  poke(0x3000, {0, 0, 0, 0, 0xC3, 0x00, 0x80});  // NOPs, then JP 8000h
  poke(0x8000, {0x18, 0xFE});
  cpu.pc = 0x3000;
  nmi_delay = frame_tstates * 50;
  run_frame();
  EXPECT_EQ(nmi_delay, 0u);
  EXPECT_EQ(stacked_return(), 0x8000) << "the NMI came once PC reached 0x4000 or above";
  EXPECT_STREQ(status_text, "NMI to TR-DOS");
}

TEST_F(FrameTest, ResetTargetsFallBackToBasic48) {
  struct Row {
    const char* what;
    uint8_t beta128, cache;
    ResetTarget target;
    bool trdos, cache_on, rom48;
  } rows[] = {
      {"TR-DOS without Beta 128", 0, 0, RT_TRDOS, false, false, true},
      {"TR-DOS with Beta 128", 1, 0, RT_TRDOS, true, false, true},
      {"cache without cache RAM", 0, 0, RT_CACHE, false, false, true},
      {"cache with 32 KB", 0, 32, RT_CACHE, false, true, false},
      {"service ROM", 0, 0, RT_SERVICE, true, false, false},
      {"BASIC 128", 0, 0, RT_BASIC128, false, false, false},
  };
  for (const Row& row : rows) {
    conf.beta128 = row.beta128;
    conf.cache_size = row.cache;
    machine.flags = 0;
    reset(row.target);
    EXPECT_EQ(bool(machine.flags & MF_TRDOS), row.trdos) << row.what;
    EXPECT_EQ(bool(machine.flags & MF_CACHE_ON), row.cache_on) << row.what;
    if (!row.cache_on) {
      EXPECT_EQ(bool(machine.p7FFD & 0x10), row.rom48) << row.what;
    }
    EXPECT_EQ(cpu.pc, 0u) << row.what;
    EXPECT_EQ(cpu.im, 0) << row.what;
  }
}

TEST_F(FrameTest, AtmResetWritesTheModePortAndLatches) {
  struct Row {
    MemoryModel model;
    ResetTarget target;
    uint8_t ff77, fe, rom;
    uint32_t port77;
  } rows[] = {
      {ATM710, RT_TRDOS, 0xE3, 0, 0, 0x4377},
      {ATM710, RT_BASIC48, 0x00, 0, 0, 0x0000},
      {ATM3, RT_TRDOS, 0xE3, 0, 0, 0x4377},
      {ATM450, RT_TRDOS, 0, 0xE0, 0x00, 0},
      {ATM450, RT_BASIC128, 0, 0x80, 0x80, 0},
  };
  for (const Row& row : rows) {
    conf.memory_model = row.model;
    conf.ram_size = 1024;
    conf.beta128 = 1;
    validate_ram_size();
    set_rom_size(64);
    machine = MachineState{};
    reset(row.target);
    if (row.model == ATM450) {
      EXPECT_EQ(machine.atm450_fe, row.fe) << row.model << "/" << int(row.target);
      EXPECT_EQ(machine.atm450_rom, row.rom) << row.model << "/" << int(row.target);
      continue;
    }
    EXPECT_EQ(machine.pFF77, row.ff77) << row.model << "/" << int(row.target);
    EXPECT_EQ(machine.atm_port77_addr, row.port77) << row.model << "/" << int(row.target);
    if (row.target == RT_TRDOS) {
      for (int set = 0; set < 2; set++) {
        EXPECT_EQ(machine.atm_pages[set][0], 0x101u);
        EXPECT_EQ(machine.atm_pages[set][1], 0x205u);
        EXPECT_EQ(machine.atm_pages[set][3], 0x200u);
      }
    }
  }
}

}  // namespace
