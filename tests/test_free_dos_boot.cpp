// The free DOS on a whole machine: a reset into the DOS starts the 48K BASIC (OpenSE BASIC,
// and the Sinclair ROM where the test data has it) and boots drive A; the command line
// forms of RANDOMIZE USR 15619: REM: ...; and the free game tapes made into disks reach the
// title screen their tapes reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions.h"
#include "config/status.h"
#include "free_dos_util.h"
#include "media/disk_image.h"
#include "media/tape.h"
#include "screen_text.h"
#include "tool_util.h"
#include "velmor_process.h"
#include "whole_machine_fixture.h"

namespace {

// The 48K BASIC ROMs to boot on: the default one, and the Sinclair ROM of the test data.
struct BasicRom {
  const char* name;
  std::string path;
};
std::vector<BasicRom> basic_roms() {
  std::vector<BasicRom> roms = {{"OpenSE BASIC", DEFAULT_ROM}};
  std::string sinclair = testdata_dir() + "/roms/48.rom";
  if (read_bytes(sinclair).size() == PAGE_SIZE) roms.push_back({"Sinclair 48K ROM", sinclair});
  return roms;
}

class FreeDosBoot : public WholeMachine {
 protected:
  // The whole machine on `rom` as its BASIC, with the free DOS page and Beta 128.
  void use_basic(const std::string& rom) {
    basic = read_bytes(rom);
    ASSERT_EQ(basic.size(), PAGE_SIZE) << rom;
    setup_free_dos_machine(basic);
    conf.sound_enabled = 0;
    status_text[0] = 0;
  }
  void frame() override {
    WholeMachine::frame();
    free_dos_frame();
  }
  // A reset into the DOS, then the frames the BASIC start-up and the boot take.
  void boot(int n = 250) {
    reset(RT_TRDOS);
    frames(n);
  }
  std::string screen() { return screen_text(ram_page(5), basic.data() + 0x3D00); }
  uint8_t mem(uint32_t a) { return main_fast_mem.read(a); }
  uint16_t word(uint32_t a) { return uint16_t(mem(a) | mem(a + 1) << 8); }
  void TearDown() override {
    for (FloppyDrive& d : drives) eject_disk(d);
    main_z80_hooks = MainZ80Hooks{};
    WholeMachine::TearDown();
  }
  std::vector<uint8_t> basic;
};

constexpr uint16_t PROG = 0x5C53, CHANS = 0x5C4F;

TEST_F(FreeDosBoot, ResetIntoTheDosRunsBootFromItsAutostartLine) {
  for (const BasicRom& rom : basic_roms()) {
    SCOPED_TRACE(rom.name);
    use_basic(rom.path);
    make_trdos_disk(drives[0], {basic_file("boot", basic_program({{10, "{POKE}{40000},{1}"},
                                                                  {20, "{POKE}{40001},{2}: {STOP}"}}),
                                           20)});
    boot();
    EXPECT_EQ(mem(40000), 0) << "line 10 was skipped";
    EXPECT_EQ(mem(40001), 2);
    EXPECT_EQ(word(PROG), 23867) << "the program sits above the DOS variables";
    EXPECT_EQ(word(CHANS), 0x5D26);
    EXPECT_EQ(mem(DOS_RET), 0xC9);
    EXPECT_NE(screen().find("STOP statement, 20:2"), std::string::npos) << screen();
  }
}

TEST_F(FreeDosBoot, WithoutBootTheCatalogueAndAMessageAreShown) {
  for (const BasicRom& rom : basic_roms()) {
    SCOPED_TRACE(rom.name);
    use_basic(rom.path);
    make_trdos_disk(drives[0], {code_file("screen", 16384, pattern_bytes(6912, 1)),
                                code_file("code", 0x9000, pattern_bytes(1000, 2))});
    boot();
    std::string text = screen();
    EXPECT_NE(text.find("screen   C  27  code     C   4"), std::string::npos) << text;
    EXPECT_NE(text.find("2 file(s), 0 erased, 2513 free"), std::string::npos) << text;
    EXPECT_NE(text.find("No \"boot\" file on this disk"), std::string::npos) << text;
    EXPECT_NE(std::string(status_text).find("no \"boot\" file on drive A"), std::string::npos) << status_text;
  }
}

TEST_F(FreeDosBoot, AnEmptyDriveLeavesBasicReadyWithTheDosVariables) {
  for (const BasicRom& rom : basic_roms()) {
    SCOPED_TRACE(rom.name);
    use_basic(rom.path);
    boot();
    EXPECT_NE(std::string(status_text).find("drive A is empty"), std::string::npos) << status_text;
    EXPECT_EQ(word(PROG), 23867);
    EXPECT_EQ(word(CHANS), 0x5D26);
    EXPECT_EQ(mem(word(CHANS) + 4), 'K');
    EXPECT_FALSE(machine.flags & MF_TRDOS);
  }
}

// --- the command line ---

struct CommandCase {
  const char* name;
  const char* command;  // what follows RANDOMIZE USR 15619: REM:
  bool goes_on;         // line 20 runs after it
  const char* shown;    // on the screen afterwards, "" for nothing to look for
  const char* status;   // in the status line, "" for nothing to look for
  void (*check)(FreeDosBoot&);
};

std::vector<uint8_t> code_data() { return pattern_bytes(1000, 2); }
std::vector<uint8_t> picture() { return pattern_bytes(6912, 3); }

uint8_t peek_mem(uint32_t a) { return main_fast_mem.read(a); }
std::vector<uint8_t> memory(uint32_t a, size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; k++) v[k] = peek_mem(uint32_t(a + k));
  return v;
}

const CommandCase command_cases[] = {
    {"LOAD CODE", "{LOAD}\"code\"{CODE}", true, "", "", [](FreeDosBoot&) { EXPECT_EQ(memory(0x9000, 1000), code_data()); }},
    {"LOAD CODE at an address", "{LOAD}\"code\"{CODE}50000", true, "", "",
     [](FreeDosBoot&) { EXPECT_EQ(memory(50000, 1000), code_data()); }},
    {"LOAD CODE with address and length", "{LOAD}\"code\"{CODE}50000,10", true, "", "",
     [](FreeDosBoot&) {
       std::vector<uint8_t> c = code_data();
       EXPECT_EQ(memory(50000, 10), std::vector<uint8_t>(c.begin(), c.begin() + 10));
       EXPECT_EQ(peek_mem(50010), 0);
     }},
    {"LOAD SCREEN$", "{LOAD}\"pic\"{SCREEN$}", true, "", "",
     [](FreeDosBoot&) { EXPECT_EQ(memory(16384, 6912), picture()) << "nothing prints over it"; }},
    {"two commands", "{LOAD}\"code\"{CODE}: {LOAD}\"b:code\"{CODE}50000", true, "", "",
     [](FreeDosBoot&) {
       EXPECT_EQ(memory(0x9000, 1000), code_data());
       EXPECT_EQ(memory(50000, 1000), pattern_bytes(1000, 5)) << "from drive B";
     }},
    {"RUN a program", "{RUN}\"second\"", false, "", "", [](FreeDosBoot&) {
       EXPECT_EQ(peek_mem(40003), 3) << "from its first line";
       EXPECT_EQ(peek_mem(40004), 4);
     }},
    {"LOAD a program with an autostart line", "{LOAD}\"auto\"", false, "", "", [](FreeDosBoot&) {
       EXPECT_EQ(peek_mem(40003), 0) << "line 10 skipped";
       EXPECT_EQ(peek_mem(40004), 4);
     }},
    {"LOAD a program without one", "{LOAD}\"second\"", false, "OK, 10:1", "", [](FreeDosBoot&) {
       EXPECT_EQ(peek_mem(40003), 0) << "not run";
       EXPECT_EQ(peek_mem(23867 + 4), 0xF4) << "its first line is in place (POKE)";
     }},
    {"SAVE CODE", "{SAVE}\"out\"{CODE}40100,300", true, "", "", [](FreeDosBoot&) {
       std::vector<TrdosEntry> files;
       ASSERT_EQ(trdos_catalogue(drives[0], files), 1);
       ASSERT_EQ(files.size(), 6u);
       EXPECT_EQ(std::string(reinterpret_cast<const char*>(files[5].bytes), 9), "out     C");
       EXPECT_EQ(files[5].start(), 40100);
       EXPECT_EQ(files[5].length(), 300);
       std::vector<uint8_t> data(512);
       trdos_read_sector(drives[0], files[5].first_logical(), &data[0]);
       trdos_read_sector(drives[0], files[5].first_logical() + 1, &data[256]);
       data.resize(300);
       EXPECT_EQ(data, memory(40100, 300));
     }},
    {"CAT", "{CAT}", true, "boot     B   1  code     C   4", "", nullptr},
    {"a command it does not serve", "{FORMAT}\"x\"", false, "Syntax error, 10:1", "the command FORMAT", nullptr},
    {"a file that is not there", "{LOAD}\"none\"{CODE}", false, "Bad filename, 10:1", "no file \"none\" on drive A",
     nullptr},
};

TEST_F(FreeDosBoot, CommandLineFormsOfRandomizeUsr15619) {
  for (const CommandCase& c : command_cases) {
    SCOPED_TRACE(c.name);
    use_basic(DEFAULT_ROM);
    std::vector<uint8_t> loader = basic_program({{10, std::string("{RANDOMIZE}{USR}{15619}:{REM}:") + c.command},
                                               {20, "{POKE}{40006},{6}"},
                                               {30, "{GO TO}{30}"}});
    std::vector<uint8_t> second = basic_program({{10, "{POKE}{40003},{3}"}, {20, "{POKE}{40004},{4}"},
                                                 {30, "{GO TO}{30}"}});
    make_trdos_disk(drives[0], {basic_file("boot", loader, 10), code_file("code", 0x9000, code_data()),
                                code_file("pic", 16384, picture()), basic_file("second", second, 10000),
                                basic_file("auto", second, 20)});
    make_trdos_disk(drives[1], {code_file("code", 0x9000, pattern_bytes(1000, 5))});
    boot();
    EXPECT_EQ(peek_mem(40006), c.goes_on ? 6 : 0);
    if (*c.shown) {
      EXPECT_NE(screen().find(c.shown), std::string::npos) << screen();
    }
    if (*c.status) {
      EXPECT_NE(std::string(status_text).find(c.status), std::string::npos) << status_text;
    }
    if (c.check) c.check(*this);
  }
}

// Machine code that BASIC loads and calls: function 7 prints the catalogue through the BASIC
// ROM and returns to its caller; a loop through the port gadget with interrupts on has the
// interrupts that come while the DOS page runs served by the BASIC ROM's handler.
TEST_F(FreeDosBoot, MachineCodeCallsFromBasicPrintTheCatalogueAndTakeInterrupts) {
  REQUIRE_TOOL("pasmo");
  std::vector<uint8_t> code = assemble(R"(
        org 40000
        ld c,7
        call 0x3D13
        ret
gadget: ei
        ld hl,(0x5C78)
        ld (40100),hl
        ld de,20000
again:  ld bc,0x00FE
        ld a,1
        call 0x3D2F
        dec de
        ld a,d
        or e
        jr nz,again
        ret
)");
  ASSERT_FALSE(code.empty());
  use_basic(DEFAULT_ROM);
  make_trdos_disk(drives[0], {basic_file("boot", basic_program({{10, "{RANDOMIZE}{USR}{15619}:{REM}:{LOAD}\"mc\"{CODE}"},
                                                                {20, "{RANDOMIZE}{USR}{40006}"},
                                                                {30, "{RANDOMIZE}{USR}{40000}: {STOP}"}}),
                                         10),
                              code_file("mc", 40000, code)});
  boot(400);
  std::string text = screen();
  EXPECT_NE(text.find("boot     B   1  mc       C   1"), std::string::npos) << text;
  EXPECT_NE(text.find("STOP statement, 30:2"), std::string::npos) << text;
  EXPECT_GT(uint16_t(word(0x5C78) - word(40100)), 10) << "the frames went on being counted";
  EXPECT_EQ(status_text, std::string("free DOS: booting \"boot\" from drive A")) << "nothing stopped";
}

// --- disks opened by the user ---

// The bytes of a TRD holding `files`.
std::vector<uint8_t> trd_of(const std::vector<TrdosFile>& files) {
  FloppyDrive& scratch = drives[3];
  make_trdos_disk(scratch, files);
  std::vector<uint8_t> trd;
  std::string message;
  EXPECT_EQ(write_disk_image(scratch, FT_TRD, trd, message), 1) << message;
  eject_disk(scratch);
  return trd;
}

std::vector<TrdosFile> poking_boot(unsigned address, unsigned value) {
  return {basic_file("boot", basic_program({{10, "{POKE}{" + std::to_string(address) + "},{" +
                                                     std::to_string(value) + "}: {STOP}"}}),
                     10)};
}

TEST_F(FreeDosBoot, ADiskDroppedIntoAnEmptyDriveABootsAndOneForDriveBDoesNot) {
  use_basic(DEFAULT_ROM);
  reset(RT_BASIC48);
  frames(100);
  TempDir dir;
  write_bytes(dir.file("one.trd"), trd_of(poking_boot(40000, 9)));
  write_bytes(dir.file("two.trd"), trd_of(poking_boot(40001, 8)));
  open_dropped_file(dir.file("one.trd").c_str());
  frames(250);
  EXPECT_EQ(mem(40000), 9) << "booted";
  uint32_t frame = machine.frame_counter;
  open_dropped_file(dir.file("two.trd").c_str());
  frames(10);
  EXPECT_TRUE(has_disk(drives[1])) << "the automatic choice: the next drive";
  EXPECT_EQ(machine.frame_counter, frame + 10) << "no reset";
  EXPECT_EQ(mem(40001), 0);
}

// A byte of the 48K address space above 0x4000 in a 128K SNA the emulator saved (RAM page 0
// at 0xC000, as the boot leaves it).
uint8_t sna_byte(const std::vector<uint8_t>& sna, uint32_t address) { return sna.at(27 + address - 0x4000); }

TEST(FreeDosRun, AutoloadedDiskBootsAndTypedCommandsWork) {
  TempDir dir;
  write_bytes(dir.file("boot.trd"), trd_of(poking_boot(40000, 9)));
  std::vector<uint8_t> prog = basic_program({{10, "{POKE}{41000},{3}"}});
  write_bytes(dir.file("files.trd"), trd_of({code_file("data", 0x9000, pattern_bytes(300, 6)),
                                             basic_file("prog", prog, 10000)}));
  std::ofstream(dir.file("v.ini")) << default_ini_with({{"AUTOLOAD", "diskA", dir.file("boot.trd")}});
  VelmorRun run = run_velmor_process({"-i", dir.file("v.ini"), "--headless", "--max-speed", "--frames", "300",
                                      "--save", dir.file("boot.sna")});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(sna_byte(read_bytes(dir.file("boot.sna")), 40000), 9) << run.output;

  // A disk without "boot": its catalogue, then commands typed letter by letter (the REM
  // keeps LOAD and CODE spelt out), the second loading a program from the edit line.
  std::ofstream(dir.file("shipped.ini")) << default_ini_with({});
  run = run_velmor_process({"-i", dir.file("shipped.ini"), "--headless", "--max-speed", "--frames", "2000", "--type",
                            "RANDOMIZE USR 15619: REM: LOAD \"data\" CODE 40000: LOAD \"prog\"\\n", "--save",
                            dir.file("typed.sna"), dir.file("files.trd")});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<uint8_t> sna = read_bytes(dir.file("typed.sna"));
  std::vector<uint8_t> data(300);
  for (unsigned k = 0; k < 300; k++) data[k] = sna_byte(sna, 40000 + k);
  EXPECT_EQ(data, pattern_bytes(300, 6)) << run.output;
  std::vector<uint8_t> loaded(prog.size());
  for (unsigned k = 0; k < prog.size(); k++) loaded[k] = sna_byte(sna, 23867 + k);
  EXPECT_EQ(loaded, prog) << run.output;
  EXPECT_NE(sna_byte(sna, 41000), 3) << "loaded, not run";
}

// --- the free game tapes as disks ---

// The tape's screen and code blocks as TR-DOS files, and a "boot" that loads them through
// the command line and starts the code at the address of the last one, as the tape's own
// loader does (LOAD "" SCREEN$, LOAD "" CODE, RANDOMIZE USR). The tape's CLEAR 23999 stays
// out: with the program at 23867 there is no room for BASIC's workspace below it, and the
// games set their own stack.
std::vector<TrdosFile> game_disk_files(const std::vector<uint8_t>& tap) {
  std::vector<TrdosFile> files;
  std::vector<std::pair<unsigned, std::string>> lines;
  unsigned start = 0;
  for (const TrdosFile& f : tap_trdos_files(tap)) {
    if (f.entry[8] != 'C') continue;
    std::string name(reinterpret_cast<const char*>(f.entry), 8);
    name.erase(name.find_last_not_of(' ') + 1);
    bool screen = (f.entry[11] | f.entry[12] << 8) == 6912;
    start = f.entry[9] | f.entry[10] << 8;
    lines.push_back({10 * unsigned(lines.size() + 1), "{RANDOMIZE}{USR}{VAL}\"15619\":{REM}:{LOAD}\"" + name +
                                                        "\"" + (screen ? "{SCREEN$}" : "{CODE}")});
    files.push_back(f);
  }
  lines.push_back({10 * unsigned(lines.size() + 1), "{RANDOMIZE}{USR}{VAL}\"" + std::to_string(start) + "\""});
  files.insert(files.begin(), basic_file("boot", basic_program(lines), 10));
  return files;
}

// The default configuration, nothing but the image on the command line: the disk boots
// and the game reaches the title screen that loading its tape reaches (screen memory
// compared), from a TRD and from an SCL.
TEST(FreeDosGames, TapesMadeIntoTrdAndSclDisksReachTheTapesTitleScreens) {
  const std::string frames = "400";
  for (const char* game : {"dogmole", "helmet_en", "sami_troid"}) {
    SCOPED_TRACE(game);
    std::string tap_path = testdata_dir() + "/software/" + game + ".tap";
    std::vector<uint8_t> tap = read_bytes(tap_path);
    if (tap.empty()) GTEST_SKIP() << "no test data: " << tap_path;
    TempDir dir;
    std::ofstream(dir.file("shipped.ini")) << default_ini_with({});
    VelmorRun run = run_velmor_process({"-i", dir.file("shipped.ini"), "--headless", "--max-speed", "--frames", frames,
                                        "--type", "LOAD \"\"\\n",
                                        "--screenshot", dir.file("tape.scr"), tap_path});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<uint8_t> title = read_bytes(dir.file("tape.scr"));
    ASSERT_EQ(title.size(), 6912u);
    std::vector<TrdosFile> files = game_disk_files(tap);
    ASSERT_NE(title, std::vector<uint8_t>(files[1].data.begin(), files[1].data.begin() + 6912))
        << "the game has drawn its title over the loading screen";

    make_trdos_disk(drives[1], files);
    std::vector<uint8_t> trd;
    std::string message;
    ASSERT_EQ(write_disk_image(drives[1], FT_TRD, trd, message), 1) << message;
    eject_disk(drives[1]);
    write_bytes(dir.file("game.trd"), trd);
    write_bytes(dir.file("game.scl"), scl_image(files));
    for (const char* image : {"game.trd", "game.scl"}) {
      SCOPED_TRACE(image);
      run = run_velmor_process({"-i", dir.file("shipped.ini"), "--headless", "--max-speed", "--frames", frames,
                                "--screenshot", dir.file("disk.scr"), dir.file(image)});
      ASSERT_EQ(run.status, 0) << run.output;
      EXPECT_NE(run.output.find("free DOS: no TR-DOS ROM"), std::string::npos) << run.output;
      EXPECT_EQ(read_bytes(dir.file("disk.scr")), title) << run.output;
    }
  }
}

}  // namespace
