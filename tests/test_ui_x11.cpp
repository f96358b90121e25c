// The emulator's window under a real X server (Xvfb), used as a new user would: the first
// picture, the menu bar by the pointer and by F10, dialogs closed with Escape and typing
// after them, Alt+2, the idle pointer hidden, the window's place and scale kept for the next
// run, and a start-up error shown in a message box. Skipped without Xvfb and xdotool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "config/ini.h"
#include "test_util.h"
#include "tool_util.h"
#include "velmor_process.h"
#include "x11_util.h"

namespace {

namespace fs = std::filesystem;

const char* const kRom = "/usr/share/spectrum-roms/opense.rom";

// A 24-bit BMP as --screenshot writes it: 0x00RRGGBB by (x, y) from the top.
struct Bmp {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool load(const std::string& d) {
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
    auto u32 = [&](size_t o) { return uint32_t(uint8_t(d[o])) | uint32_t(uint8_t(d[o + 1])) << 8 |
                                      uint32_t(uint8_t(d[o + 2])) << 16 | uint32_t(uint8_t(d[o + 3])) << 24; };
    uint32_t offset = u32(10);
    width = u32(18);
    height = u32(22);
    size_t row = (width * 3 + 3) & ~3u;
    if (offset + row * height > d.size()) return false;
    pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(d.data()) + offset + (height - 1 - y) * row + x * 3;
        pixels[size_t(y) * width + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
    return true;
  }
};

class UiX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "python3"})
      if (!x11::on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh)";
    if (!fs::exists(kRom)) GTEST_SKIP() << "OpenSE BASIC ROM not installed";
    velmor = built_program("velmor");
    if (!fs::exists(velmor)) GTEST_SKIP() << velmor << " not built";
  }
  // Runs the scenario on an Xvfb of its own; the report, the program's output in `said`.
  std::map<std::string, std::string> play(const std::string& scenario, const fs::path& ini,
                                          const std::string& where = "") {
    {
      x11::XServer x(dir.path);
      EXPECT_FALSE(x.display().empty()) << read_text(dir.path / "xvfb.log");
      if (x.display().empty()) return {};
      fs::path script = fs::path(VELMOR_SOURCE_DIR) / "tests" / "test_ui_x11.sh";
      x11::run({"sh", script.string(), velmor, ini.string(), dir.path.string(), scenario, where}, x.display());
    }
    said = read_text(dir.path / "velmor.txt");
    return x11::read_report(dir.path / "report.txt");
  }
  x11::Screen screen(const char* name) {
    x11::Screen s;
    EXPECT_TRUE(s.load(read_text(dir.path / (std::string(name) + ".xwd")))) << name;
    return s;
  }
  static int number(const std::map<std::string, std::string>& r, const std::string& key) {
    auto it = r.find(key);
    return it == r.end() || it->second.empty() ? -1 : std::stoi(it->second);
  }
  static bool dark(uint32_t c) { return (c >> 16) < 0x40 && (c >> 8 & 0xFF) < 0x40 && (c & 0xFF) < 0x40; }

  std::string velmor, said;
  TempDir dir;
};

}  // namespace

// On the shipped configuration the window is the whole picture at twice its size: the same
// picture a headless run of the same configuration writes, each pixel a 2 x 2 block.
TEST_F(UiX11, NewUserSeesTheWholePictureAtScale2) {
  fs::path ini = dir.path / "velmor.ini";
  std::ofstream(ini) << default_ini_with({});
  auto report = play("start", ini);
  ASSERT_FALSE(report["wid"].empty()) << said;
  EXPECT_EQ(report["title"], "VelmorTrisko \u2014 Pentagon 128");
  ASSERT_EQ(report["Width"], "640");
  ASSERT_EQ(report["Height"], "480");
  EXPECT_EQ(report["exit"], "0") << said;
  // The exit releases the window and the sound device before the process ends: the device's
  // thread never runs on a destroyed output (the sanitizer build reports it).
  EXPECT_EQ(said.find("runtime error"), std::string::npos) << said;
  EXPECT_EQ(said.find("AddressSanitizer"), std::string::npos) << said;
  std::string bmp_path = dir.file("headless.bmp");
  ASSERT_EQ(run_program({velmor, "-i", ini.string(), "--headless", "--frames", "250", "--screenshot", bmp_path}, ".", 120000).exit_code, 0);
  Bmp expected;
  ASSERT_TRUE(expected.load(read_text(bmp_path)));
  ASSERT_EQ(expected.width, 320u);
  ASSERT_EQ(expected.height, 240u);
  x11::Screen shot = screen("start");
  uint32_t x0 = uint32_t(number(report, "originX")), y0 = uint32_t(number(report, "originY"));
  unsigned wrong = 0;
  for (uint32_t y = 0; y < 480; y++)
    for (uint32_t x = 0; x < 640; x++) wrong += shot.rgb(x0 + x, y0 + y) != expected.pixels[(y / 2) * 320 + x / 2];
  EXPECT_EQ(wrong, 0u);
}

// The bar opens with the pointer at the top edge and with F10; its items run: View, Window
// scale, 3x resizes the window; View, Full screen covers the display; Tools, Settings opens
// the sheet.
TEST_F(UiX11, MenuBarByThePointerAndByF10) {
  fs::path ini = dir.path / "velmor.ini";
  std::ofstream(ini) << default_ini_with({{"MISC", "SyncMode", "TSC"}});
  auto report = play("menu", ini);
  ASSERT_FALSE(report["wid"].empty()) << said;
  uint32_t x0 = uint32_t(number(report, "originX")), y0 = uint32_t(number(report, "originY"));
  // The bar: a dark strip along the top, over the white border.
  x11::Screen bar = screen("bar");
  EXPECT_TRUE(dark(bar.rgb(x0 + 600, y0 + 5))) << std::hex << bar.rgb(x0 + 600, y0 + 5);
  EXPECT_FALSE(dark(bar.rgb(x0 + 600, y0 + 60))) << "the picture below the bar";
  EXPECT_EQ(number(report, "scaledWidth"), 960);
  EXPECT_EQ(number(report, "scaledHeight"), 720);
  EXPECT_EQ(number(report, "fullWidth"), 1280);
  EXPECT_EQ(number(report, "fullHeight"), 1024);
  // The sheet over the middle of the screen.
  x11::Screen sheet = screen("settings");
  EXPECT_TRUE(dark(sheet.rgb(640, 512))) << std::hex << sheet.rgb(640, 512);
  EXPECT_EQ(report["exit"], "0") << said;
}

// Every dialog opened by its key and closed with Escape leaves the keys as they were: the
// POKE typed into the last one writes the first screen byte (eight ink pixels at the paper's
// top left corner).
TEST_F(UiX11, EscapeClosesEveryDialogAndTheNextTakesTyping) {
  fs::path ini = dir.path / "velmor.ini";
  std::ofstream(ini) << default_ini_with({{"MISC", "SyncMode", "TSC"}});
  auto report = play("escape", ini);
  ASSERT_FALSE(report["wid"].empty()) << said;
  uint32_t x0 = uint32_t(number(report, "originX")), y0 = uint32_t(number(report, "originY"));
  x11::Screen poke = screen("poke");
  // The small border: 32 pixels at the sides, 24 at the top, at scale 2.
  for (uint32_t x = 64; x < 64 + 16; x += 3) EXPECT_TRUE(dark(poke.rgb(x0 + x, y0 + 48))) << x;
  EXPECT_FALSE(dark(poke.rgb(x0 + 64, y0 + 46))) << "the border above";
  EXPECT_FALSE(dark(poke.rgb(x0 + 64 + 18, y0 + 48))) << "the next screen byte";
  EXPECT_EQ(report["exit"], "0") << said;
}

// Alt+2 sets the window to twice the picture and types nothing: the copyright screen stays.
TEST_F(UiX11, AltTwoScalesAndTypesNothing) {
  fs::path ini = dir.path / "velmor.ini";
  std::ofstream(ini) << default_ini_with({{"MISC", "SyncMode", "TSC"}, {"VIDEO", "winscale", "1"}});
  auto report = play("alt2", ini);
  ASSERT_FALSE(report["wid"].empty()) << said;
  ASSERT_EQ(report["Width"], "320");
  EXPECT_EQ(number(report, "afterWidth"), 640);
  EXPECT_EQ(number(report, "afterHeight"), 480);
  x11::Screen before = screen("before"), after = screen("after");
  uint32_t bx = uint32_t(number(report, "originX")), by = uint32_t(number(report, "originY"));
  uint32_t ax = uint32_t(number(report, "afteroriginX")), ay = uint32_t(number(report, "afteroriginY"));
  unsigned wrong = 0;
  for (uint32_t y = 0; y < 240; y++)
    for (uint32_t x = 0; x < 320; x++) wrong += before.rgb(bx + x, by + y) != after.rgb(ax + 2 * x, ay + 2 * y);
  EXPECT_EQ(wrong, 0u) << "the picture changed: a key reached the machine";
  EXPECT_EQ(report["exit"], "0") << said;
}

// The pointer resting over the picture goes out of the way, and comes back when it moves.
TEST_F(UiX11, IdlePointerHidesOverThePicture) {
  fs::path ini = dir.path / "velmor.ini";
  std::ofstream(ini) << default_ini_with({{"MISC", "SyncMode", "TSC"}});
  auto report = play("pointer", ini);
  ASSERT_FALSE(report["wid"].empty()) << said;
  EXPECT_EQ(report["moved"], "shown");
  EXPECT_EQ(report["idle"], "blank");
  EXPECT_EQ(report["again"], "shown");
  EXPECT_EQ(report["exit"], "0") << said;
}

// The window moved and scaled by the user is where it was, at its scale, on the next run:
// the place in [SESSION], the scale in [VIDEO].
TEST_F(UiX11, WindowPlaceAndScaleAreKeptForTheNextRun) {
  fs::path ini = dir.path / "velmor.ini";
  std::ofstream(ini) << default_ini_with({{"MISC", "SyncMode", "TSC"}});
  auto moved = play("move", ini, "40 60");
  ASSERT_FALSE(moved["wid"].empty()) << said;
  EXPECT_EQ(moved["Width"], "640");
  EXPECT_EQ(number(moved, "movedoriginX"), 40);
  EXPECT_EQ(number(moved, "movedoriginY"), 60);
  EXPECT_EQ(number(moved, "scaledWidth"), 320);
  EXPECT_EQ(number(moved, "scaledoriginX"), 40);
  EXPECT_EQ(moved["exit"], "0") << said;
  IniFile saved;
  ASSERT_TRUE(ini_load(ini.string(), saved));
  EXPECT_EQ(ini_string(saved, "SESSION", "WindowX"), "40");
  EXPECT_EQ(ini_string(saved, "SESSION", "WindowY"), "60");
  EXPECT_EQ(ini_string(saved, "VIDEO", "winscale"), "1");
  auto restored = play("restore", ini, "40 60 320 240");
  ASSERT_FALSE(restored["wid"].empty()) << said;
  EXPECT_EQ(number(restored, "restoredoriginX"), 40);
  EXPECT_EQ(number(restored, "restoredoriginY"), 60);
  EXPECT_EQ(number(restored, "restoredWidth"), 320);
  EXPECT_EQ(number(restored, "restoredHeight"), 240);
  EXPECT_EQ(restored["exit"], "0") << said;
}

// A configuration the program cannot start with is shown in a message box, not only on the
// console; Return answers it and the program ends with status 1.
TEST_F(UiX11, StartUpErrorIsShownInAMessageBox) {
  fs::path ini = dir.path / "velmor.ini";
  std::ofstream(ini) << default_ini_with({{"*", "VELMOR", "0.37.0"}});
  auto report = play("fatal", ini);
  ASSERT_FALSE(report["wid"].empty()) << "no message box appeared: " << said;
  EXPECT_EQ(report["title"], "VelmorTrisko");
  EXPECT_EQ(report["exit"], "1") << said;
  EXPECT_NE(said.find("wrong ini-file version"), std::string::npos) << said;
}
