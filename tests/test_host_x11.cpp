// The SDL window under a real X server (Xvfb): title, size per scale, a key reaching the
// ZX matrix, and the picture on the X screen. Skipped without Xvfb and xdotool.
#include <gtest/gtest.h>

#include <algorithm>

#include "velmor_process.h"
#include "x11_util.h"

using namespace x11;

// `dialogs` is "" for the window alone, "--ask" for a message box answered with Return, or
// "--prompts" for text prompts and open dialogs (tests/test_host_x11.sh types into them).
// Runs the test script `script` with `args` on an Xvfb of its own that keeps its screen in
// `dir`, reads the script's report and checks the window it found: titled `title`, 320 x 240
// times `scale`, and the program under test ending with 0. The program writes its output to
// `dir`/`output`.
static void run_window_script(const fs::path& dir, const std::string& script,
                              const std::vector<std::string>& args, const std::string& output,
                              int scale, std::map<std::string, std::string>& report,
                              const std::string& title = "VelmorTrisko") {
  {
    XServer x(dir);
    ASSERT_FALSE(x.display().empty()) << read_text(dir / "xvfb.log");
    fs::path path = fs::path(VELMOR_SOURCE_DIR) / "tests" / script;
    std::vector<std::string> command = {"sh", path.string()};
    command.insert(command.end(), args.begin(), args.end());
    run(command, x.display());
  }
  report = read_report(dir / "report.txt");
  std::string said = read_text(dir / output);
  ASSERT_FALSE(report["wid"].empty()) << "no window appeared; the program said:\n"
                                       << said << "Xvfb said:\n" << read_text(dir / "xvfb.log");
  EXPECT_EQ(report["title"], title);
  EXPECT_EQ(report["Width"], std::to_string(320 * scale));
  EXPECT_EQ(report["Height"], std::to_string(240 * scale));
  EXPECT_EQ(report["exit"], "0") << said;
}

static void check_window(const fs::path& tool, int scale, const std::string& dialogs) {
  SCOPED_TRACE("scale " + std::to_string(scale) + " " + dialogs);
  fs::path dir = fs::temp_directory_path() / ("velmor-x11-" + std::to_string(getpid()) + "-" +
                                              std::to_string(scale) + dialogs);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir / "files" / "sub");
  std::ofstream(dir / "files" / "sub" / "inner.tap") << "tape";
  std::map<std::string, std::string> report;
  ASSERT_NO_FATAL_FAILURE(run_window_script(
      dir, "test_host_x11.sh", {tool.string(), std::to_string(scale), "150", dir.string(), dialogs},
      "tool.txt", scale, report));
  std::string tool_output = read_text(dir / "tool.txt");
  // Q is bit 0 of half-row 2: pressed, then released.
  EXPECT_NE(tool_output.find("key 2 FE\n"), std::string::npos) << tool_output;
  EXPECT_NE(tool_output.find("key 2 FF\n"), std::string::npos) << tool_output;

  uint32_t x0 = uint32_t(std::stoi(report["originX"])), y0 = uint32_t(std::stoi(report["originY"]));
  uint32_t w = 320 * scale, h = 240 * scale;
  if (dialogs == "--prompts") {
    // "X" typed at the caret after "a", then Return; a subdirectory's file typed and taken
    // with Return; Escape on the second prompt leaves the text as it was; a missing file
    // keeps the dialog open until Escape, which answers nothing.
    fs::path inner = (dir / "files" / "sub" / "inner.tap").lexically_normal();
    std::string expected = "text 1 [aXb]\nfile [" + inner.string() + "]\ntext 0 [ab]\nfile []\n";
    EXPECT_NE(tool_output.find(expected), std::string::npos) << tool_output;
  }
  if (dialogs == "--ask") {
    // Return pressed the focused default button, No.
    EXPECT_NE(tool_output.find("answer 3\n"), std::string::npos) << tool_output;
    Screen dialog;
    ASSERT_TRUE(dialog.load(read_text(dir / "dialog.xwd")));
    // The box covers the middle of the picture; the picture shows around it.
    unsigned covered = 0, total = 0;
    for (uint32_t y = y0 + h / 2 - 20; y < y0 + h / 2 + 20; y++)
      for (uint32_t x = x0 + w / 2 - 60; x < x0 + w / 2 + 60; x++, total++) {
        uint32_t c = dialog.rgb(x, y);
        covered += c != 0xCC0000u && c != 0x0000CCu && c != 0xFFFFFFu;
      }
    EXPECT_GT(covered, total * 3 / 4);
    // Outside the box the picture shows, dimmed behind the modal box.
    uint32_t corner = dialog.rgb(x0 + 2, y0 + 2);
    EXPECT_GT(corner >> 16, (corner >> 8 & 0xFF) + 0x40) << std::hex << corner;
    EXPECT_GT(corner >> 16, (corner & 0xFF) + 0x40) << std::hex << corner;
  }
  Screen screen;
  ASSERT_TRUE(screen.load(read_text(dir / "screen.xwd")));
  ASSERT_LE(x0 + w, screen.width);
  ASSERT_LE(y0 + h, screen.height);
  EXPECT_EQ(screen.rgb(x0 + w / 4, y0 + h / 4), 0xCC0000u);
  // The rows the key press changed are shown, the others stay as they were.
  EXPECT_EQ(screen.rgb(x0 + w / 4, y0 + h / 16), 0x00CC00u);
  EXPECT_EQ(screen.rgb(x0 + 3 * w / 4, y0 + h / 8 - 1), 0x00CC00u);
  EXPECT_EQ(screen.rgb(x0 + 3 * w / 4, y0 + h / 8), 0x0000CCu);
  EXPECT_EQ(screen.rgb(x0 + 3 * w / 4, y0 + 3 * h / 4), 0x0000CCu);
  EXPECT_EQ(screen.rgb(x0 + w / 8, y0 + h / 2), 0xFFFFFFu);
  EXPECT_EQ(screen.rgb(x0 + w - 1, y0 + h - 1), 0x0000CCu);
  // Outside the window the root stays black.
  EXPECT_EQ(screen.rgb(x0 > 0 ? x0 - 1 : x0 + w, y0 + h / 2), 0u);
  // Xvfb may still be removing its screen file as it exits.
  fs::remove_all(dir, ignored);
}

// The emulator itself with the shipped configuration in a window at "winscale" n: the boot
// picture shows, and Return typed on the X server reaches the emulated keyboard (the
// copyright screen gives way to the editor).
static void check_emulator(const fs::path& velmor, int winscale) {
  SCOPED_TRACE("winscale " + std::to_string(winscale));
  fs::path dir = fs::temp_directory_path() / ("velmor-x11-emu-" + std::to_string(getpid()) + "-" +
                                              std::to_string(winscale));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  // The shipped configuration (the one beside the build may hold a user's changes).
  std::ofstream(dir / "test.ini") << default_ini_with({{"VIDEO", "FullScr", "0"}, {"VIDEO", "winscale", std::to_string(winscale)},
                                                       {"MISC", "SyncMode", "TSC"}});
  // The shipped settings: the normal filter with the small border, 320 x 240.
  std::map<std::string, std::string> report;
  ASSERT_NO_FATAL_FAILURE(run_window_script(
      dir, "test_host_x11_emulator.sh",
      {velmor.string(), (dir / "test.ini").string(), dir.string()}, "velmor.txt", winscale,
      report, "VelmorTrisko \u2014 Pentagon 128"));
  Screen before, after;
  ASSERT_TRUE(before.load(read_text(dir / "before.xwd")));
  ASSERT_TRUE(after.load(read_text(dir / "after.xwd")));
  uint32_t x0 = uint32_t(std::stoi(report["originX"])), y0 = uint32_t(std::stoi(report["originY"]));
  uint32_t w = 320 * winscale, h = 240 * winscale;
  ASSERT_LE(x0 + w, before.width);
  ASSERT_LE(y0 + h, before.height);
  std::map<uint32_t, unsigned> colours;
  unsigned changed = 0;
  for (uint32_t y = y0; y < y0 + h; y++)
    for (uint32_t x = x0; x < x0 + w; x++) {
      colours[before.rgb(x, y)]++;
      changed += before.rgb(x, y) != after.rgb(x, y);
    }
  // Paper with ink on it, not a blank window.
  ASSERT_GE(colours.size(), 2u);
  unsigned most = 0;
  for (auto [c, n] : colours) most = std::max(most, n);
  EXPECT_LT(most, w * h) << "one colour only";
  EXPECT_GT(changed, 100u) << "Return did not change the picture";
  // Xvfb may still be removing its screen file as it exits.
  fs::remove_all(dir, ignored);
}

TEST(HostX11, EmulatorWindowShowsTheMachineAndTakesKeys) {
  if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("xwininfo"))
    GTEST_SKIP() << "Xvfb, xdotool or xwininfo not installed (scripts/setup.sh)";
  fs::path velmor = fs::path(VELMOR_BINARY_DIR) / "velmor";
  if (!fs::exists(velmor))
    GTEST_SKIP() << velmor << " not built";
  for (int winscale : {1, 2, 3}) check_emulator(velmor, winscale);
}

TEST(HostX11, WindowTitleSizeKeyAndPictureAtScales1To3) {
  if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("xwininfo"))
    GTEST_SKIP() << "Xvfb, xdotool or xwininfo not installed (scripts/setup.sh)";
  fs::path tool = fs::path(VELMOR_BINARY_DIR) / "sdl-window-check";
  if (!fs::exists(tool)) GTEST_SKIP() << tool << " not built";
  for (int scale : {1, 2, 3}) check_window(tool, scale, "");
  check_window(tool, 2, "--ask");
  check_window(tool, 2, "--prompts");
}
