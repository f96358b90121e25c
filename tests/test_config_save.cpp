// The configuration written back: the key texts agree with the reader, and writing them
// touches exactly the lines of the keys that changed.
#include <fstream>
#include <set>
#include <sstream>

#include "config/save.h"
#include "core/machine.h"
#include "test_config_util.h"
#include "test_util.h"

namespace {

std::string shipped_ini() { return read_text(std::string(VELMOR_SOURCE_DIR) + "/data/velmor.ini"); }

}  // namespace

using ConfigSave = ConfigDir;

// Written from the record it was read into, the shipped file stays as it is.
TEST_F(ConfigSave, TheShippedFileReadsBackUnchanged) {
  write("velmor.ini", shipped_ini());
  std::string error;
  ASSERT_EQ(read_config(file("velmor.ini"), error), 1) << error;
  std::vector<KeyText> all = config_key_texts(conf);
  for (KeyText k : all) {
    // "none" names no stereo preset or volume table: the first one is in use.
    if ((k.key == "STEREO" || k.key == "VOLTAB") && ini_string(config_ini, "AY", k.key) == "none")
      continue;
    std::string text = shipped_ini();
    EXPECT_EQ(ini_apply_changes(text, {k}), 0)
        << k.section << " " << k.key << "=" << k.value << " in the file: "
        << ini_string(config_ini, k.section, k.key);
  }
  EXPECT_TRUE(config_changes(conf, conf).empty());
  // Each key once.
  std::set<std::string> seen;
  for (const KeyText& k : all) EXPECT_TRUE(seen.insert(k.section + "/" + k.key).second) << k.key;
}

// A changed value written into the file reads back as that value, and only its line moves.
TEST_F(ConfigSave, EachChangeReadsBackAndTouchesOneLine) {
  write("velmor.ini", shipped_ini());
  std::string error;
  ASSERT_EQ(read_config(file("velmor.ini"), error), 1) << error;
  const EmulatorConfig loaded = conf;
  struct Case {
    const char* key;
    void (*change)(EmulatorConfig&);
    const char* line;  // the one changed line
    unsigned parts;
  } cases[] = {
      {"winscale", [](EmulatorConfig& c) { c.winscale = 3; }, "winscale=3", APPLY_VIDEO},
      {"HIMEM", [](EmulatorConfig& c) { c.memory_model = SCORPION; }, "HIMEM=SCORPION",
       APPLY_ROMS | APPLY_REWIND | APPLY_RESET},
      {"Border", [](EmulatorConfig& c) { c.border = BORDER_WIDE; }, "Border=wide", APPLY_VIDEO},
      {"Chip", [](EmulatorConfig& c) { c.ay_chip = CHIP_YM2203; }, "Chip=YM2203", APPLY_SOUND},
      {"Line", [](EmulatorConfig& c) { c.line = 228; }, "Line=228",
       APPLY_TIMING | APPLY_VIDEO | APPLY_SOUND},
      {"Mouse", [](EmulatorConfig& c) { c.mouse = MOUSE_KEMPSTON; }, "Mouse=KEMPSTON", APPLY_INPUT},
      {"CHS0", [](EmulatorConfig& c) { c.ide[0].c = 100, c.ide[0].h = 16, c.ide[0].s = 63; },
       "CHS0=100/16/63", APPLY_IDE},
      {"AY", [](EmulatorConfig& c) { c.led.ay = 1u << 31 | (uint32_t(-8) & 0x7FFF) << 16 | 16; },
       "AY=1:16,-8", APPLY_VIDEO},
      {"TapeTraps", [](EmulatorConfig& c) { c.tape_traps = 0; }, "TapeTraps=0", 0},
      {"dos", [](EmulatorConfig& c) { snprintf(c.dos_rom, sizeof c.dos_rom, "%s/roms/dos.rom", config_base_dir.c_str()); },
       "dos=roms/dos.rom", APPLY_ROMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EmulatorConfig edited = loaded;
    c.change(edited);
    std::vector<KeyText> changes = config_changes(loaded, edited);
    EXPECT_EQ(apply_parts(changes), c.parts);
    write("velmor.ini", shipped_ini());
    ASSERT_EQ(save_config_changes(file("velmor.ini"), changes, error), 1) << error;
    std::string text = read_text(file("velmor.ini"));
    std::vector<std::string> lines = changed_lines(shipped_ini(), text);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0], c.line);
    // Read again, the record holds the change.
    ASSERT_EQ(read_config(file("velmor.ini"), error), 1) << error;
    EXPECT_TRUE(config_changes(conf, edited).empty());
  }
}

TEST_F(ConfigSave, AFailedWriteKeepsTheFile) {
  write("velmor.ini", shipped_ini());
  std::string error;
  ASSERT_EQ(read_config(file("velmor.ini"), error), 1) << error;
  EmulatorConfig edited = conf;
  edited.winscale = 4;
  EXPECT_EQ(save_config_changes(file("missing.ini"), config_changes(conf, edited), error), 0);
  EXPECT_EQ(error, "No such file or directory");
  // A file the user made read-only stays as it is.
  std::filesystem::permissions(file("velmor.ini"), std::filesystem::perms::owner_read);
  EXPECT_EQ(save_config_changes(file("velmor.ini"), config_changes(conf, edited), error), 0);
  EXPECT_EQ(error, "Permission denied");
  EXPECT_EQ(read_text(file("velmor.ini")), shipped_ini());
  std::filesystem::permissions(file("velmor.ini"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  if (geteuid() != 0) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(save_config_changes(file("velmor.ini"), config_changes(conf, edited), error), 0);
    EXPECT_EQ(read_text(file("velmor.ini")), shipped_ini());
  }
}
