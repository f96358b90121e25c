// The monitor in the emulator's window under a real X server (Xvfb): a breakpoint shows its
// panes with the stopped program's registers, F7 steps as the listing says, and the window
// still closes while the monitor holds the emulator. Skipped without Xvfb, xdotool, pasmo.
#include <gtest/gtest.h>

#include <cstring>

#include "debugger/monitor_screen.h"
#include "tool_util.h"
#include "video/fonts.h"
#include "velmor_process.h"
#include "x11_util.h"

namespace {

const char* const kProgram = R"(
        org 8000h
start:  di
        ld sp,0c000h
        ld hl,1234h
        xor a
        out (0feh),a
here:   ld a,5
next:   ld b,a
        jr next
)";

// The monitor's text in a window dump: every 8 x 16 cell read against the monitor font in
// its two colours (a cell crossed by a pane border reads as a blank).
std::vector<std::string> monitor_text(const x11::Screen& screen, uint32_t x0, uint32_t y0) {
  std::vector<std::string> rows;
  for (int row = 0; row < MON_ROWS; row++) {
    std::string line;
    for (int column = 0; column < MON_COLUMNS; column++) {
      uint32_t left = x0 + uint32_t(column * MON_CELL_W), top = y0 + uint32_t(row * MON_CELL_H);
      uint32_t background = screen.rgb(left, top);  // the font leaves row 0 of a cell blank
      uint8_t bits[MON_CELL_H];
      for (int y = 0; y < MON_CELL_H; y++) {
        bits[y] = 0;
        for (int x = 0; x < MON_CELL_W; x++)
          if (screen.rgb(left + uint32_t(x), top + uint32_t(y)) != background) bits[y] |= uint8_t(0x80 >> x);
      }
      char found = ' ';
      for (int c = 33; c < 127; c++)
        if (!memcmp(font_8x16.glyph[c], bits, sizeof bits)) found = char(c);
      line += found;
    }
    rows.push_back(line);
  }
  return rows;
}

std::vector<uint8_t> snapshot(const PasmoProgram& p) {
  std::vector<uint8_t> sna(27 + 49152, 0);
  for (size_t i = 0; i < p.bytes.size(); i++) sna[27 + 0x4000 + i] = p.bytes[i];
  uint32_t sp = 0xBFF0, pc = p.symbols.at("start");
  sna[27 + sp - 0x4000] = uint8_t(pc), sna[27 + sp - 0x4000 + 1] = uint8_t(pc >> 8);
  sna[23] = uint8_t(sp), sna[24] = uint8_t(sp >> 8);
  sna[25] = 1, sna[26] = 7;
  return sna;
}

std::string hex4(uint32_t v) {
  char text[8];
  snprintf(text, sizeof text, "%04X", v);
  return text;
}

TEST(MonitorX11, BreakpointShowsThePanesAndF7Steps) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "python3", "pasmo"})
    if (!x11::on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh)";
  std::filesystem::path velmor = built_program("velmor");
  if (!std::filesystem::exists(velmor)) GTEST_SKIP() << velmor << " not built";
  PasmoProgram program = pasmo_program(kProgram);
  ASSERT_FALSE(program.bytes.empty()) << program.error;
  TempDir dir;
  write_bytes(dir.file("prog.sna"), snapshot(program));
  // The shipped configuration (the one beside the build may hold a user's changes).
  std::ofstream(dir.file("test.ini")) << default_ini_with({{"VIDEO", "FullScr", "0"}, {"MISC", "SyncMode", "TSC"}});
  uint32_t here = program.symbols.at("here"), next = program.symbols.at("next");
  {
    x11::XServer x(dir.path);
    ASSERT_FALSE(x.display().empty()) << read_text(dir.path / "xvfb.log");
    std::filesystem::path script = std::filesystem::path(VELMOR_SOURCE_DIR) / "tests" / "test_host_x11_monitor.sh";
    // A port breakpoint: the stop comes after the OUT, on the next instruction.
    x11::run({"sh", script.string(), velmor.string(), dir.file("test.ini"), dir.file(""), dir.file("prog.sna"),
              "OUT=0FE"},
             x.display());
  }
  auto report = x11::read_report(dir.path / "report.txt");
  std::string said = read_text(dir.path / "velmor.txt");
  ASSERT_FALSE(report["wid"].empty()) << said;
  EXPECT_EQ(report["monitorWidth"], "640");
  EXPECT_EQ(report["monitorHeight"], "480");
  EXPECT_EQ(report["exit"], "0") << said;  // the close request ended the run
  uint32_t x0 = uint32_t(std::stoi(report["originX"])), y0 = uint32_t(std::stoi(report["originY"]));

  x11::Screen stopped, stepped;
  ASSERT_TRUE(stopped.load(read_text(dir.path / "monitor.xwd")));
  ASSERT_TRUE(stepped.load(read_text(dir.path / "step.xwd")));
  std::vector<std::string> before = monitor_text(stopped, x0, y0), after = monitor_text(stepped, x0, y0);
  std::string shown;
  for (const std::string& row : before) shown += row + "\n";
  // The registers of the stopped program, and the listing from its PC.
  EXPECT_EQ(before[1].substr(1, 8), "af:0044 ") << shown;  // xor a
  EXPECT_EQ(before[2].substr(17, 7), "pc:" + hex4(here)) << shown;
  EXPECT_EQ(before[4].substr(1, 7), "hl:1234") << shown;
  EXPECT_EQ(before[6].substr(1, 25), hex4(here) + " 3E05       ld   a,05") << shown;
  EXPECT_EQ(before[7].substr(1, 4), hex4(next)) << shown;
  EXPECT_NE(before[0].find("ports"), std::string::npos) << shown;
  // One step: PC on the next listing line, A loaded.
  shown.clear();
  for (const std::string& row : after) shown += row + "\n";
  EXPECT_EQ(after[2].substr(17, 7), "pc:" + hex4(next)) << shown;
  EXPECT_EQ(after[1].substr(1, 7), "af:0544") << shown;
}

}  // namespace
