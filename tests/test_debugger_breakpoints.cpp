// Condition expressions, breakpoints on a running program and the "bpx.ini" file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "debugger/breakpoints.h"
#include "debugger/expression.h"
#include "machine_fixture.h"
#include "tool_util.h"

namespace {

// Checks conditions and breakpoints from their text form to an actual stop. The expression tests
// go through value(), which compiles text to tokens, renders it back and evaluates it against the
// registers. The range tests work on the mark bytes, one per address, that hold execute, read and
// write breakpoints. ProgramBreaks then runs an assembled program with such breakpoints armed and
// records the PC of the first stop. The processor state, its marks and its condition slots are
// shared between tests, which is why they set up the machine first and disarm what could linger.
class Expressions : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_machine();
    // The values let a wrong lookup show: A is 01, F is 42, B is 02 and C is 0C. HL points at the
    // bytes C9 77 written below, which M(HL) and HL->1 read.
    cpu.af = 0x0142;
    cpu.bc = 0x020C;
    cpu.de = 0x1234;
    cpu.hl = 0x8000;
    cpu.alt_af = 0x5A00;
    cpu.pc = 0x8123;
    cpu.sp = 0xFF00;
    cpu.i = 0x3F;
    // R is put together from two fields, bit 7 from r_hi and the rest from r_low, so it reads as
    // 85.
    cpu.r_low = 0x05;
    cpu.r_hi = 0x80;
    *cpu.direct_mem(0x8000) = 0xC9;
    *cpu.direct_mem(0x8001) = 0x77;
  }
  // The value, or -1 when the text does not compile.
  int64_t value(const char* text, std::string* canonical = nullptr, unsigned capacity = CONDITION_TOKENS) {
    ExprToken slot[CONDITION_TOKENS];
    if (!compile_expression(text, slot, capacity, cpu)) {
      // A refused text must leave an empty expression in the slot, not a half-compiled one.
      EXPECT_EQ(slot[0].kind, TOKEN_END) << text;
      // Results are unsigned 32-bit values widened to 64 bits, so even FFFFFFFF stays positive and
      // cannot be mistaken for -1.
      return -1;
    }
    if (canonical) *canonical = expression_text(slot);
    return evaluate(cpu, slot);
  }
};

TEST_F(Expressions, ValuesAndTextForms) {
  // Numbers are hexadecimal, and one that begins with a letter needs a leading 0: 0FF is a number,
  // while FF reads as register F twice. Dividing by zero, or taking the remainder, gives the left
  // operand. Shift counts wrap at 32, so 1<<21 shifts by 0x21 & 0x1F = 1 and gives 2. The & binds
  // tighter than ^: 6&3^1 is 2^1 = 3, where 6&(3^1) would be 2.
  const struct {
    const char* text;
    int64_t value;
    const char* canonical;
  } cases[] = {
    {"C", 0x0C, "C"},
    {"0C", 0x0C, "0C"},
    {"bc", 0x020C, "BC"},
    {"a=1&&pc>8000", 1, "((A=1)&&(PC>8000))"},
    {"M(HL)=0C9", 1, "(M(HL)=0C9)"},
    {"HL->1", 0x77, "(HL->1)"},
    {"m hl", 0xC9, "M(HL)"},
    {"10/0", 0x10, "(10/0)"},
    {"10%0", 0x10, "(10%0)"},
    {"10%3", 1, "(10%3)"},
    {"10-4-3", 9, "((10-4)-3)"},           // left to right
    {"2+3*4", 0x0E, "(2+(3*4))"},
    {"6&3^1", 3, "((6&3)^1)"},
    {"1|2&3", 3, "(1|(2&3))"},
    {"1<<21", 2, "(1<<21)"},               // by the low 5 bits
    {"80000000>>3F", 1, "(80000000>>3F)"},
    {"0-1", 0xFFFFFFFF, "(0-1)"},
    {"~A", 0xFFFFFFFE, "~(A)"},
    {"!(~A)", 0, "!(~(A))"},
    {"!A", 0, "!(A)"},
    {"'a'", 0x61, "'a'"},
    {"A'=5A", 1, "(A'=5A)"},
    {"a'", 0x5A, "A'"},                    // alternate names in any case
    {"AF'", 0x5A00, "AF'"},
    {"1F00", 0x1F00, "1F00"},
    {"0FF", 0xFF, "0FF"},
    {"R", 0x85, "R"},
    {"I", 0x3F, "I"},
    {"F", 0x42, "F"},
    {"A==1", 1, "(A==1)"},
    {"A!=1", 0, "(A!=1)"},
    {"B>=2&&B<=2", 1, "((B>=2)&&(B<=2))"},
    {" ( A = 1 ) ", 1, "(A=1)"},
    {"FD=0", 1, "(FD=0)"},
    {"DOS", 0, "DOS"},
    {"FF", -1, ""},                        // two operands in a row
    {"!~A", -1, ""},                       // two prefix operators in a row
    {"1G", -1, ""},
    {"(1", -1, ""},
    {"1)", -1, ""},
    {"", -1, ""},
    {"A<>1", -1, ""},
    {"'ab'", -1, ""},
    {"1+", -1, ""},
  };
  for (const auto& c : cases) {
    std::string canonical;
    EXPECT_EQ(value(c.text, &canonical), c.value) << c.text;
    // For a refused text value() returns before it fills in the canonical form, so there is
    // nothing to compare.
    if (c.value >= 0) {
      EXPECT_EQ(canonical, c.canonical) << c.text;
    }
  }
}

TEST_F(Expressions, OrAndTruthTable) {
  for (uint32_t a : {1u, 0u})
    for (uint32_t b : {2u, 0u})
      for (uint32_t c : {3u, 0u}) {
        // 1, 2 and 3 are the values the condition looks for and 0 is a miss, so the eight passes
        // cover the whole truth table.
        cpu.af = a << 8;
        cpu.bc = b << 8 | c;
        EXPECT_EQ(value("(A=1||B=2)&&C=3"), (a == 1 || b == 2) && c == 3) << a << b << c;
      }
}

TEST_F(Expressions, PortVariablesDescribeTheLastInstruction) {
  last_out_port = 0x00FE;
  EXPECT_EQ(value("OUT=0FE"), 1);
  // The variable holds the full 16-bit port. With 12 in the high half a plain comparison with 0FE
  // fails, and the low byte has to be masked out first.
  last_out_port = 0x12FE;
  EXPECT_EQ(value("OUT=0FE"), 0);
  EXPECT_EQ(value("(OUT&0FF)=0FE"), 1);
  // -1 reads as FFFFFFFF, which no 16-bit port number equals, so a port condition cannot match by
  // accident.
  last_out_port = -1;
  EXPECT_EQ(value("OUT"), 0xFFFFFFFF);
  last_in_port = 0x101F;
  EXPECT_EQ(value("IN=101F"), 1);
}

// Overlong expressions are refused while compiling, before any buffer is passed.
TEST_F(Expressions, BoundsAreCheckedWhileCompiling) {
  // A sum of n terms compiles to n numbers and n - 1 operators, 2n - 1 tokens in all, plus the end
  // token.
  auto sum = [](int terms) {
    std::string s = "1";
    for (int i = 1; i < terms; i++) s += "+1";
    return s;
  };
  EXPECT_EQ(value(sum(32).c_str()), 32);      // 63 tokens and the end
  EXPECT_EQ(value(sum(33).c_str()), -1);      // 65 tokens
  // The limit is the capacity passed in, not the size of the array: 16 terms need 31 tokens and
  // the end, 17 terms need 33 and the end.
  EXPECT_EQ(value(sum(16).c_str(), nullptr, WATCH_TOKENS), 16);
  EXPECT_EQ(value(sum(17).c_str(), nullptr, WATCH_TOKENS), -1);
  // Brackets take no token slots, as the 100 pairs accepted below show, so their nesting needs a
  // bound of its own.
  EXPECT_EQ(value((std::string(129, '(') + "1" + std::string(129, ')')).c_str()), -1);
  EXPECT_EQ(value((std::string(100, '(') + "1" + std::string(100, ')')).c_str()), 1);
  EXPECT_EQ(value(std::string(300, '!').c_str()), -1);
}

TEST(Breakpoints, AddressRanges) {
  // Addresses are hexadecimal, at most FFFF, and both ends are included, so 4000-4000 is one
  // address. Spaces may surround the whole text but not the dash, and the end may not lie below
  // the start.
  const struct {
    const char* text;
    bool ok;
    uint32_t start, end;
  } cases[] = {
    {"4000-7FFF", true, 0x4000, 0x7FFF},
    {"  ffff  ", true, 0xFFFF, 0xFFFF},
    {"4000-4000", true, 0x4000, 0x4000},
    {"4000-3FFF", false, 0, 0},
    {"10000", false, 0, 0},
    {"4000-", false, 0, 0},
    {"4000 - 5000", false, 0, 0},
    {"", false, 0, 0},
    {"x", false, 0, 0},
  };
  for (const auto& c : cases) {
    AddressRange range{};
    EXPECT_EQ(parse_address_range(c.text, range), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(range.start, c.start) << c.text;
      EXPECT_EQ(range.end, c.end) << c.text;
    }
  }
}

TEST(Breakpoints, RunsKeepTheirKind) {
  setup_machine();
  set_marks(cpu.access_marks, {0x4000, 0x4001}, BP_READ);
  set_marks(cpu.access_marks, {0x4002, 0x4002}, BP_READ | BP_WRITE);
  // MARK_READ lies outside the mask passed to mark_runs, so it must neither split this run nor
  // change its kind.
  set_marks(cpu.access_marks, {0x4003, 0x4004}, BP_READ | MARK_READ);
  auto runs = mark_runs(cpu.access_marks, BP_READ | BP_WRITE);
  // The marked addresses 4000 to 4004 are contiguous, yet give three runs because a run ends where
  // the masked bits change: read, then read and write, then read.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].start, 0x4000u);
  EXPECT_EQ(runs[0].end, 0x4001u);
  EXPECT_EQ(runs[1].start, 0x4002u);
  EXPECT_EQ(runs[2].start, 0x4003u);
  EXPECT_EQ(runs[2].end, 0x4004u);
  clear_marks(cpu.access_marks, {0x4000, 0x4002}, BP_READ | BP_WRITE);
  EXPECT_EQ(mark_runs(cpu.access_marks, BP_READ | BP_WRITE).size(), 1u);
}

TEST(Breakpoints, ConditionSlots) {
  setup_machine();
  EXPECT_FALSE(add_condition(cpu, "FF"));
  EXPECT_EQ(cpu.cbp_count, 0);
  for (int i = 0; i < 16; i++) EXPECT_TRUE(add_condition(cpu, ("A=" + std::to_string(i)).c_str()));
  EXPECT_FALSE(add_condition(cpu, "A=0"));  // a seventeenth
  remove_condition(cpu, 0);
  EXPECT_EQ(cpu.cbp_count, 15);
  // Removing slot 0 moves the later conditions down, so A=1 is now first. Code that keeps a slot
  // index across a removal would point at a different condition.
  EXPECT_EQ(expression_text(processor_debug[0].conditions[0]), "(A=1)");
  EXPECT_EQ(compute_debug_checks(cpu), 1);
  while (cpu.cbp_count) remove_condition(cpu, 0);
  EXPECT_EQ(compute_debug_checks(cpu), 0);
}

// The program: port writes and reads and memory accesses, each at a label.
const char* const kAccessProgram = R"(
        org 8000h
start:  di
        ld sp,0c000h
        xor a
out_fe: out (0feh),a
after_out_fe:
        ld a,10h
        ld bc,7ffdh
out_fd: out (c),a
after_out_fd:
in_1f:  in a,(1fh)
after_in:
        ld a,(5c00h)
after_read:
        ld (9000h),a
after_write:
        call routine
after_call:
        halt
routine:
        nop
        ret
)";

class ProgramBreaks : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("pasmo");
    program_ = pasmo_program(kAccessProgram);
    ASSERT_FALSE(program_.bytes.empty()) << program_.error;
  }
  void TearDown() override {
    // The handler and the hook are global and would otherwise stay active for later tests.
    break_handler = nullptr;
    debug_check_hook = nullptr;
    while (cpu.cbp_count) remove_condition(cpu, 0);
  }
  uint32_t at(const char* label) { return program_.symbols.at(label); }

  // A fresh machine with the program at 8000, the breakpoints set by `arm`; the PC of the
  // first stop (0xFFFFFFFF when none came within a frame).
  // `stepping`: the monitor's step controls alone, which run the checking runner too.
  uint32_t first_stop(void (*arm)(const PasmoProgram&), bool stepping = false) {
    setup_machine();
    // Starting at FFFF keeps the condition SP<0C000 false until the call pushes its return address
    // below C000.
    cpu.sp = 0xFFFF;
    for (size_t i = 0; i < program_.bytes.size(); i++) *cpu.direct_mem(uint32_t(0x8000 + i)) = program_.bytes[i];
    cpu.pc = 0x8000;
    arm(program_);
    compute_debug_checks(cpu);
    // An armed breakpoint makes compute_debug_checks set the flag to 1. The step controls alone
    // leave it at 0, so the next line sets it by hand.
    EXPECT_NE(cpu.debug_checks, stepping);
    cpu.debug_checks = 1;
    // Static, so that the handler can reach it without a capture. It therefore needs a fresh value
    // on each call.
    static uint32_t stop;
    stop = 0xFFFFFFFF;
    break_handler = [](Z80& z) {
      // Only the first stop counts. The handler then disarms all conditions and marks and resumes,
      // so the rest of the frame runs through.
      if (stop == 0xFFFFFFFF) stop = z.pc & 0xFFFF;
      while (z.cbp_count) remove_condition(z, 0);
      memset(z.access_marks, 0, 65536);
      resume_emulation();
    };
    debug_check_hook = debug_check;
    cpu.mem_if = main_memory_interface();
    run_frame_debug();
    return stop;
  }
  PasmoProgram program_;
};

TEST_F(ProgramBreaks, StopAtTheInstructionsTheyName) {
  // An execution breakpoint stops before the named instruction; port, memory and register
  // conditions stop after the one that caused them, with PC already at the next. IN=101F matches
  // because in a,(1fh) puts A, here 10h, in the high half of the port. The call writes its return
  // address to BFFE and BFFF, so the stack cases stop at routine.
  const struct {
    const char* what;
    void (*arm)(const PasmoProgram&);
    const char* label;
  } cases[] = {
    {"x in_1f", [](const PasmoProgram& p) { set_marks(cpu.access_marks, {p.symbols.at("in_1f"), p.symbols.at("in_1f")}, BP_EXEC); }, "in_1f"},
    {"x routine..", [](const PasmoProgram& p) { set_marks(cpu.access_marks, {p.symbols.at("routine"), 0xBFFF}, BP_EXEC); }, "routine"},
    {"OUT=0FE", [](const PasmoProgram&) { add_condition(cpu, "OUT=0FE"); }, "after_out_fe"},
    {"(OUT&0FF)=0FD", [](const PasmoProgram&) { add_condition(cpu, "(OUT&0FF)=0FD"); }, "after_out_fd"},
    {"FD=10", [](const PasmoProgram&) { add_condition(cpu, "FD=10"); }, "after_out_fd"},
    {"IN=101F", [](const PasmoProgram&) { add_condition(cpu, "IN=101F"); }, "after_in"},
    {"r 5C00", [](const PasmoProgram&) { set_marks(cpu.access_marks, {0x5C00, 0x5C00}, BP_READ); }, "after_read"},
    {"w 9000", [](const PasmoProgram&) { set_marks(cpu.access_marks, {0x8FF0, 0x9000}, BP_WRITE); }, "after_write"},
    {"w stack", [](const PasmoProgram&) { set_marks(cpu.access_marks, {0xBFFE, 0xBFFF}, BP_WRITE); }, "routine"},
    {"SP<0C000", [](const PasmoProgram&) { add_condition(cpu, "SP<0C000"); }, "routine"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_stop(c.arm), at(c.label)) << c.what;
}

TEST_F(ProgramBreaks, StepControlsStopOnTheReturn) {
  // The step-over of the call: stop_sp is the stack before it, stop_pc the address after.
  EXPECT_EQ(first_stop([](const PasmoProgram& p) {
              cpu.stop_pc = p.symbols.at("after_call");
              // Inside the routine SP is BFFE. It is C000 again only after the ret, so the stop
              // cannot come at a deeper call level.
              cpu.stop_sp = 0xC000;
            }, true),
            at("after_call"));
}

TEST(BpxFile, LoadsWhatIsValidAndSavesCanonically) {
  setup_machine();
  TempDir dir;
  {
    std::ofstream f(dir.file("bpx.ini"));
    f << "x0=0x8000\n"
         "r0=0x4000-0x4003\n"
         "w1=0x100-0x1FF\n"
         "x0=010\n"                // octal: 8
         "w0=65535\n"
         "x0=0x10000\n"            // outside the address space
         "x0=0x8000-0x123456\n"
         "x0=0x9000-0x8000\n"
         "x0=-1\n"
         "q0=1\n"
         "x2=1\n"
         "x0\n"
         "=\n"
      << std::string(200, '#') << "\n";
  }
  testing::internal::CaptureStdout();
  ASSERT_TRUE(load_breakpoints(dir.file("bpx.ini")));
  std::string warnings = testing::internal::GetCapturedStdout();
  for (int line = 6; line <= 14; line++)  // every line from x0=0x10000 on is refused, with its number
    EXPECT_NE(warnings.find("bpx.ini, line " + std::to_string(line) + ": not a breakpoint"), std::string::npos)
        << warnings;
  EXPECT_EQ(warnings.find("line 5:"), std::string::npos);
  // The output does not follow the order of the input: processor 0 comes before 1, then r, w and
  // x, then rising addresses, written as four hexadecimal digits.
  EXPECT_EQ(breakpoints_text(),
            "r0=0x4000-0x4003\n"
            "w0=0xFFFF\n"
            "x0=0x0008\n"
            "x0=0x8000\n"
            "w1=0x0100-0x01FF\n");
  EXPECT_EQ(cpu.debug_checks, 1);
  std::string error;
  ASSERT_TRUE(save_breakpoints(dir.file("saved.ini"), error)) << error;
  std::ifstream saved(dir.file("saved.ini"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()),
            breakpoints_text());
  EXPECT_FALSE(save_breakpoints(dir.file("no/such/folder/bpx.ini"), error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(load_breakpoints(dir.file("absent.ini")));
  // The w1 line marked processor 1, whose marks are shared state and must not reach later tests.
  memset(processor_marks(1), 0, 65536);
}

}  // namespace
