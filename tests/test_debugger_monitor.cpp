// The monitor driven by its action names and typed keys: stepping on a real program, the
// panes' text, the editors and prompts.
#include <gtest/gtest.h>

#include "config/config.h"
#include "debugger/trace.h"
#include "media/wd1793.h"
#include "monitor_fixture.h"
#include "sound/ay.h"

namespace {

// Each test stops a small assembled Z80 program, runs monitor actions on it and compares
// registers, memory or cells of a drawn text screen with worked-out values. Actions that prompt
// read their input from KeyScript, so the keys have to be queued before the action that consumes
// them. run_actions returns one processor state per action, while run_monitor_action leaves its
// effect in globals such as cpu, monitor and memory. The last tests use a break_handler instead,
// which is called when the sound card's processor hits a breakpoint.
const char* const kStepping = R"(
        org 8000h
start:  ld sp,0c000h
        ld hl,1234h
        call routine
after_call:
        rst 38h
after_rst:
        ld hl,8000h
        ld de,0c100h
        ld bc,10h
        ldir
after_ldir:
        ld a,5
after_ld:
        ld b,3
loop:   djnz loop
after_loop:
        halt
routine:
        nop
inside: nop
        ret
)";

// Starts every test with kStepping stopped at its first instruction. The labels give start 8000,
// after_call 8009, after_rst 800A, after_ldir 8015, after_ld 8017, loop 8019, after_loop 801B,
// routine 801C and inside 801D.
class Stepping : public MonitorTest {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("pasmo");
    // A fatal failure in a helper only ends that helper; the wrapper ends SetUp too, so nothing
    // below runs without a program.
    ASSERT_NO_FATAL_FAILURE(stop_in(kStepping));
    bank_read[0][0x38] = 0xC9;  // the restart's routine: ret
    monitor.pane = PANE_CODE;
  }
  // Only the low 16 bits are the Z80's PC, so they are masked before being compared with a label.
  static uint32_t pc(const TZ80State& z) { return z.pc & 0xFFFF; }
};

// Nine actions lead from 8000 to 8017: two steps load SP and HL, two step-overs pass the call and
// the restart, three steps load HL, DE and BC, and two step-overs pass ldir and ld a,5.
TEST_F(Stepping, StepsAndStepsOver) {
  auto after = run_actions({"mon.step", "mon.step", "mon.stepover", "mon.stepover", "mon.step", "mon.step",
                            "mon.step", "mon.stepover", "mon.stepover"});
  ASSERT_EQ(after.size(), 9u);
  EXPECT_EQ(pc(after[0]), at("start") + 3);
  EXPECT_EQ(pc(after[1]), at("start") + 6);
  EXPECT_EQ(pc(after[2]), at("after_call"));  // the call ran and returned
  EXPECT_EQ(after[2].sp & 0xFFFF, 0xC000u);
  EXPECT_EQ(pc(after[3]), at("after_rst"));
  EXPECT_EQ(pc(after[7]), at("after_ldir"));  // the whole block moved
  // DE started at C100 and ldir moved 10h bytes, so it ends at C110 and the last byte written is
  // C10F, copied from 800F.
  EXPECT_EQ(after[7].de & 0xFFFF, 0xC110u);
  EXPECT_EQ(*cpu.direct_mem(0xC10F), *cpu.direct_mem(0x800F));
  EXPECT_EQ(pc(after[8]), at("after_ld"));    // a plain instruction: one step
  EXPECT_TRUE(break_request);
  std::string regs = register_pane_text();
  EXPECT_NE(regs.find("af:05"), std::string::npos) << regs;
  EXPECT_EQ(monitor_view().cursor, at("after_ld"));
}

// The fourth step leaves PC at 801D, one nop into the routine, so leaving it still has to run that
// nop and the ret before stopping at 8009.
TEST_F(Stepping, ExitsARoutineAndRunsToTheCursor) {
  auto after = run_actions({"mon.step", "mon.step", "mon.step", "mon.step", "mon.exitsub"});
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(pc(after[2]), at("routine"));  // into the call
  EXPECT_EQ(pc(after[3]), at("inside"));
  EXPECT_EQ(pc(after[4]), at("after_call"));
  monitor_view().cursor = at("after_loop");
  // On the way to the cursor the program runs the restart, the block move and all rounds of djnz,
  // which counts B from 3 down to 0.
  after = run_actions({"cpu.here"});
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(pc(after[0]), at("after_loop"));
  EXPECT_EQ(after[0].bc >> 8 & 0xFF, 0u);
}

// The trace lists the instructions stepped in the monitor and those the runner ran, each
// once, in the order they ran.
TEST_F(Stepping, TraceListsSteppedInstructions) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(start_trace(dir.file("trace.txt"), error)) << error;
  auto after = run_actions({"mon.step", "mon.step", "mon.stepover"});
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(pc(after[2]), at("after_call"));
  // The trace is finished before the file is opened for reading, so that all its lines are there.
  ASSERT_TRUE(finish_trace(error)) << error;
  std::ifstream trace(dir.file("trace.txt"));
  std::vector<uint32_t> traced;
  for (std::string line; std::getline(trace, line);) traced.push_back(uint32_t(std::stoul(line.substr(0, 4), nullptr, 16)));
  // The script's stop hands the frame back to the runner at once, which runs on from there.
  ASSERT_GE(traced.size(), 7u);
  // How far the runner goes on is not part of the test, so only the first seven lines count: two
  // from the steps, four from stepping over the call (call, nop, nop, ret), and the one at
  // after_call.
  traced.resize(7);
  EXPECT_EQ(traced, (std::vector<uint32_t>{at("start"), at("start") + 3, at("start") + 6, at("routine"), at("inside"),
                                           at("inside") + 1, at("after_call")}));
}

TEST_F(Stepping, FlagsAndChangedRegisters) {
  run_actions({"mon.step", "mon.step"});
  TextScreen s;
  // Column 0 is the border and the label takes columns 1 to 3, so the value's first digit is at
  // column 4.
  draw_monitor(s);
  // "hl:" begins row 4; ld hl,1234 changed it. bc did not change.
  EXPECT_EQ(s.attrs[4][1 + 3], ATTR_CHANGED);
  EXPECT_NE(s.attrs[2][1 + 3], ATTR_CHANGED);
  // F = FF sets all flags, shown as capitals. Toggling ZF and CF clears those two bits, and only
  // their letters turn small.
  cpu.af = 0x00FF;
  EXPECT_NE(register_pane_text().find("SZ5H3PNC"), std::string::npos);
  monitor.pane = PANE_REGS;
  run_monitor_action("reg.ZF");
  run_monitor_action("reg.CF");
  EXPECT_NE(register_pane_text().find("Sz5H3PNc"), std::string::npos);
}

// Classification depends on the live registers and stack as well as the opcode, so the test sets B
// and the stacked word before asking.
TEST_F(Stepping, TransfersAreClassified) {
  cpu.bc = 0x0100;  // djnz with B = 1 falls through
  const struct {
    const char* label;
    TransferKind kind;
    uint32_t target;
  } cases[] = {
    {"start", XFER_NONE, 0},
    {"after_ldir", XFER_NONE, 0},
    {"loop", XFER_NONE, 0},
    {"after_loop", XFER_REPEAT, 0x8000},
    {"after_rst", XFER_NONE, 0},
  };
  for (const auto& c : cases) {
    Transfer t = classify_instruction(cpu, at(c.label));
    EXPECT_EQ(t.kind, c.kind) << c.label;
  }
  Transfer call = classify_instruction(cpu, at("start") + 6);
  EXPECT_EQ(call.kind, XFER_CALL);
  EXPECT_EQ(call.target, at("routine"));
  EXPECT_EQ(call.next, at("after_call"));
  // B = 3 would drop to 2, so the same djnz that fell through with B = 1 now counts as a jump.
  cpu.bc = 0x0300;
  Transfer djnz = classify_instruction(cpu, at("loop"));
  EXPECT_EQ(djnz.kind, XFER_JUMP);
  EXPECT_EQ(djnz.target, at("loop"));
  *cpu.direct_mem(0xC000) = 0x34;
  *cpu.direct_mem(0xC001) = 0x12;
  // The instruction at 801E is ret. Its target is the word on the stack at C000, low byte first:
  // 34, 12 gives 1234.
  Transfer ret = classify_instruction(cpu, at("inside") + 1);
  EXPECT_EQ(ret.kind, XFER_RETURN);
  EXPECT_EQ(ret.target, 0x1234u);
  // ldir takes two bytes, so it begins at 8013, two before after_ldir.
  Transfer ldir = classify_instruction(cpu, at("after_ldir") - 2);
  EXPECT_EQ(ldir.kind, XFER_REPEAT);
}

TEST_F(Stepping, ListingFollowsTheCursor) {
  TextScreen s;
  draw_monitor(s);
  EXPECT_EQ(screen_row(s, 6).substr(1, 28), "8000 3100C0     ld   sp,C000");
  EXPECT_EQ(s.attrs[6][1 + 2], ATTR_PC);
  // Going down scrolls the listing, and going up again has to find the same instruction starts
  // although their lengths differ; a wrong guess would miss 8000.
  for (int i = 0; i < 25; i++) run_monitor_action("cpu.down");  // past the pane's 21 lines
  for (int i = 0; i < 25; i++) run_monitor_action("cpu.up");
  EXPECT_EQ(monitor_view().cursor, at("start"));
  run_monitor_action("cpu.pgdn");
  EXPECT_EQ(monitor_view().top, monitor_view().lines[0]);
  run_monitor_action("cpu.pgup");
  EXPECT_EQ(monitor_view().cursor, at("start"));
  // The action toggles: the first call sets the execution mark at the cursor and the second
  // removes it.
  run_monitor_action("cpu.bpx");
  EXPECT_TRUE(cpu.access_marks[at("start")] & BP_EXEC);
  draw_monitor(s);
  run_monitor_action("cpu.bpx");
  EXPECT_FALSE(cpu.access_marks[at("start")] & BP_EXEC);
}

TEST_F(Stepping, ContextJumpsToTheLineNumber) {
  monitor_view().cursor = at("start") + 6;  // call routine
  run_monitor_action("cpu.context");
  // The jump takes the address from the call's operand and remembers where it left, which is what
  // cpu.back returns to.
  EXPECT_EQ(monitor_view().cursor, at("routine"));
  run_monitor_action("cpu.back");
  EXPECT_EQ(monitor_view().cursor, at("start") + 6);
  *cpu.direct_mem(0x9000) = 0xCD;  // call 8A5C
  *cpu.direct_mem(0x9001) = 0x5C;
  *cpu.direct_mem(0x9002) = 0x8A;
  monitor_view().cursor = 0x9000;
  run_monitor_action("cpu.context");
  EXPECT_EQ(monitor_view().cursor, 0x8A5Cu);
  monitor_view().cursor = at("routine");  // nop: no number, nothing happens
  run_monitor_action("cpu.context");
  EXPECT_EQ(monitor_view().cursor, at("routine"));
  monitor_view().cursor = 0x9000;
  // The same operand is followed here, but into the memory pane, which also gets the focus.
  run_monitor_action("cpu.datajump");
  EXPECT_EQ(monitor.pane, PANE_MEMORY);
  EXPECT_EQ(monitor_view().memory_cursor, 0x8A5Cu);
}

TEST_F(Stepping, AssemblesTypedLinesInPlace) {
  monitor_view().cursor = 0x9000;
  // Column 0 edits the address, 1 the code bytes and 2 the instruction text; the test types into
  // all three.
  monitor_view().column = 2;
  KeyScript::keys.push_back({2, 'l'});
  KeyScript::line("d a,(ix-80)");
  KeyScript::line("jr 9100");  // too far from 9003: the editor stays open
  KeyScript::key(MK_ESC);
  code_type({2, 'x'});  // the editor opens on the typed key
  // "xld a,(ix-80)" is no instruction, nor what follows; Escape leaves memory as it was.
  EXPECT_EQ(*cpu.direct_mem(0x9000), 0x00);
  monitor_view().cursor = 0x9000;
  // Drops whatever the cancelled editor left in the queue, so the next one reads only its own
  // line.
  KeyScript::keys.clear();
  // Numbers are hexadecimal: -80h is -128, the lowest displacement, stored as 80. The instruction
  // is DD 7E 80, three bytes, which puts the cursor at 9003.
  KeyScript::line("ld a,(ix-80)");
  run_monitor_action("cpu.asm");
  EXPECT_EQ(*cpu.direct_mem(0x9000), 0xDD);
  EXPECT_EQ(*cpu.direct_mem(0x9001), 0x7E);
  EXPECT_EQ(*cpu.direct_mem(0x9002), 0x80);
  EXPECT_EQ(monitor_view().cursor, 0x9003u);  // on to the next line
  monitor_view().column = 0;
  KeyScript::line("040");
  // The typed 8 opens the address editor and becomes its first character; with the queued 040 this
  // gives 8040.
  code_type({2, '8'});
  EXPECT_EQ(monitor_view().cursor, 0x8040u);
  monitor_view().column = 1;
  KeyScript::line("9 00");
  code_type({2, 'C'});
  EXPECT_EQ(*cpu.direct_mem(0x8040), 0xC9);
  EXPECT_EQ(*cpu.direct_mem(0x8041), 0x00);
}

TEST_F(Stepping, PromptsTakeHexAndEscape) {
  KeyScript::line("9123");
  run_monitor_action("cpu.goto");
  EXPECT_EQ(monitor_view().cursor, 0x9123u);
  EXPECT_NE(screen_row(KeyScript::shown, 5).find("goto"), std::string::npos);  // the box at 1,6
  // A digit followed by Escape abandons the prompt, so the cursor keeps its earlier address.
  KeyScript::keys.push_back({2, '7'});
  KeyScript::key(MK_ESC);
  run_monitor_action("cpu.goto");
  EXPECT_EQ(monitor_view().cursor, 0x9123u);
  // The fill: a pattern of two bytes over a range.
  KeyScript::line("ABCD");
  // The prompts come in the order pattern, start, end. The end is included: 9000 to 9004 takes AB
  // CD AB CD AB, cutting the pattern short, and 9005 stays zero.
  KeyScript::line("9000");
  KeyScript::line("9004");
  run_monitor_action("mon.fillblock");
  EXPECT_EQ(*cpu.direct_mem(0x9000), 0xAB);
  EXPECT_EQ(*cpu.direct_mem(0x9003), 0xCD);
  EXPECT_EQ(*cpu.direct_mem(0x9004), 0xAB);
  EXPECT_EQ(*cpu.direct_mem(0x9005), 0x00);
  // The end may not lie below the start: the range prompt stays until it does.
  KeyScript::line("12");
  KeyScript::line("9010");
  // 9008 lies below 9010 and is refused, so the next line, 9011, is taken as the end and nothing
  // is written at 9008.
  KeyScript::line("9008");
  KeyScript::line("9011");
  run_monitor_action("mon.fillblock");
  EXPECT_EQ(*cpu.direct_mem(0x9010), 0x12);
  EXPECT_EQ(*cpu.direct_mem(0x9011), 0x12);
  EXPECT_EQ(*cpu.direct_mem(0x9008), 0x00);
}

TEST_F(Stepping, FindsTextAndCode) {
  const char text[] = "VELMOR";
  for (int i = 0; i < 6; i++) *cpu.direct_mem(0xA000 + uint32_t(i)) = uint8_t(text[i]);
  monitor.pane = PANE_MEMORY;
  KeyScript::line("VELMOR");
  run_monitor_action("mem.findtext");
  EXPECT_EQ(monitor_view().memory_cursor, 0xA000u);
  // Code and mask, most significant byte first: "?E L ? O".
  KeyScript::line("00450000");
  // A mask byte of 00 accepts any value and FF needs an exact one, so the second byte must be 45
  // and the fourth 00. A000 holds 56 45 4C 4D and fails on the fourth; A008 holds 11 45, any byte,
  // 00 and matches.
  KeyScript::line("00FF00FF");
  *cpu.direct_mem(0xA008) = 0x11, *cpu.direct_mem(0xA009) = 0x45, *cpu.direct_mem(0xA00B) = 0x00;
  run_monitor_action("mem.findcode");
  EXPECT_EQ(monitor_view().memory_cursor, 0xA008u);
  KeyScript::line("NOWHERE!");
  run_monitor_action("mem.findtext");
  EXPECT_NE(screen_row(KeyScript::shown, 14).find("not found"), std::string::npos);
  // A failed search reports it and leaves the cursor on the previous match.
  EXPECT_EQ(monitor_view().memory_cursor, 0xA008u);
}

TEST_F(Stepping, MemoryPaneTyping) {
  monitor.pane = PANE_MEMORY;
  memory_set(0x9000);
  // A byte takes two hex digits, high one first, and the cursor moves on after the second. After
  // mem.switch one character fills a whole byte.
  monitor_type({2, '1'});
  monitor_type({2, 'F'});
  EXPECT_EQ(*cpu.direct_mem(0x9000), 0x1F);
  EXPECT_EQ(monitor_view().memory_cursor, 0x9001u);
  run_monitor_action("mem.switch");
  monitor_type({2, 'Q'});
  EXPECT_EQ(*cpu.direct_mem(0x9001), 'Q');
  EXPECT_EQ(monitor_view().memory_cursor, 0x9002u);
  // Five switches go once round the dump sources and end at memory again.
  for (int i = 0; i < 5; i++) run_monitor_action("mon.switchdump");
  EXPECT_EQ(monitor.source, SOURCE_MEMORY);
  run_monitor_action("mem.pgdn");
  run_monitor_action("mem.endline");
  // One page is 12 lines of 8 bytes and the line's last byte is 7 further: 96 + 7 = 103, the 0067
  // in the title below.
  EXPECT_EQ(monitor_view().memory_cursor, 0x0000u + 12 * 8 + 7);  // the source starts again at 0
  TextScreen s;
  draw_monitor(s);
  EXPECT_EQ(screen_row(s, 14).substr(35, 30), "memory: 0067 gsdma: 000000    ");
  run_monitor_action("mon.dump");
  draw_monitor(s);
  EXPECT_EQ(screen_row(s, 15).substr(34, 5), "0000 ");
}

class Panes : public MonitorTest {};

TEST_F(Panes, PortsPagesStackAndAy) {
  REQUIRE_TOOL("pasmo");
  ASSERT_NO_FATAL_FAILURE(stop_in(" org 8000h\nstart: nop\n"));
  machine.pFE = 0x07;
  machine.p7FFD = 0x10;
  // The port value was stored directly, so the memory map has to be rebuilt from it. Bit 4 selects
  // the BASIC ROM and the low bits put RAM page 0 at C000.
  set_banks();
  *cpu.direct_mem(0xC000) = 0x34;
  *cpu.direct_mem(0xC001) = 0x12;
  ay_chips[0].regs[7] = 0x38;
  TextScreen s;
  draw_monitor(s);
  EXPECT_EQ(screen_row(s, 1).substr(72, 7), "  FE:07");
  EXPECT_EQ(screen_row(s, 2).substr(72, 7), "7FFD:10");
  EXPECT_EQ(screen_row(s, 3).substr(72, 7), "cmos:00");
  // This is the word on top of the stack, not SP itself.
  EXPECT_EQ(screen_row(s, 13).substr(72, 7), "SP:1234");
  EXPECT_EQ(screen_row(s, 23).substr(72, 7), "0:BASIC");
  EXPECT_EQ(screen_row(s, 24).substr(72, 7), "1:RAM 5");
  EXPECT_EQ(screen_row(s, 26).substr(72, 7), "3:RAM 0");
  EXPECT_EQ(screen_row(s, 28).substr(28, 8), "AY: 0  1");
  // The heading's digits 0 and 1 stand at columns 32 and 35, three apart, so register 7 is headed
  // at 53 and its two-digit value begins at 52.
  EXPECT_EQ(screen_row(s, 29).substr(52, 2), "38");
  EXPECT_NE(screen_row(s, 28).find("time delta:"), std::string::npos);
  // Bit 5 locks paging until reset, which the pane shows by dimming the port. Bit 4 is now clear,
  // so the ROM row changes as well.
  machine.p7FFD = 0x20 | 3;  // locked, page 3 at C000
  set_banks();
  draw_monitor(s);
  EXPECT_EQ(s.attrs[2][72], ATTR_DIM);
  EXPECT_EQ(screen_row(s, 26).substr(72, 7), "3:RAM 3");
  EXPECT_EQ(screen_row(s, 23).substr(72, 7), "0:B128K");

  // The disk controller's registers, dimmed while it is idle.
  conf.beta128 = 1;
  wd.cmd = 0x88, wd.data = 0x12, wd.status = 0x01, wd.sector = 0x09, wd.track = 0x05, wd.side = 1;
  draw_monitor(s);
  EXPECT_EQ(screen_row(s, 6).substr(72, 7), "CD:8812");
  EXPECT_EQ(screen_row(s, 8).substr(72, 7), "SECT:09");
  EXPECT_EQ(screen_row(s, 9).substr(72, 7), "T:05/00");
  EXPECT_EQ(s.attrs[7][72], ATTR_TEXT);
  // Bit 0 of the status is the busy flag; clearing it makes the controller idle.
  wd.status = 0;
  draw_monitor(s);
  EXPECT_EQ(s.attrs[7][72], ATTR_DIM);
  // The controller is a global, so its values are cleared before the next machine is drawn.
  wd = Wd1793{};

  setup_machine(SCORPION, 256);
  machine.p1FFD = 0x12;
  draw_monitor(s);
  // Row 3 depends on the machine model: it held the cmos value on the first one, and shows port
  // 1FFD here and FF77 on the next.
  EXPECT_EQ(screen_row(s, 3).substr(72, 7), "1FFD:12");
  setup_machine(ATM710, 512);
  machine.pFF77 = 0xAB;
  draw_monitor(s);
  EXPECT_EQ(screen_row(s, 3).substr(72, 7), "FF77:AB");
}

TEST_F(Panes, WatchesAndUpperModes) {
  REQUIRE_TOOL("pasmo");
  ASSERT_NO_FATAL_FAILURE(stop_in(" org 8000h\nstart: nop\n"));
  cpu.hl = 0x8000;
  monitor.watches[0] = 0x8000;
  TextScreen s;
  draw_monitor(s);
  // The row shows the bytes HL points to, not HL: the nop at 8000 and the zero after it.
  EXPECT_EQ(screen_row(s, 5).substr(34, 10), " HL: 00 00");
  EXPECT_EQ(screen_row(s, 11).substr(34, 8), "8000 00 ");
  run_monitor_action("mon.scrshot");
  draw_monitor(s);
  EXPECT_EQ(s.picture.width, 256);
  EXPECT_NE(screen_row(s, 0).find("screen memory"), std::string::npos);
  KeyScript::line("4000");
  KeyScript::line("4001");
  KeyScript::line("4002");
  // The action asks for three addresses in turn and brings the watches back in place of the screen
  // picture.
  run_monitor_action("mon.setwatch");
  EXPECT_EQ(monitor.upper, UPPER_WATCHES);
  EXPECT_EQ(monitor.watches[2], 0x4002u);
}

TEST_F(Panes, RegisterEditorsInPlace) {
  REQUIRE_TOOL("pasmo");
  ASSERT_NO_FATAL_FAILURE(stop_in(" org 8000h\nstart: nop\n"));
  monitor.pane = PANE_REGS;
  KeyScript::line("BEEF");
  run_monitor_action("reg.hl");
  EXPECT_EQ(cpu.hl & 0xFFFF, 0xBEEFu);
  KeyScript::line("3C");
  // Only the high byte of AF is edited, so two digits suffice.
  run_monitor_action("reg.a");
  EXPECT_EQ(cpu.af >> 8 & 0xFF, 0x3Cu);
  run_monitor_action("reg.im");  // IM cycles 0, 1, 2
  EXPECT_EQ(cpu.im, 1);
  run_monitor_action("reg.iff1");
  EXPECT_EQ(cpu.iff1, 1);
  // A hex digit typed on a field starts its editor with that digit.
  monitor.reg_cursor = 8;  // pc
  KeyScript::line("123");
  monitor_type({2, '9'});
  EXPECT_EQ(cpu.pc & 0xFFFF, 0x9123u);
  run_monitor_action("reg.down");
  run_monitor_action("reg.right");
  KeyScript::line("0");
  run_monitor_action("reg.edit");  // ix -> the field right of it: im
  // IM was 1 from reg.im above, and editing this field cycles it to 2; the queued 0 does not set
  // it.
  EXPECT_EQ(cpu.im, 2);
}

}  // namespace

#include "gs_fixture.h"

namespace {

// The card's processor (GSTYPE "Z80"): its breakpoints stop it into the monitor, which shows
// it as processor 1 and steps it.
class CardMonitor : public GsTest {};

TEST_F(CardMonitor, BreakpointsStopTheCardsProcessor) {
  REQUIRE_TOOL("pasmo");
  start_card(" org 0\n di\n ld a,1\nspin: inc a\n jr spin\n");
  debugger_apply_config();
  ASSERT_EQ(debug_processor(1), &gs_cpu);
  monitor = MonitorState{};
  // The handler is a lambda without captures, so what it records has to be static. 99 is no
  // processor index here and would show that the handler never ran.
  static unsigned stopped = 99;
  static uint32_t stopped_pc = 0;
  break_handler = [](Z80& z) {
    stopped = processor_index(z);
    stopped_pc = z.pc & 0xFFFF;
    monitor_enter(z);
    monitor_step();
    monitor_step();
    // Packs both addresses into one value: the stop in the high half, the PC after two steps in
    // the low half.
    stopped_pc = (stopped_pc << 16) | (z.pc & 0xFFFF);
    resume_emulation();
    // The program loops through address 3 forever, so the mark is removed or each round would stop
    // again.
    memset(z.access_marks, 0, 65536);
  };
  set_marks(processor_marks(1), {0x0003, 0x0003}, BP_EXEC);  // spin
  // Marks alone are not enough: this works out from them whether the processor has to run with
  // checks.
  compute_debug_checks(gs_cpu);
  frames(1);
  EXPECT_EQ(stopped, 1u);
  EXPECT_EQ(stopped_pc, 0x00030003u);  // stopped at spin; inc a, then jr spin back to it
  // The handler, the card type and the debugger's processor list are global, so they are put back
  // for later tests.
  break_handler = nullptr;
  set_type(GS_NONE);
  debugger_apply_config();
  EXPECT_EQ(debug_processor(1), nullptr);
}

// Memory breakpoints on the card: the stop comes after the accessing instruction, and the
// accesses leave their marks for the monitor and the ripper.
TEST_F(CardMonitor, ReadAndWriteBreakpointsStopTheCardsProcessor) {
  REQUIRE_TOOL("pasmo");
  start_card(" org 0\n di\n ld a,(4000h)\n ld (5000h),a\nspin: jr spin\n");
  debugger_apply_config();
  static std::vector<uint32_t> stops;
  stops.clear();
  break_handler = [](Z80& z) {
    // The index goes above the 16-bit PC, so a stop of processor 1 at 0004 is recorded as 10004.
    stops.push_back(processor_index(z) << 16 | (z.pc & 0xFFFF));
    resume_emulation();
  };
  set_marks(processor_marks(1), {0x4000, 0x4000}, BP_READ);
  set_marks(processor_marks(1), {0x5000, 0x5000}, BP_WRITE);
  compute_debug_checks(gs_cpu);
  frames(1);
  // di takes address 0 and both memory instructions three bytes, so they start at 1 and 4 and the
  // stops report 4 and 7.
  EXPECT_EQ(stops, (std::vector<uint32_t>{0x10004, 0x10007}));  // after ld a,(4000h) and ld (5000h),a
  EXPECT_TRUE(gs_access_marks[0x4000] & MARK_READ);
  EXPECT_TRUE(gs_access_marks[0x5000] & MARK_WRITE);
  EXPECT_FALSE(gs_access_marks[0x5000] & MARK_READ);
  EXPECT_TRUE(gs_access_marks[0x0007] & MARK_READ) << "the fetches of the loop";
  break_handler = nullptr;
  // The marks outlive the test, so the whole address range is cleared of breakpoints and access
  // marks alike.
  clear_marks(processor_marks(1), {0x0000, 0xFFFF}, BP_READ | BP_WRITE | MARK_READ | MARK_WRITE | MARK_EXEC);
  set_type(GS_NONE);
  debugger_apply_config();
}

}  // namespace
