// The free DOS on a whole machine: a reset into the DOS starts the 48K BASIC (OpenSE BASIC,
// and the Sinclair ROM where the test data has it) and boots drive A; the command line
// forms of RANDOMIZE USR 15619: REM: ...; and the free game tapes made into disks reach the
// title screen their tapes reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "free_dos_util.h"
#include "media/disk_image.h"
#include "media/tape.h"
#include "screen_text.h"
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
    if (*c.shown) EXPECT_NE(screen().find(c.shown), std::string::npos) << screen();
    if (*c.status) EXPECT_NE(std::string(status_text).find(c.status), std::string::npos) << status_text;
    if (c.check) c.check(*this);
  }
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

class FreeDosGames : public FreeDosBoot {};

TEST_F(FreeDosGames, TapesMadeIntoTrdAndSclDisksReachTheTapesTitleScreens) {
  constexpr int FRAMES = 400;
  for (const char* game : {"dogmole.tap", "helmet_en.tap", "sami_troid.tap"}) {
    SCOPED_TRACE(game);
    std::vector<uint8_t> tap = read_bytes(testdata_dir() + "/software/" + game);
    if (tap.empty()) GTEST_SKIP() << "no test data: " << game;
    fresh_machine();
    ASSERT_EQ(load_tap(tap.data(), tap.size()), 1);
    frames(100);
    type_load();
    frames(FRAMES);
    std::vector<uint8_t> title(ram_page(5), ram_page(5) + 6912);
    tape_clear();
    std::vector<TrdosFile> files = game_disk_files(tap);
    std::vector<uint8_t> loading_screen(files[1].data.begin(), files[1].data.begin() + 6912);
    ASSERT_NE(title, loading_screen) << "the game has drawn its title";

    make_trdos_disk(drives[1], files);
    std::vector<uint8_t> trd;
    std::string message;
    ASSERT_EQ(write_disk_image(drives[1], FT_TRD, trd, message), 1) << message;
    struct Image {
      FileType type;
      std::vector<uint8_t> bytes;
    } images[] = {{FT_TRD, trd}, {FT_SCL, scl_image(files)}};
    for (const Image& image : images) {
      SCOPED_TRACE(disk_format_name(image.type));
      use_basic(DEFAULT_ROM);
      ASSERT_EQ(read_disk_image(drives[0], image.type, image.bytes.data(), image.bytes.size(), message), 1) << message;
      boot(FRAMES);
      EXPECT_TRUE(std::equal(title.begin(), title.end(), ram_page(5))) << screen() << status_text << " pc=" << cpu.pc;
    }
  }
}

}  // namespace
