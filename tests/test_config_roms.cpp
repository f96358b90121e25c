// ROM files, the ROM set-up of each model, the companion files and the default configuration.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "test_config_util.h"
#include "test_util.h"

#include "app/roms.h"
#include "config/companion.h"
#include "core/memory.h"
#include "media/free_dos.h"

// Covers reading ROM images into 16 KiB pages, placing them for each machine model, and the files
// kept beside the configuration. Most tests write images filled with known bytes, run a
// configuration through setup(), which loads it and calls setup_roms, and then look for those
// bytes in the ROM pages. ROM memory, machine, conf, data_dirs and config_messages are shared
// globals, so the fixture clears the memory and the machine state around the tests. Messages
// arrive either on the console, which setup() captures, or in config_messages.
class ConfigRoms : public ConfigDir {
 protected:
  // A scratch buffer for single reads; the set-up itself fills the MemoryArray's ROM pages.
  std::vector<uint8_t> area = std::vector<uint8_t>(size_t(ROM_PAGES) * ROM_PAGE_SIZE, 0);
  std::string printed;  // console output of the last setup()

  void SetUp() override {
    ConfigDir::SetUp();
    // Starting from zeros means that a pattern found in a page later was put there by this test.
    memset(rom_page(0), 0, size_t(ROM_PAGES) * PAGE_SIZE);
  }
  void TearDown() override {
    ConfigDir::TearDown();
    // Leave the shared memory as the other suites expect it: zero ROM and GS ROM pages.
    memset(rom_page(0), 0, size_t(ROM_PAGES) * PAGE_SIZE);
    memset(gs_rom(), 0, size_t(GS_ROM_PAGES) * PAGE_SIZE);
    // Some tests set machine registers such as prof_rom_bank and p7FFD, which would otherwise
    // carry over into later tests.
    machine = MachineState{};
  }
  // Reads a full ROM page from p, so the pointer must have ROM_PAGE_SIZE bytes behind it.
  static bool all(const uint8_t* p, uint8_t value) {
    for (unsigned i = 0; i < ROM_PAGE_SIZE; i++)
      if (p[i] != value) return false;
    return true;
  }
  // Looks at the scratch buffer, while rom_is looks at the machine's own ROM pages, so a test must
  // pick the one its call filled.
  bool page_is(unsigned n, uint8_t value) { return all(area.data() + n * ROM_PAGE_SIZE, value); }
  bool rom_is(unsigned n, uint8_t value) { return all(rom_page(n), value); }
  int setup(const std::string& body, RomSetup& out, std::string& error) {
    std::string load_error;
    EXPECT_EQ(load(body, load_error), 1) << load_error;
    // Messages from the load are dropped here, so what a test sees in config_messages afterwards
    // comes from setup_roms.
    config_messages.clear();
    // A capture must be ended before another can start, so nothing between these two calls may
    // return early.
    testing::internal::CaptureStdout();
    int ok = setup_roms(out, error);
    printed = testing::internal::GetCapturedStdout();
    return ok;
  }
};

TEST_F(ConfigRoms, ReadingRomFiles) {
  // The checks rely on each 16 KiB page being filled with a value one higher than the page before,
  // here 0x10 to 0x13. One byte is then enough to tell where a read began.
  write_pages("four.rom", 4 * 16384, 0x10);
  write("odd.rom", std::string(10000, 'x'));
  mkdir(file("adir").c_str(), 0755);
  mkfifo(file("fifo.rom").c_str(), 0644);  // would block a plain open for ever
  // One page over the 4 MiB limit, so the whole file is refused but ":1" leaves exactly 4 MiB and
  // is accepted.
  write_pages("huge.rom", (4u << 20) + 16384, 0);
  struct Case {
    std::string value;
    unsigned pages;
    unsigned want_kb;
    int first_byte;       // of the destination after the read
    std::string message;  // "" for none
  };
  // The number after the colon counts 16 KiB pages. For four.rom, ":2" skips 32768 bytes and
  // leaves 32 KB starting with 0x12, while ":4" lands on the end of the file and counts as an
  // error. An empty value fails too, but without a message.
  const Case cases[] = {
      {file("four.rom"), 4, 64, 0x10, ""},
      {file("four.rom"), 2, 32, 0x10, ""},           // reads at most `pages`
      {file("four.rom") + ":2", 4, 32, 0x12, ""},    // from byte 32768
      {file("four.rom") + ":4", 1, 0, 0xFF, "Incorrect ROM file: " + file("four.rom") + ":4"},
      {file("odd.rom"), 1, 0, 0xFF, "Incorrect ROM file: " + file("odd.rom")},
      {file("none.rom"), 1, 0, 0xFF, "ROM file " + file("none.rom") + " not found"},
      {file("none.rom") + ":1", 1, 0, 0xFF, "ROM file " + file("none.rom") + " not found"},
      {file("adir"), 1, 0, 0xFF, "Incorrect ROM file: " + file("adir") + " (Is a directory)"},
      {file("fifo.rom"), 1, 0, 0xFF, "Incorrect ROM file: " + file("fifo.rom") + " (not a regular file)"},
      {file("huge.rom"), 1, 0, 0xFF, "Incorrect ROM file: " + file("huge.rom") + " (larger than 4 MiB)"},
      {file("huge.rom") + ":1", 1, 16, 0x01, ""},  // what follows the offset fits
      {file("odd.rom/x.rom"), 1, 0, 0xFF, "ROM file " + file("odd.rom/x.rom") + " not found"},
      {"", 1, 0, 0xFF, ""},
  };
  for (const Case& c : cases) {
    config_messages.clear();
    // Zeros differ from the 0xFF that a failed read leaves, and they let the check below notice a
    // write past the requested pages.
    memset(area.data(), 0, area.size());
    EXPECT_EQ(read_rom_file(c.value, area.data(), c.pages), c.want_kb) << c.value;
    EXPECT_EQ(area[0], c.first_byte) << c.value;
    // A failed read must fill the destination with 0xFF and not leave the old contents there.
    if (!c.want_kb) {
      EXPECT_TRUE(page_is(c.pages - 1, 0xFF)) << c.value;
    }
    EXPECT_EQ(page_is(c.pages, 0), true) << "wrote past the pages: " << c.value;
    if (c.message.empty()) {
      EXPECT_TRUE(config_messages.empty()) << c.value;
    } else {
      // The condition keeps the failure text from reading element 0 of an empty list.
      EXPECT_TRUE(said(c.message)) << c.value << " gave "
                                   << (config_messages.empty() ? "" : config_messages[0]);
    }
  }
}

TEST_F(ConfigRoms, UnreadableRomFileFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  write_pages("locked.rom", 16384, 1);
  // Without any permission bits the open fails for an ordinary user, and the message is the same
  // as for a file that does not exist.
  chmod(file("locked.rom").c_str(), 0);
  EXPECT_EQ(read_rom_file(file("locked.rom"), area.data(), 1), 0u);
  EXPECT_TRUE(page_is(0, 0xFF));
  EXPECT_TRUE(said("ROM file " + file("locked.rom") + " not found"));
}

TEST_F(ConfigRoms, ProfRomOffsetCountsIn256KiB) {
  write_pages("prof.rom", 32 * 16384, 0x40);
  // The last argument is the number of pages per offset step. Here ":1" skips 16 pages, so the
  // first byte is 0x40 + 16 = 0x50 and 256 KB of the 512 are left.
  EXPECT_EQ(read_rom_file(file("prof.rom") + ":1", area.data(), 16, 16), 256u);
  EXPECT_EQ(area[0], 0x50);
}

TEST_F(ConfigRoms, RomSetPagesFollowTheModelLayout) {
  // Four different fill values let the test recognise each ROM wherever the model puts it.
  write_pages("sos.rom", 16384, 0xA1);
  write_pages("dos.rom", 16384, 0xA2);
  write_pages("128.rom", 16384, 0xA3);
  write_pages("sys.rom", 16384, 0xA4);
  const std::string set = "[ROM]\nROMSET=t\n[ROM.t]\nsos=sos.rom\ndos=dos.rom\n128=128.rom\n"
                          "sys=sys.rom\n";
  // Page index of sos, dos, 128 and sys in the ROM area.
  struct Case { const char* model; uint8_t pages[4]; };
  const Case cases[] = {
      {"PENTAGON", {1, 3, 0, 2}}, {"SCORPION", {1, 3, 0, 2}}, {"PROFSCORP", {1, 3, 0, 2}},
      {"KAY", {1, 3, 0, 2}},      {"PROFI", {3, 1, 2, 0}},    {"ATM450", {3, 1, 2, 0}},
      {"QUORUM", {3, 1, 2, 0}},   {"ATM710", {0, 1, 2, 3}},   {"ATM3", {0, 1, 2, 3}},
      {"PLUS3", {3, 2, 0, 1}},
  };
  for (const Case& c : cases) {
    RomSetup out;
    std::string error;
    ASSERT_EQ(setup(set + "[MISC]\nHIMEM=" + c.model + "\n", out, error), 1) << c.model << error;
    // The order must match both pages[] and the fill values. For PENTAGON, index 1 is the dos ROM,
    // expected on page 3 and filled with 0xA2.
    uint8_t* const pointers[4] = {rom_basic48, rom_trdos, rom_basic128, rom_service};
    for (int rom = 0; rom < 4; rom++) {
      EXPECT_EQ(pointers[rom], rom_page(c.pages[rom])) << c.model << " rom " << rom;
      EXPECT_TRUE(rom_is(c.pages[rom], uint8_t(0xA1 + rom))) << c.model << " rom " << rom;
    }
    EXPECT_EQ(out.rom_size_kb, 64u);
    // Masks are the page count less one: four ROM pages give 3, and 128 KB of RAM is eight pages
    // and gives 7.
    EXPECT_EQ(rom_page_mask, 3u);
    EXPECT_EQ(ram_page_mask, conf.ram_size / 16 - 1) << c.model;
    EXPECT_EQ(out.gs_ram_page_mask, 127u);
    EXPECT_EQ(conf.beta128, 1);
  }
}

TEST_F(ConfigRoms, MissingRomSetFilesFallBack) {
  write_pages("sos.rom", 16384, 0xA1);
  struct Case {
    const char* files;  // the [ROM.t] lines beside sos
    const char* reset;
    uint8_t want_reset, want_beta;
    bool message;  // "ROM file ... not found" expected
  };
  // Without a TR-DOS ROM the free DOS page stands in, so Beta 128 stays on.
  const Case cases[] = {
      {"dos=missing.rom\n", "DOS", RT_TRDOS, 1, true},
      {"dos=\n", "", RT_BASIC48, 1, false},
      {"128=missing.rom\n", "MENU", RT_BASIC48, 1, true},
      {"sys=missing.rom\n", "SYS", RT_BASIC48, 1, true},
      {"sys=\n", "MENU", RT_BASIC48, 1, false},  // the 128 page is empty as well
  };
  for (const Case& c : cases) {
    RomSetup out;
    std::string error;
    // The extra lines must come last, so that they belong to the [ROM.default] section opened just
    // before them.
    std::string body = std::string("[MISC]\nRESET=") + c.reset + "\n[ROM.default]\nsos=sos.rom\n" +
                       c.files;
    ASSERT_EQ(setup(body, out, error), 1) << error;
    EXPECT_EQ(conf.reset_target, c.want_reset) << c.files;
    EXPECT_EQ(conf.beta128, c.want_beta) << c.files;
    // Comparing with the flag also checks that an empty value, unlike a missing file, gives no
    // message.
    EXPECT_EQ(said("ROM file " + file("missing.rom") + " not found"), c.message) << c.files;
    EXPECT_TRUE(free_dos_present()) << c.files;  // in the TR-DOS page of a PENTAGON
  }
}

// The DOS page: a TR-DOS ROM that loads wins; otherwise the free DOS, also in place of a
// TR-DOS ROM that does not load (but not as the +3's own DOS); with neither, Beta 128 goes
// off.
TEST_F(ConfigRoms, DosPageIsTheTrdosRomOrElseTheFreeDos) {
  write_pages("sos.rom", 16384, 0xA1);
  write_pages("dos.rom", 16384, 0xA2);
  struct Case {
    const char* lines;      // [ROM.default] dos and [Beta128] beta128
    bool installed;         // the free DOS page is in the data folders
    uint8_t want_beta, want_missing;
    // The value 1 is a marker and not a fill byte: it is checked with free_dos_present, while 0xA2
    // and 0xFF are compared with the page contents.
    int page;               // 0xA2: the TR-DOS ROM; 1: the free DOS; 0xFF: none
    const char* message;    // printed, "" for nothing
  };
  const Case cases[] = {
      {"dos=dos.rom\n", true, 1, 0, 0xA2, ""},
      {"dos=\n", true, 1, 0, 1, ""},
      {"dos=none.rom\n", true, 1, 0, 1, "using the free DOS instead of the TR-DOS ROM"},
      {"dos=\n[Beta128]\nbeta128=0\n", true, 0, 0, 0xFF, ""},
      {"dos=\n", false, 0, 1, 0xFF, "velmor-dos.rom not found"},
      {"dos=dos.rom\n", false, 1, 0, 0xA2, ""},
      {"dos=\n[MISC]\nHIMEM=PLUS3\n", true, 0, 1, 0xFF, ""},  // its DOS page is +3DOS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lines) + (c.installed ? "" : ", no free DOS page"));
    // Without data folders the free DOS file cannot be found. The list is set again at the end of
    // the loop for the cases that need it.
    if (!c.installed) data_dirs.clear();
    RomSetup out;
    std::string error;
    ASSERT_EQ(setup(std::string("[ROM.default]\nsos=sos.rom\n") + c.lines, out, error), 1) << error;
    EXPECT_EQ(conf.beta128, c.want_beta);
    EXPECT_EQ(dos_rom_missing, c.want_missing);
    EXPECT_EQ(free_dos_present(), c.page == 1);
    if (c.page != 1) {
      EXPECT_TRUE(all(rom_trdos, uint8_t(c.page)));
    }
    // A message may take either route, so both are joined; an empty result then proves that
    // nothing was said at all.
    std::string all_said = printed;
    for (const std::string& m : config_messages) all_said += m;
    if (*c.message) {
      EXPECT_NE(all_said.find(c.message), std::string::npos) << all_said;
    } else {
      EXPECT_EQ(all_said, "");
    }
    data_dirs = {dir + "/share"};
  }
}

TEST_F(ConfigRoms, FatalRomErrors) {
  write_pages("64k.rom", 4 * 16384, 1);
  write_pages("128k.rom", 8 * 16384, 1);
  write_pages("48k.rom", 3 * 16384, 1);
  write_pages("256k.rom", 16 * 16384, 1);
  struct Case { const char* body; const char* error; };
  // An empty ROMSET makes the set-up use the model's single image instead, and fail if none is
  // named. The last three cases must succeed: for PROFI, ":4" skips 64 KB of the 128, leaving the
  // same 64 KB that the QUORUM and ATM1 images have.
  const Case cases[] = {
      {"[ROM.default]\nsos=none.rom\n", "failed to load BASIC48 ROM"},
      {"[ROM]\nROMSET=\n", "ROMSET should be defined for this memory model"},
      {"[ROM]\nROMSET=\n[MISC]\nHIMEM=KAY\n", "ROMSET should be defined for this memory model"},
      {"[ROM]\nROMSET=\nSCORP=48k.rom\n[MISC]\nHIMEM=SCORPION\n", "invalid ROM filesize"},
      {"[ROM]\nROMSET=\nPLUS3=none.rom\n[MISC]\nHIMEM=PLUS3\n", "invalid ROM filesize"},
      {"[ROM]\nROMSET=\nPROFROM=48k.rom\n[MISC]\nHIMEM=PROFSCORP\n", "invalid PROF-ROM size"},
      {"[ROM]\nROMSET=\nATM2=256k.rom\n[MISC]\nHIMEM=ATM710\n", "invalid ROM size for ATM bios"},
      {"[ROM]\nROMSET=\nATM3=48k.rom\n[MISC]\nHIMEM=ATM3\n", "invalid ROM size for ATM bios"},
      {"[ROM]\nROMSET=\nQUORUM=64k.rom\n[MISC]\nHIMEM=QUORUM\n", ""},
      {"[ROM]\nROMSET=\nATM1=64k.rom\n[MISC]\nHIMEM=ATM450\n", ""},
      {"[ROM]\nROMSET=\nPROFI=128k.rom:4\n[MISC]\nHIMEM=PROFI\n", ""},
  };
  for (const Case& c : cases) {
    RomSetup out;
    std::string error;
    // An empty error text marks a case that must succeed, so the expected result is derived from
    // it.
    EXPECT_EQ(setup(c.body, out, error), c.error[0] ? 0 : 1) << c.body;
    EXPECT_EQ(error, c.error) << c.body;
  }
}

TEST_F(ConfigRoms, SingleFileRoms) {
  write_pages("atm.rom", 8 * 16384, 0x30);
  write_pages("prof.rom", 8 * 16384, 0x60);
  RomSetup out;
  std::string error;
  ASSERT_EQ(setup("[ROM]\nROMSET=\nATM2=atm.rom\n[MISC]\nHIMEM=ATM710\nRamSize=512\n", out, error),
            1);
  EXPECT_EQ(out.rom_size_kb, 128u);
  // The 128 KB image has eight pages, hence mask 7, and 512 KB of RAM has 32 pages, hence mask 31.
  EXPECT_EQ(rom_page_mask, 7u);
  EXPECT_EQ(ram_page_mask, 31u);
  // The standard pages are the last four of the image.
  EXPECT_EQ(rom_basic48, rom_page(4));
  // In the ATM710 layout sys is the last of four pages, so it sits at 4 + 3 = 7 and holds 0x30 + 7
  // = 0x37.
  EXPECT_EQ(rom_service, rom_page(7));
  EXPECT_TRUE(rom_is(7, 0x37));
  // Set out of range on purpose: 128 KB makes two banks of four pages, so the mask is 1 and 3 & 1
  // selects bank 1.
  machine.prof_rom_bank = 3;
  ASSERT_EQ(setup("[ROM]\nROMSET=\nPROFROM=prof.rom\n[MISC]\nHIMEM=PROFSCORP\n", out, error), 1);
  EXPECT_EQ(prof_bank_mask, 1);
  EXPECT_EQ(machine.prof_rom_bank, 1);  // the bank register is masked too
  EXPECT_EQ(out.rom_size_kb, 128u);
  // Bank 1 begins at page 4. In the PROFSCORP layout 128 is the first page and sos the second,
  // which gives 4 and 5.
  EXPECT_EQ(rom_basic128, rom_page(4));
  EXPECT_EQ(rom_basic48, rom_page(5));
}

TEST_F(ConfigRoms, RamSizeIsCheckedForTheModel) {
  write_pages("sos.rom", 16384, 1);
  struct Case { const char* body; uint32_t want; const char* message; };
  // A size the model does not accept is replaced by that model's default and reported on the
  // console. ATM3 gets the message even with no RamSize line, because the general default of 128
  // does not suit it.
  const Case cases[] = {
      {"", 128, nullptr},
      {"HIMEM=PENTAGON\nRamSize=1024\n", 1024, nullptr},
      {"HIMEM=PENTAGON\nRamSize=2048\n", 128, "invalid RAM size for PENTAGON, using default (128K)\n"},
      {"HIMEM=PROFI\nRamSize=256\n", 1024, "invalid RAM size for PROFI, using default (1024K)\n"},
      {"HIMEM=ATM3\n", 4096, "invalid RAM size for ATM-TURBO 3, using default (4096K)\n"},
      {"HIMEM=SCORPION\nRamSize=512\n", 256,
       "invalid RAM size for ZS SCORPION, using default (256K)\n"},
      {"HIMEM=QUORUM\nRamSize=128\n", 128, nullptr},
  };
  for (const Case& c : cases) {
    RomSetup out;
    std::string error;
    ASSERT_EQ(setup(std::string("[ROM.default]\nsos=sos.rom\n[MISC]\n") + c.body, out, error), 1);
    EXPECT_EQ(conf.ram_size, c.want) << c.body;
    // For example, 4096 KB is 256 pages, so the mask is 255.
    EXPECT_EQ(ram_page_mask, c.want / 16 - 1) << c.body;
    EXPECT_EQ(printed, c.message ? c.message : "") << c.body;
  }
}

TEST_F(ConfigRoms, GeneralSoundRomMustBe512KiB) {
  write_pages("sos.rom", 16384, 1);
  write_pages("gs_short.rom", 2 * 16384, 1);
  write_pages("gs.rom", 32 * 16384, 0x20);
  RomSetup out;
  std::string error;
  // The text ends inside [ROM], so the GS line added by each call lands in that section.
  const std::string base = "[ROM.default]\nsos=sos.rom\n[SOUND]\nGSTYPE=Z80\n[ROM]\n";
  ASSERT_EQ(setup(base + "GS=gs_short.rom\n", out, error), 1);
  // A ROM of the wrong size turns the card off altogether, whereas an absent one leads to the
  // high-level emulation.
  EXPECT_EQ(conf.gs_type, GS_NONE);
  EXPECT_TRUE(said("invalid ROM size for NGS (need 512kb), NGS disabled"));
  // The card's own ROM is not free: without it the high-level emulation stands in.
  ASSERT_EQ(setup(base + "GS=\n", out, error), 1);
  EXPECT_EQ(conf.gs_type, GS_BASS);
  EXPECT_TRUE(said("no General Sound ROM ([ROM] GS): low-level GS is unavailable, using high-level GS emulation\n"));
  ASSERT_EQ(setup(base + "GS=absent.rom\n", out, error), 1);
  EXPECT_EQ(conf.gs_type, GS_BASS);
  EXPECT_TRUE(said("General Sound ROM `" + file("absent.rom") +
                   "' not found: low-level GS is unavailable, using high-level GS emulation\n"));
  ASSERT_EQ(setup(base + "GS=gs.rom\n", out, error), 1);
  EXPECT_EQ(conf.gs_type, GS_Z80);
  EXPECT_EQ(gs_rom()[0], 0x20);
  // The last byte belongs to the 32nd page, 0x20 + 31, which shows that the image was read to its
  // end.
  EXPECT_EQ(gs_rom()[GS_ROM_PAGES * ROM_PAGE_SIZE - 1], 0x20 + 31);
}

TEST_F(ConfigRoms, CmosAndNvramRoundTrip) {
  write("CMOS", std::string(CMOS_SIZE, 'c'));
  std::string error;
  // A result of 0 with an empty error means that nothing was done, as opposed to a save that
  // failed.
  EXPECT_EQ(save_cmos_nvram(error), 0);  // nothing read yet: the user's files stay
  EXPECT_EQ(error, "");
  EXPECT_EQ(std::filesystem::file_size(file("CMOS")), CMOS_SIZE);
  EXPECT_FALSE(std::filesystem::exists(file("NVRAM")));
  std::filesystem::remove(file("CMOS"));
  load_ok("");
  // Missing files: zeros, CMOS byte 17 = 0xAA.
  EXPECT_EQ(conf.cmos_image[17], 0xAA);
  EXPECT_EQ(conf.cmos_image[16], 0);
  EXPECT_EQ(conf.nvram_image[0], 0);
  // The pattern gives byte 17 the value 17 * 7 + 1 = 120 and not the default 0xAA, so a reload
  // that fell back to defaults would be noticed.
  for (unsigned i = 0; i < CMOS_SIZE; i++) conf.cmos_image[i] = uint8_t(i * 7 + 1);
  // Mixing in the higher bits keeps one block of 256 bytes from looking like the next.
  for (unsigned i = 0; i < NVRAM_SIZE; i++) conf.nvram_image[i] = uint8_t(i ^ (i >> 8));
  // The copy is needed because the next load overwrites conf.
  EmulatorConfig saved = conf;
  ASSERT_EQ(save_cmos_nvram(error), 1);
  EXPECT_EQ(std::filesystem::file_size(file("CMOS")), CMOS_SIZE);
  EXPECT_EQ(std::filesystem::file_size(file("NVRAM")), NVRAM_SIZE);
  load_ok("");
  EXPECT_EQ(memcmp(conf.cmos_image, saved.cmos_image, CMOS_SIZE), 0);
  EXPECT_EQ(memcmp(conf.nvram_image, saved.nvram_image, NVRAM_SIZE), 0);
  // A short CMOS file counts as missing.
  write("CMOS", "abc");
  load_ok("");
  EXPECT_EQ(conf.cmos_image[0], 0);
  EXPECT_EQ(conf.cmos_image[17], 0xAA);
}

TEST_F(ConfigRoms, FailedSaveKeepsTheOldFile) {
  // A load has to come first, since saving does nothing until the images have been read.
  load_ok("");
  std::filesystem::create_directory(file("CMOS"));  // cannot be replaced by a file
  write("NVRAM", "old");
  conf.nvram_image[0] = 'n';
  std::string error;
  EXPECT_EQ(save_cmos_nvram(error), 0);
  // Searching backwards from position 0 can match only at the start, so this tests that the error
  // begins with the file's path.
  EXPECT_EQ(error.rfind(file("CMOS") + ": ", 0), 0u) << error;
  EXPECT_TRUE(std::filesystem::is_directory(file("CMOS")));
  // The failed save must also remove the new file it was preparing.
  EXPECT_FALSE(std::filesystem::exists(file("CMOS.new")));
  EXPECT_EQ(std::filesystem::file_size(file("NVRAM")), NVRAM_SIZE);  // the other one is written
  EXPECT_TRUE(config_messages.empty());
}

TEST_F(ConfigRoms, AtmFontFileIsTransposed) {
  std::string font(2048, 0);
  for (int i = 0; i < 2048; i++) font[i] = char(i * 13);
  write("SGEN.ROM", font);
  ASSERT_EQ(read_sgen_font(file("SGEN.ROM")), 1);
  EXPECT_EQ(conf.sgen_loaded, 1);
  // The file holds eight rows per character, but atm_font is indexed by row first. Character 65,
  // row 3 is byte 65 * 8 + 3 = 523 of the file, with the value 523 * 13 cut to eight bits, 143.
  for (int c : {0, 1, 65, 255})
    for (int r = 0; r < 8; r++) EXPECT_EQ(conf.atm_font[r][c], uint8_t((c * 8 + r) * 13));
  EXPECT_TRUE(said("using ATM font from external SGEN.ROM\n"));
  // One byte short is refused, and the flag from the earlier successful read must be cleared.
  write("SGEN.ROM", font.substr(0, 2047));
  EXPECT_EQ(read_sgen_font(file("SGEN.ROM")), 0);
  EXPECT_EQ(conf.sgen_loaded, 0);
}

TEST_F(ConfigRoms, DefaultConfigurationRunsOnTheFreeRom) {
  const std::string rom = "/usr/share/spectrum-roms/opense.rom";
  if (!std::filesystem::exists(rom)) GTEST_SKIP() << "opense-basic is not installed";
  std::string error;
  ASSERT_EQ(read_config(std::string(VELMOR_SOURCE_DIR) + "/data/velmor.ini", error), 1) << error;
  // The shipped file must load without a single message.
  EXPECT_TRUE(config_messages.empty());
  EXPECT_EQ(conf.memory_model, PENTAGON);
  EXPECT_EQ(conf.ram_size, 128u);
  RomSetup out;
  ASSERT_EQ(setup_roms(out, error), 1) << error;
  EXPECT_EQ(conf.beta128, 1) << "no TR-DOS ROM: the free DOS page stands in";
  EXPECT_TRUE(free_dos_present());
  EXPECT_EQ(conf.reset_target, RT_BASIC48);
  std::vector<uint8_t> basic(16384);
  FILE* f = fopen(rom.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fread(basic.data(), 1, basic.size(), f), basic.size());
  fclose(f);
  EXPECT_EQ(memcmp(rom_basic48, basic.data(), basic.size()), 0);
  // 0xFF is what a page holds when its ROM could not be read, so the 128 page must contain
  // something else.
  EXPECT_FALSE(all(rom_basic128, 0xFF));
  std::vector<uint8_t> free_dos = read_bytes(std::string(VELMOR_BINARY_DIR) + "/" + FREE_DOS_ROM_FILE);
  // The size is asserted first, so that the comparison does not read past the end of a short file.
  ASSERT_EQ(free_dos.size(), 16384u);
  EXPECT_EQ(memcmp(rom_trdos, free_dos.data(), free_dos.size()), 0);
  // A reset to BASIC 48 maps the BASIC into window 0.
  machine.p7FFD = 0x10;
  // Bit 4 of port 7FFD selects the BASIC 48 ROM. Setting the register alone changes nothing in
  // bank_read until set_banks works out the windows again.
  set_banks();
  EXPECT_EQ(bank_read[0], rom_basic48);
  EXPECT_TRUE(config_messages.empty());
  // Every key the file names is one this loader reads: the defaults are its own.
  const EmulatorConfig d;
  EXPECT_EQ(conf.frame_tstates, d.frame_tstates);
  EXPECT_EQ(conf.full_scr, 0) << "shipped windowed";
  EXPECT_EQ(conf.winscale, 2u);
  EXPECT_EQ(conf.scrshot, SCRSHOT_PNG);
  EXPECT_EQ(conf.stereo.selected, 0);
  EXPECT_EQ(conf.voltab.selected, 0);
}
