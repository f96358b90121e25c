// The velmor executable with disk images: with Beta 128 off it refuses them with the reason;
// with a DOS ROM of the test's own, images named by [AUTOLOAD] and on the command line
// reach drive A, where the ROM reads a sector onto the screen.
#include <gtest/gtest.h>

#include "disk_util.h"
#include "velmor_process.h"

namespace {

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Headless, the refused disk ends the run (status 1) as any command-line file that fails does.
TEST(DiskRun, WithBeta128OffDisksAreRefusedWithAReason) {
  TempDir dir;
  write_bytes(dir.file("x.trd"), pattern_bytes(655360, 1));
  std::ofstream(dir.file("v.ini")) << default_ini_with({{"Beta128", "beta128", "0"}});
  VelmorRun run = run_velmor_process({"-i", dir.file("v.ini"), "--headless", "--frames", "5", dir.file("x.trd")});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(count_of(run.output, "disk images need the Beta 128 interface, which is off"), 1u) << run.output;
  EXPECT_NE(run.output.find("error loading <" + dir.file("x.trd") + ">"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("free DOS"), std::string::npos) << run.output;
}

// A DOS ROM that restores, reads sector 1 of track 0 of drive A to the screen and halts.
const char reader_rom[] = R"(
        org 0
        di
        ld sp,0x7FF0
        ld a,0x3C
        out (0xFF),a
        ld a,0x08
        out (0x1F),a
w1:     in a,(0xFF)
        rla
        jr nc,w1
        in a,(0x1F)
        ld a,1
        out (0x5F),a
        xor a
        out (0x3F),a
        ld a,0x80
        out (0x1F),a
        ld hl,0x4000
        ld bc,0x007F
rloop:  in a,(0xFF)
        and 0xC0
        jr z,rloop
        jp m,done
        ini
        jr rloop
done:   halt
)";

TEST(DiskRun, AutoloadedAndCommandLineImagesReachDriveA) {
  REQUIRE_TOOL("pasmo");
  TempDir dir;
  PasmoProgram rom = pasmo_program(reader_rom);
  ASSERT_EQ(rom.error, "");
  rom.bytes.resize(16384, 0);
  write_bytes(dir.file("dos.rom"), rom.bytes);
  std::vector<uint8_t> image = pattern_bytes(655360, 5);
  write_bytes(dir.file("a.trd"), image);
  struct Case {
    const char* how;
    std::vector<IniChange> changes;
    bool on_command_line;
  } cases[] = {
      {"[AUTOLOAD] diskA", {{"AUTOLOAD", "diskA", dir.file("a.trd")}}, false},
      {"command line, DefaultDrive A", {{"AUTOLOAD", "DefaultDrive", "A"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::vector<IniChange> changes = c.changes;
    changes.push_back({"ROM.default", "dos", dir.file("dos.rom")});
    changes.push_back({"MISC", "RESET", "DOS"});
    std::ofstream(dir.file("v.ini")) << default_ini_with(changes);
    std::vector<std::string> args = {"-i", dir.file("v.ini"), "--headless", "--frames", "50", "--screenshot",
                                     dir.file("s.scr")};
    if (c.on_command_line) args.push_back(dir.file("a.trd"));
    VelmorRun run = run_velmor_process(args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("TR-DOS ROM not found"), std::string::npos) << run.output;
    std::vector<uint8_t> screen = read_bytes(dir.file("s.scr"));
    ASSERT_EQ(screen.size(), 6912u);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 256, screen.begin()));
  }
}

}  // namespace
