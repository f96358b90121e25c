// The debugger in scripted runs of the velmor executable: --break stops print the registers
// and end the run, breakpoints from "bpx.ini", --trace, and "bpx.ini" written at exit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "debugger/disasm.h"
#include "tool_util.h"
#include "velmor_process.h"

namespace {

const char* const kRom = "/usr/share/spectrum-roms/opense.rom";

const char* const kProgram = R"(
        org 8000h
start:  di
        ld sp,0c000h
        xor a
out_fe: out (0feh),a
after_out:
        ld a,(5c00h)
after_read:
        ld (9000h),a
after_write:
        ld b,10
loop:   djnz loop
        call routine
done:   halt
routine:
        ret
)";

// A 48K snapshot of the program, started at `start` with interrupts off.
std::vector<uint8_t> snapshot(const PasmoProgram& p) {
  std::vector<uint8_t> sna(27 + 49152, 0);
  for (size_t i = 0; i < p.bytes.size(); i++) sna[27 + 0x4000 + i] = p.bytes[i];
  uint32_t sp = 0xBFF0, pc = p.symbols.at("start");
  sna[27 + sp - 0x4000] = uint8_t(pc);
  sna[27 + sp - 0x4000 + 1] = uint8_t(pc >> 8);
  sna[23] = uint8_t(sp), sna[24] = uint8_t(sp >> 8);
  sna[25] = 1;  // IM 1
  sna[26] = 7;
  return sna;
}

class DebuggerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("pasmo");
    if (!std::filesystem::exists(kRom)) GTEST_SKIP() << "OpenSE BASIC ROM not installed";
    program_ = pasmo_program(kProgram);
    ASSERT_FALSE(program_.bytes.empty()) << program_.error;
    write_bytes(dir_.file("prog.sna"), snapshot(program_));
    // The executable and the shipped configuration in a folder of their own: "bpx.ini"
    // lives in the program's directory.
    std::filesystem::copy_file(built_program("velmor"), dir_.file("velmor"));
    std::ofstream(dir_.file("velmor.ini")) << default_ini_with({});
  }
  // Runs velmor headless on the program; its exit code, its output in `out`.
  int run(std::vector<std::string> args, std::string& out) {
    std::vector<std::string> argv = {dir_.file("velmor"), "--headless", "--frames", "50", dir_.file("prog.sna")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_captured(argv, &out, "", &out);
  }
  // The pc the register pane printed ("pc:XXXX"), -1 when there was none.
  static long stop_pc(const std::string& out) {
    size_t at = out.find(" pc:");
    return at == std::string::npos ? -1 : std::stol(out.substr(at + 4, 4), nullptr, 16);
  }
  uint32_t at(const char* label) { return program_.symbols.at(label); }
  PasmoProgram program_;
  TempDir dir_;
};

TEST_F(DebuggerRun, BreakConditionsStopAtTheirInstruction) {
  const struct {
    std::string expression;
    const char* label;
  } cases[] = {
    {"OUT=0FE", "after_out"},
    {"PC==8000", "start"},
    {"B==5 && PC>8000", "loop"},
    {"SP==0BFFE", "routine"},
  };
  // The runs share the folder: a condition of one run is not saved for the next.
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(run({"--break", c.expression}, out), 0) << out;
    EXPECT_EQ(stop_pc(out), long(at(c.label))) << c.expression << "\n" << out;
    EXPECT_NE(out.find("af:"), std::string::npos);
    EXPECT_NE(out.find("hl:"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(dir_.file("bpx.ini")), 0u) << c.expression;
  }
  std::string out;
  EXPECT_EQ(run({"--break", "FF"}, out), 2);
  EXPECT_NE(out.find("--break FF: error in expression"), std::string::npos) << out;
}

TEST_F(DebuggerRun, BreakpointFileStopsAndIsWrittenBack) {
  char lines[128];
  snprintf(lines, sizeof lines, "r0=0x5C00\nx0=0x%04X\n", at("done"));
  std::ofstream(dir_.file("bpx.ini")) << lines;
  std::string out;
  EXPECT_EQ(run({}, out), 0);
  EXPECT_EQ(stop_pc(out), long(at("after_read"))) << out;  // the read of 5C00 came first
  std::ifstream saved(dir_.file("bpx.ini"));
  std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  snprintf(lines, sizeof lines, "r0=0x5C00\nx0=0x%04X\n", at("done"));
  EXPECT_EQ(text, lines);
}

TEST_F(DebuggerRun, TraceListsEveryInstruction) {
  std::string out;
  ASSERT_EQ(run({"--trace", dir_.file("trace.txt"), "--frames", "2"}, out), 0) << out;
  std::ifstream trace(dir_.file("trace.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  ASSERT_GT(lines.size(), 20u);
  // The listing of each instruction in the order they ran: the loop ten times.
  std::vector<uint32_t> expected;
  for (uint32_t a = at("start"); a < at("loop"); ) {
    expected.push_back(a);
    char text[DISASM_TEXT];
    a += disassemble(program_.bytes.data() + (a - 0x8000), DISASM_WINDOW, a, false, text);
  }
  for (int i = 0; i < 10; i++) expected.push_back(at("loop"));
  expected.push_back(at("loop") + 2);
  expected.push_back(at("routine"));
  expected.push_back(at("done"));
  for (size_t i = 0; i < expected.size(); i++) {
    char line[LISTING_TEXT];
    listing_text(program_.bytes.data() + (expected[i] - 0x8000), DISASM_WINDOW, expected[i], false, line);
    EXPECT_EQ(lines[i], line) << i;
  }
}

}  // namespace
