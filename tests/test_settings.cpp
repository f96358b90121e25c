// The settings sheet without a window: a page's control edited, the working copy, OK, the
// parts set up again, and the INI file changed in exactly the key's line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/emul.h"
#include "app/settings.h"
#include "config/ini_edit.h"
#include "config/load.h"
#include "config/save.h"
#include "media/ide.h"
#include "media/tape.h"
#include "sound/ay.h"
#include "test_actions_util.h"
#include "test_util.h"

namespace {

using namespace actions_test;

const char* const kRom = "/usr/share/spectrum-roms/opense.rom";

// The first control of the page whose label is `label`.
UiControl control(SettingsSheet& s, int page, const std::string& label) {
  for (UiControl& c : settings_controls(s, page))
    if (c.label == label) return c;
  ADD_FAILURE() << "no control " << label << " on page " << settings_page_names[page];
  return UiControl{};
}

// What the user does to one control: a value (check box, choice, number) or a text.
void edit(SettingsSheet& s, int page, const std::string& label, int value, const std::string& text = "") {
  UiControl c = control(s, page, label);
  ASSERT_TRUE(c.changed) << label;
  ASSERT_TRUE(c.enabled) << label;
  c.changed(value, text);
}

// The sheet over the shipped configuration, read from a private copy of the file.
class Settings : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    if (!fs::exists(kRom)) GTEST_SKIP() << "OpenSE BASIC ROM not installed";
    shipped = read_text(fs::path(VELMOR_SOURCE_DIR) / "data" / "velmor.ini");
    load(shipped);
  }
  void TearDown() override {
    tape_clear();
    MachineFixture::TearDown();
  }
  void load(const std::string& text) {
    std::ofstream(dir / "velmor.ini", std::ios::binary) << text;
    std::string error;
    ASSERT_EQ(read_config((dir / "velmor.ini").string(), error), 1) << error;
    apply_config();
    reset(RT_BASIC48);
  }
  std::string ini() const { return read_text(dir / "velmor.ini"); }

  std::string shipped;
};

}  // namespace

// Each row: one control on one page changed, OK pressed. Only the key's line of the file
// changes, and only the parts its key needs are set up again (which the row's check sees).
TEST_F(Settings, EachControlChangesItsKeyAndSetsUpItsPart) {
  struct Row {
    int page;
    const char* control;
    int value;
    const char* text;
    const char* line;  // the one line that changes
    unsigned parts;
    bool (*took_effect)();
  } rows[] = {
      {PAGE_VIDEO, "border", 2, "", "Border=wide", APPLY_VIDEO, [] { return video.width == 384; }},
      {PAGE_VIDEO, "screenshot format", 1, "", "ScrShot=bmp", 0, [] { return conf.scrshot == SCRSHOT_BMP; }},
      {PAGE_ULA, "t-states per line", 228, "", "Line=228", APPLY_TIMING | APPLY_VIDEO | APPLY_SOUND,
       [] { return conf.line == 228u; }},
      {PAGE_AY, "Bus Reaction", 2, "", "Chip=YM2203", APPLY_SOUND,
       [] { return ay_chips[0].chip_type == AY_TYPE_YM2203; }},
      {PAGE_AY, "Chip Clock Speed", 0, "3500000", "Fq=3500000", APPLY_SOUND, [] { return conf.ay_fq == 3500000u; }},
      {PAGE_SOUND, "Lowpass filter", 1, "", "SoundFilter=1", APPLY_SOUND, [] { return conf.sound_filter == 1; }},
      {PAGE_INPUT, "mouse", 1, "", "Mouse=KEMPSTON", APPLY_INPUT,
       [] { return devices.read_mouse_x != nullptr; }},
      {PAGE_INPUT, "Alt locks ZX keys", 0, "", "AltLock=0", APPLY_INPUT | APPLY_KEYS, [] { return conf.alt_lock == 0; }},
      {PAGE_TAPE, "Tape autostart", 0, "", "TapeAutoStart=0", 0, [] { return conf.tape_auto_start == 0; }},
      {PAGE_EFF7, "lock bit 3 (now 0)", 1, "", "EFF7mask=8", 0, [] { return conf.eff7_mask == 8; }},
      {PAGE_LEDS, "Enable leds", 0, "", "leds=0", APPLY_VIDEO, [] { return conf.leds == 0; }},
      {PAGE_HDD, "interface", 2, "", "SCHEME=NEMO", APPLY_IDE, [] { return conf.hdd_scheme == IDE_NEMO; }},
      {PAGE_MEMORY, "cache", 1, "", "Cache=16", APPLY_ROMS, [] { return conf.cache_size == 16; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    load(shipped);
    SettingsSheet s;
    settings_open(s);
    edit(s, row.page, row.control, row.value, row.text);
    ASSERT_TRUE(settings_commit(s)) << s.message;
    EXPECT_EQ(s.reapplied, row.parts);
    EXPECT_TRUE(row.took_effect());
    EXPECT_EQ(changed_lines(shipped, ini()), std::vector<std::string>{row.line});
    EXPECT_EQ(status(), "settings saved to " + (dir / "velmor.ini").string());
  }
}

// Cancel (no OK) and an OK without changes touch neither the record, the devices nor the file.
TEST_F(Settings, NoChangeSetsUpNothingAndWritesNothing) {
  std::vector<KeyText> before = config_key_texts(conf);
  fs::file_time_type stamp = fs::last_write_time(dir / "velmor.ini");
  SettingsSheet s;
  settings_open(s);
  edit(s, PAGE_VIDEO, "VSync", 1);  // edited, then cancelled: the copy is dropped
  settings_open(s);
  ASSERT_TRUE(settings_commit(s));
  EXPECT_EQ(s.reapplied, 0u);
  EXPECT_EQ(status(), "settings unchanged");
  std::vector<KeyText> after = config_key_texts(conf);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(before[i].value, after[i].value) << before[i].key;
  EXPECT_EQ(ini(), shipped);
  EXPECT_EQ(fs::last_write_time(dir / "velmor.ini"), stamp);
}

// A wrong value is refused with a message and nothing is applied or written; the program
// goes on.
TEST_F(Settings, WrongValuesAreRefusedWithAMessage) {
  struct Row {
    int page;
    const char* control;
    int value;
    const char* text;
    const char* message;
  } rows[] = {
      {PAGE_ULA, "t-states per line", 40, "", "t-states per line must be 128 to 4096"},
      {PAGE_ULA, "int fq", 0, "", "int fq must be 10 to 1000"},
      {PAGE_AY, "Chip Clock Speed", 0, "0", "Chip Clock Speed must be 100000 to 10000000"},
      {PAGE_HDD, "CHS", 0, "100/17/63", "HDD0 heads count > 16 : 17"},
      {PAGE_HDD, "CHS", 0, "16384/16/63", "error HDD0 cylinders count > 16383 : 16384"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    SettingsSheet s;
    settings_open(s);
    if (row.page == PAGE_HDD) edit(s, PAGE_HDD, "interface", 2);
    edit(s, row.page, row.control, row.value, row.text);
    EXPECT_FALSE(settings_commit(s));
    EXPECT_EQ(s.message, row.message);
    EXPECT_EQ(ini(), shipped);
    EXPECT_EQ(conf.line, 224u);
  }
  // A ROM file that does not read is refused by the ROM set-up; the machine keeps its ROM.
  SettingsSheet s;
  settings_open(s);
  edit(s, PAGE_MEMORY, "ROM file", 0, (dir / "missing.rom").string());
  EXPECT_FALSE(settings_commit(s));
  EXPECT_EQ(s.message, "failed to load BASIC48 ROM");
  EXPECT_EQ(bank_read[0][1], 0xAF) << "OpenSE BASIC's second byte, still in place";
  EXPECT_EQ(ini(), shipped);
}

// Another model resets the machine; the RAM buttons follow the model.
TEST_F(Settings, ModelChangeResetsAndRamSizesFollowTheModel) {
  for (unsigned m = 0; m < N_MEMORY_MODELS; m++) {
    SettingsSheet s;
    settings_open(s);
    s.copy.memory_model = m;
    UiControl ram = control(s, PAGE_MEMORY, "RAM");
    const uint32_t sizes[] = {128, 256, 512, 1024, 4096};
    ASSERT_EQ(ram.option_enabled.size(), 5u);
    for (size_t i = 0; i < 5; i++)
      EXPECT_EQ(ram.option_enabled[i], (memory_models[m].ram_sizes & sizes[i]) != 0)
          << memory_models[m].name << " " << sizes[i];
  }
  SettingsSheet s;
  settings_open(s);
  cpu.pc = 0x8000;
  edit(s, PAGE_MEMORY, "memory model", SCORPION);
  ASSERT_TRUE(settings_commit(s)) << s.message;
  EXPECT_TRUE(s.model_changed);
  EXPECT_EQ(cpu.pc, 0u) << "reset";
  EXPECT_EQ(status(), "Reset to Basic 48");
  EXPECT_EQ(conf.ram_size, memory_models[SCORPION].default_ram);
  EXPECT_EQ(changed_lines(shipped, ini()),
            (std::vector<std::string>{"HIMEM=SCORPION", "RamSize=" + std::to_string(conf.ram_size)}));
}

// Choosing a preset fills in its values; editing one of them shows "<custom>".
TEST_F(Settings, TimingPresetAndCustom) {
  SettingsSheet s;
  settings_open(s);
  UiControl preset = control(s, PAGE_ULA, "Load Preset");
  ASSERT_EQ(preset.options.back(), "<custom>");
  EXPECT_EQ(preset.value, int(preset.options.size()) - 1) << "preset=none shows <custom>";
  s.copy.line = 100;
  edit(s, PAGE_ULA, "Load Preset", 0);  // Pentagon
  EXPECT_EQ(s.copy.line, 224u);
  EXPECT_EQ(control(s, PAGE_ULA, "Load Preset").value, 0);
  edit(s, PAGE_ULA, "t-states per line", 228);
  EXPECT_EQ(control(s, PAGE_ULA, "Load Preset").value, int(preset.options.size()) - 1);
  EXPECT_EQ(s.copy.preset.selected, -1);
}

// The lists of ROM sets and key maps come from the file's sections, by their titles.
TEST_F(Settings, RomSetAndKeyMapListsComeFromTheSections) {
  std::string text = shipped + "\n[ROM.second]\nsos=" + kRom + "\n[rom.Third]\ntitle=The third\nsos=" + kRom +
                     "\n[ZX.KEYS.spare]\nName=A spare map\nQ=Q\n[zx.keys.plain]\nW=W\n";
  load(text);
  SettingsSheet s;
  settings_open(s);
  UiControl sets = control(s, PAGE_MEMORY, "ROM sets");
  EXPECT_EQ(sets.options, (std::vector<std::string>{"OpenSE BASIC (free ROM)", "second", "The third"}));
  EXPECT_EQ(sets.value, 0);
  EXPECT_EQ(control(s, PAGE_MEMORY, "Loaded ROM size: 16K").kind, UI_LABEL) << "the packaged ROM";
  edit(s, PAGE_MEMORY, "ROM sets", 2);
  EXPECT_STREQ(s.copy.romset, "Third");
  EXPECT_EQ(std::string(s.copy.sos_rom), kRom);
  EXPECT_EQ(std::string(s.copy.basic128_rom), "") << "the set has no 128 file";
  UiControl maps = control(s, PAGE_INPUT, "keys mapping");
  ASSERT_GE(maps.options.size(), 3u);
  EXPECT_EQ(maps.options[maps.options.size() - 2], "A spare map");
  EXPECT_EQ(maps.options.back(), "zx.keys.plain") << "no Name: the section's name";
  edit(s, PAGE_INPUT, "keys mapping", int(maps.options.size()) - 2);
  EXPECT_STREQ(s.copy.keyb_layout, "spare");
}

// The modem list: NONE, the host's ports and the configured device (here a pty, which the
// modem opens like a serial port); choosing NONE writes an empty "Modem".
TEST_F(Settings, ModemListHoldsTheConfiguredPort) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string pty = ptsname(master);
  std::string text = shipped;
  ini_set_value(text, "MISC", "Modem", pty);
  load(text);
  SettingsSheet s;
  settings_open(s);
  UiControl modem = control(s, PAGE_INPUT, "modem");
  ASSERT_GE(modem.options.size(), 2u);
  EXPECT_EQ(modem.options[0], "NONE");
  EXPECT_EQ(modem.options[size_t(modem.value)], pty);
  edit(s, PAGE_INPUT, "modem", 0);
  ASSERT_TRUE(settings_commit(s)) << s.message;
  EXPECT_EQ(s.reapplied, unsigned(APPLY_MODEM));
  EXPECT_EQ(changed_lines(text, ini()), std::vector<std::string>{"Modem="});
  close(master);
}

// A host drive found at start-up is offered by its model and serial (a disk with its size
// in whole megabytes), stored in the "<,>" form the IDE emulation opens.
TEST_F(Settings, HostDrivesAreOfferedByName) {
  host_drive_list = {{"/dev/sdz", "DISK ONE", "S123", false, 500107862016},
                     {"/dev/sr9", "OPTICAL", "C9", true, 0},
                     {"/dev/sdy", "USB STICK", "U7", false, 8004304896}};
  SettingsSheet s;
  settings_open(s);
  edit(s, PAGE_HDD, "interface", 2);
  UiControl device = control(s, PAGE_HDD, "host device");
  EXPECT_EQ(device.options,
            (std::vector<std::string>{"(an image file)", "HDD 0: DISK ONE S123 (/dev/sdz), 476940 Mb",
                                      "CD-ROM 0: OPTICAL C9 (/dev/sr9)", "HDD 1: USB STICK U7 (/dev/sdy), 7633 Mb"}));
  device.changed(2, "");
  EXPECT_STREQ(s.copy.ide[0].image, "<OPTICAL,C9>");
  EXPECT_EQ(s.copy.ide[0].cd, 1);
  EXPECT_EQ(control(s, PAGE_HDD, "host device").value, 2);
  host_drive_list.clear();
}

// The HDD page shows the image's size as the file's byte count.
TEST_F(Settings, HardDiskSizeIsTheImageSize) {
  std::string image = (dir / "disk.hdd").string();
  {
    std::ofstream out(image, std::ios::binary);
    out << std::string(512 * 2049, '\0');
  }
  struct stat st;
  ASSERT_EQ(stat(image.c_str(), &st), 0);
  std::string text = shipped;
  ini_set_value(text, "HDD", "SCHEME", "NEMO");
  ini_set_value(text, "HDD", "Image0", image);
  load(text);
  SettingsSheet s;
  settings_open(s);
  EXPECT_EQ(control(s, PAGE_HDD, std::to_string(st.st_size) + " bytes").kind, UI_LABEL);
}

// The tape page lists the blocks; the block chosen plays next once the page is left.
TEST_F(Settings, TapeBlockChosenBecomesTheCurrentBlock) {
  // Two standard blocks: a header and its data.
  std::vector<uint8_t> tap;
  auto block = [&tap](std::vector<uint8_t> body) {
    tap.push_back(uint8_t(body.size())), tap.push_back(uint8_t(body.size() >> 8));
    tap.insert(tap.end(), body.begin(), body.end());
  };
  block({0x00, 0x03, 'n', 'a', 'm', 'e', ' ', ' ', ' ', ' ', ' ', ' ', 2, 0, 0, 0x80, 0, 0, 0x81});
  block({0xFF, 1, 2, 0xFC});
  ASSERT_EQ(load_tap(tap.data(), tap.size()), 1);
  SettingsSheet s;
  settings_open(s);
  UiControl list = control(s, PAGE_TAPE, "blocks (* the next to play)");
  ASSERT_EQ(list.options.size(), tape.blocks.size());
  EXPECT_EQ(list.value, 0);
  list.changed(1, "");
  settings_leave_page(s, PAGE_TAPE);
  EXPECT_EQ(tape.current_block, 1u);
  edit(s, PAGE_TAPE, "Start tape", 0);
  EXPECT_TRUE(tape.playing);
  EXPECT_EQ(tape.position, tape.blocks[1].start);
}
