// The paths rule and locating the configuration file.
#include "test_config_util.h"

using ConfigPaths = ConfigDir;

TEST_F(ConfigPaths, PathsRule) {
  config_base_dir = "/opt/velmor";
  struct Case { const char* value; const char* want; };
  const Case cases[] = {
      {"", ""},
      {"roms/a.rom", "/opt/velmor/roms/a.rom"},
      {"roms\\a.rom", "/opt/velmor/roms/a.rom"},
      {"a.rom:2", "/opt/velmor/a.rom:2"},
      {"/usr/share/a.rom", "/usr/share/a.rom"},
      {"c:\\emu\\a.rom", "c:\\emu\\a.rom"},
      {"\\emu\\a.rom", "/emu/a.rom"},
      {".\\cfg\\a.rom", "./cfg/a.rom"},
      {"?", "/opt/velmor"},
      {"?ignored/rest", "/opt/velmor"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_path(c.value), c.want) << c.value;
}

TEST_F(ConfigPaths, LocatingTheFile) {
  write("bin/velmor.ini", "x");
  write("bin/other.ini", "x");
  write("cfg/custom.ini", "x");
  write("user/velmor.ini", "x");
  write("user/only-user.ini", "x");
  const std::string exe = file("bin/velmor");
  struct Case {
    std::vector<std::string> args;
    std::string user;  // user configuration directory ("" for none)
    std::string path, base;
  };
  const Case cases[] = {
      {{}, "", file("bin/velmor.ini"), file("bin")},
      {{"-i", "other.ini"}, "", file("bin/other.ini"), file("bin")},
      {{"/I", "other.ini"}, "", file("bin/other.ini"), file("bin")},
      {{"-i", file("cfg/custom.ini")}, "", file("cfg/custom.ini"), file("bin")},
      {{"-i", file("cfg\\custom.ini")}, "", file("cfg/custom.ini"), file("bin")},
      {{"-i", "nope.ini", "game.tap", "-I", "other.ini"}, "", file("bin/other.ini"), file("bin")},
      {{"-i", "only-user.ini"}, file("user"), file("user/only-user.ini"), file("user")},
      {{}, file("user"), file("bin/velmor.ini"), file("bin")},  // beside the executable first
  };
  for (const Case& c : cases) {
    ConfigLocation where;
    std::string error;
    EXPECT_EQ(locate_config(exe, c.args, c.user, where, error), 1) << error;
    EXPECT_EQ(where.path, c.path);
    EXPECT_EQ(where.base_dir, c.base);
  }
}

TEST_F(ConfigPaths, DefaultNameFollowsTheExecutable) {
  write("velmor-dbg.ini", "x");
  write("user/velmor.ini", "x");
  ConfigLocation where;
  std::string error;
  ASSERT_EQ(locate_config(file("velmor-dbg.exe"), {}, "", where, error), 1);
  EXPECT_EQ(where.path, file("velmor-dbg.ini"));
  // An installed binary with no file beside it uses the user's configuration directory.
  ASSERT_EQ(locate_config("/usr/bin/velmor", {}, file("user"), where, error), 1);
  EXPECT_EQ(where.path, file("user/velmor.ini"));
  EXPECT_EQ(where.base_dir, file("user"));
}

TEST_F(ConfigPaths, MissingFileIsFatal) {
  struct Case { std::vector<std::string> args; };
  const Case cases[] = {{{}}, {{"-i", "nothing.ini"}}, {{"-i", "./no/such.ini"}}};
  for (const Case& c : cases) {
    ConfigLocation where;
    std::string error;
    EXPECT_EQ(locate_config(file("velmor"), c.args, file("user"), where, error), 0);
    EXPECT_EQ(error, "config file not found");
  }
}

TEST_F(ConfigPaths, RelativeKeysResolveAgainstTheProgramDirectory) {
  load_ok("[MISC]\nHelp=doc/help.html\n[Beta128]\nBOOT=/boot.$b\n"
          "[AUTOLOAD]\ndiskA=games\\a.trd\nsnapshot=?\n");
  EXPECT_EQ(std::string(conf.help), file("doc/help.html"));
  EXPECT_STREQ(conf.boot, "/boot.$b");
  EXPECT_EQ(std::string(conf.autoload_disk[0]), file("games/a.trd"));
  EXPECT_EQ(std::string(conf.autoload_snapshot), dir);
  EXPECT_STREQ(conf.autoload_disk[1], "");
}

TEST_F(ConfigPaths, StartingDirectoryIsRecordedInFull) {
  std::filesystem::create_directories(file("games/tapes"));
  load_ok("[MISC]\nDIR=" + file("games/tapes/../tapes") + "\n");
  EXPECT_EQ(std::string(conf.dir), file("games/tapes"));
  load_ok("[MISC]\nDIR=" + file("missing") + "\n");
  EXPECT_EQ(std::string(conf.dir), file("missing"));  // kept as written
}

TEST_F(ConfigPaths, LoadingForTheRunningExecutable) {
  write("elsewhere/my.ini", "[*]\nVELMOR=0.38.0\n[ULA]\nFrame=70000\n[MISC]\nHelp=h.html\n");
  std::string error;
  ASSERT_EQ(load_config({"game.tap", "-i", file("elsewhere/my.ini")}, error), 1) << error;
  EXPECT_EQ(conf.frame_tstates, 70000u);
  // Relative paths stay with the executable's directory, not the file's.
  std::string exe_dir = executable_path();
  exe_dir.resize(exe_dir.rfind('/'));
  EXPECT_EQ(config_base_dir, exe_dir);
  EXPECT_EQ(std::string(conf.help), exe_dir + "/h.html");
  EXPECT_EQ(load_config({"-i", file("elsewhere/none.ini")}, error), 0);
  EXPECT_EQ(error, "config file not found");
}

TEST_F(ConfigPaths, OverlongPathIsDroppedNotCut) {
  std::string name(300, 'r');
  load_ok("[Beta128]\nBOOT=" + name + "\n[ROM.default]\nsos=/" + name + "\n");
  EXPECT_STREQ(conf.boot, "");
  EXPECT_STREQ(conf.sos_rom, "");
  EXPECT_TRUE(said("path too long in [Beta128] BOOT: " + file(name)));
  EXPECT_EQ(config_messages.size(), 2u);
}
