// The paths rule and locating the configuration file.
#include <optional>

#include "test_config_util.h"
#include "test_util.h"

// Checks how paths in the configuration are resolved, how the configuration file is found, and
// which folders then serve for reading and writing. The lookup tests build a small tree in the
// test directory, describe it with search_in and hand that to locate_config, which reports its
// result in a ConfigLocation. Tests that need environment variables change them through with_env,
// which puts the old values back. Others set globals such as config_base_dir, data_dirs and
// write_dir, or load a configuration and read the resolved paths from conf.
class ConfigPaths : public ConfigDir {
 protected:
  // A search as the environment would give it, over folders of the test directory.
  PathSearch search_in(const std::string& exe, bool installed) const {
    // This only builds strings, so a test creates just the files it wants found. The order of
    // data_dirs matters: shared.ini exists in both folders and must come from usr/share.
    PathSearch s;
    s.exe_path = file(exe);
    s.installed = installed;
    s.user_config = file("home/.config/velmor");
    s.user_data = file("home/.local/share/velmor");
    s.data_dirs = {file("usr/share/velmor"), file("opt/share/velmor")};
    return s;
  }
};

TEST_F(ConfigPaths, PathsRule) {
  config_base_dir = "/opt/velmor";
  struct Case { const char* value; const char* want; };
  // Relative values are joined to the base, while a leading slash, dot or drive letter prevents
  // that. Backslashes become slashes except after a drive letter, a ":2" suffix survives, and "?"
  // gives the base itself, whatever follows it.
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
  write("home/.config/velmor/only-user.ini", "x");
  write("home/.config/velmor/both.ini", "x");
  write("usr/share/velmor/both.ini", "x");
  write("usr/share/velmor/shared.ini", "x");
  write("opt/share/velmor/shared.ini", "x");
  write("opt/share/velmor/late.ini", "x");
  struct Case {
    std::vector<std::string> args;
    std::string path, base;
  };
  const std::string bin = file("bin"), user = file("home/.config/velmor");
  // When -i is repeated the last one counts, so the missing nope.ini does no harm. A bare name
  // moves the base to the folder where it was found, but a file given by path leaves the base at
  // the executable's folder, as with cfg/custom.ini and bin.
  const Case cases[] = {
      {{}, file("bin/velmor.ini"), bin},
      {{"-i", "other.ini"}, file("bin/other.ini"), bin},
      {{"/I", "other.ini"}, file("bin/other.ini"), bin},
      {{"-i", file("cfg/custom.ini")}, file("cfg/custom.ini"), bin},
      {{"-i", file("cfg\\custom.ini")}, file("cfg/custom.ini"), bin},
      {{"-i", "nope.ini", "game.tap", "-I", "other.ini"}, file("bin/other.ini"), bin},
      {{"-i", "only-user.ini"}, user + "/only-user.ini", user},
      {{"-i", "both.ini"}, user + "/both.ini", user},  // the user's folder before the data
      {{"-i", "shared.ini"}, file("usr/share/velmor/shared.ini"), file("usr/share/velmor")},
      {{"-i", "late.ini"}, file("opt/share/velmor/late.ini"), file("opt/share/velmor")},
  };
  for (const Case& c : cases) {
    ConfigLocation where;
    std::string error;
    EXPECT_EQ(locate_config(search_in("bin/velmor", false), c.args, where, error), 1) << error;
    EXPECT_EQ(where.path, c.path);
    EXPECT_EQ(where.base_dir, c.base);
    EXPECT_EQ(where.write_dir, c.base) << "a copy that is not installed writes beside its file";
    EXPECT_FALSE(where.copied) << "only the default file is copied";
  }
}

TEST_F(ConfigPaths, DefaultNameFollowsTheExecutable) {
  write("velmor-dbg.ini", "x");
  write("home/.config/velmor/velmor.ini", "x");
  ConfigLocation where;
  std::string error;
  // The extension is replaced, not appended to: velmor-dbg.exe looks for velmor-dbg.ini.
  ASSERT_EQ(locate_config(search_in("velmor-dbg.exe", false), {}, where, error), 1);
  EXPECT_EQ(where.path, file("velmor-dbg.ini"));
  ASSERT_EQ(locate_config(search_in("usr/bin/velmor", true), {}, where, error), 1);
  EXPECT_EQ(where.path, file("home/.config/velmor/velmor.ini"));
  EXPECT_EQ(where.base_dir, file("home/.config/velmor"));
}

TEST_F(ConfigPaths, InstalledCopyStartsFromTheSharedDefault) {
  write("usr/share/velmor/velmor.ini", "[*]\nVELMOR=0.38.0\n");
  const PathSearch search = search_in("usr/bin/velmor", true);
  ConfigLocation first, second;
  std::string error;
  ASSERT_EQ(locate_config(search, {}, first, error), 1) << error;
  const std::string copy = file("home/.config/velmor/velmor.ini");
  EXPECT_TRUE(first.copied);
  EXPECT_EQ(first.path, copy);
  EXPECT_EQ(first.base_dir, file("home/.config/velmor"));
  EXPECT_EQ(first.write_dir, file("home/.local/share/velmor")) << "never the installed folders";
  EXPECT_EQ(read_bytes(copy), read_bytes(file("usr/share/velmor/velmor.ini")));
  // A directory_iterator is a single-pass range, so the entries are used up once std::distance has
  // counted them.
  auto entries = std::filesystem::directory_iterator(file("home/.config/velmor"));
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 1) << "no temporary left behind";
  // The user's copy is theirs from now on: a changed shared default does not replace it.
  write("home/.config/velmor/velmor.ini", "mine");
  ASSERT_EQ(locate_config(search, {}, second, error), 1);
  EXPECT_FALSE(second.copied);
  EXPECT_EQ(second.path, copy);
  EXPECT_EQ(read_bytes(copy), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
  // A file named by path is read where it is; relative keys stay with the user's folder.
  write("cfg/custom.ini", "x");
  ASSERT_EQ(locate_config(search, {"-i", file("cfg/custom.ini")}, second, error), 1);
  EXPECT_EQ(second.base_dir, file("home/.config/velmor"));
  EXPECT_EQ(second.write_dir, file("home/.local/share/velmor"));
}

TEST_F(ConfigPaths, UnwritableUserFolderReadsTheSharedDefaultInPlace) {
  write("usr/share/velmor/velmor.ini", "x");
  // A plain file in the folder's place makes creating anything below it fail even for root, which
  // permission bits would not do.
  write("home/.config", "a file where the folder should be");
  ConfigLocation where;
  std::string error;
  // A failed copy is not fatal: the result is still 1, with the shared file as the path.
  ASSERT_EQ(locate_config(search_in("usr/bin/velmor", true), {}, where, error), 1);
  EXPECT_FALSE(where.copied);
  EXPECT_EQ(where.path, file("usr/share/velmor/velmor.ini"));
  EXPECT_EQ(where.write_dir, file("home/.local/share/velmor"));
}

TEST_F(ConfigPaths, MissingFileIsFatal) {
  struct Case { std::vector<std::string> args; };
  // The three cases are the default name, a bare name that is searched for, and a file given by
  // path.
  const Case cases[] = {{{}}, {{"-i", "nothing.ini"}}, {{"-i", "./no/such.ini"}}};
  for (const Case& c : cases) {
    ConfigLocation where;
    std::string error;
    EXPECT_EQ(locate_config(search_in("velmor", true), c.args, where, error), 0);
    EXPECT_EQ(error, "config file not found");
  }
}

// Runs `body` with the environment variables set as given ("" unsets), then restores them.
template <class F>
static void with_env(const std::vector<std::pair<const char*, std::string>>& vars, F body) {
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const auto& [name, value] : vars) {
    const char* old = getenv(name);
    // The old value is copied into a string because setenv may invalidate the pointer from getenv.
    // The optional keeps a variable that was unset apart from one that was set but empty.
    saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
  }
  // A failed ASSERT in the body returns from the lambda alone, so the restore below still runs. It
  // is not run if the body throws.
  body();
  // Names must not repeat in vars: a second entry would save the value the first had just set, and
  // that would be restored last.
  for (const auto& [name, value] : saved) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
}

TEST_F(ConfigPaths, SearchFromTheEnvironment) {
  // With usr/share/velmor present, an executable in usr/bin is expected to count as installed,
  // while build/velmor is not.
  std::filesystem::create_directories(file("usr/share/velmor"));
  std::filesystem::create_directories(file("usr/bin"));
  // The relative XDG_DATA_HOME is ignored in favour of the folder under HOME. Of the three
  // XDG_DATA_DIRS entries, "data" is dropped and "/usr/share/" loses its trailing slash before
  // velmor is added.
  with_env({{"HOME", file("home")}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "relative/ignored"},
            {"XDG_DATA_DIRS", file("usr/share") + ":data:/usr/share/"}},
           [&] {
             PathSearch s = path_search_from_env(file("usr/bin/velmor"));
             EXPECT_TRUE(s.installed);
             EXPECT_EQ(s.user_config, file("home/.config/velmor"));
             EXPECT_EQ(s.user_data, file("home/.local/share/velmor"));
             // The copy's own folder once, the relative entry left out.
             EXPECT_EQ(s.data_dirs, (std::vector<std::string>{file("usr/share/velmor"), "/usr/share/velmor"}));
           });
  with_env({{"HOME", ""}, {"XDG_CONFIG_HOME", file("cfg")}, {"XDG_DATA_HOME", file("data")},
            {"XDG_DATA_DIRS", ""}},
           [&] {
             PathSearch s = path_search_from_env(file("build/velmor"));
             EXPECT_FALSE(s.installed);
             EXPECT_EQ(s.user_config, file("cfg/velmor"));
             EXPECT_EQ(s.user_data, file("data/velmor"));
             // The extra parentheses stop the preprocessor from splitting the macro's arguments at
             // the comma inside the braces.
             EXPECT_EQ(s.data_dirs, (std::vector<std::string>{"/usr/local/share/velmor", "/usr/share/velmor"}));
           });
  // With nothing to build on, the folders are empty strings and not paths at the root such as
  // "/.config/velmor".
  with_env({{"HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}}, [&] {
    PathSearch s = path_search_from_env(file("usr/bin/velmor"));
    EXPECT_EQ(s.user_config, "");
    EXPECT_EQ(s.user_data, "");
  });
}

TEST_F(ConfigPaths, FilesToReadFallBackOnTheDataFolders) {
  write("own.rom", "x");
  write("usr/share/velmor/roms/dos.rom", "x");
  write("usr/share/velmor/own.rom", "x");
  // data_dirs is a global, so it is put back at the end. The checks use EXPECT, which carries on
  // after a failure and so reaches that line.
  std::vector<std::string> saved = data_dirs;
  data_dirs = {file("missing"), file("usr/share/velmor")};
  EXPECT_EQ(find_data_file("own.rom"), file("own.rom")) << "the program's directory first";
  EXPECT_EQ(find_data_file("roms/dos.rom"), file("usr/share/velmor/roms/dos.rom"));
  // The ":1" offset is not part of the file name: it is left out of the search and put back on the
  // result.
  EXPECT_EQ(find_data_file("roms\\dos.rom:1"), file("usr/share/velmor/roms/dos.rom:1"));
  // A file found nowhere still gets its path in the program's directory, and not an empty string.
  EXPECT_EQ(find_data_file("roms/none.rom"), file("roms/none.rom"));
  EXPECT_EQ(find_data_file("/abs/dos.rom"), "/abs/dos.rom");
  EXPECT_EQ(find_data_file(""), "");
  data_dirs = saved;
}

TEST_F(ConfigPaths, WriteFolderIsCreatedOnDemand) {
  write_dir = file("home/.local/share/velmor");
  EXPECT_EQ(write_path("CMOS"), file("home/.local/share/velmor/CMOS"));
  EXPECT_TRUE(std::filesystem::is_directory(write_dir));
  write_dir = "";
  EXPECT_EQ(write_path("CMOS"), "") << "no folder to write to";
  // The slash at the end of HOME must not upset the match, and HOME must match whole folder names:
  // "homeless" merely begins with the same letters and stays as it is.
  with_env({{"HOME", file("home") + "/"}}, [&] {
    EXPECT_EQ(display_path(file("home/.local/share/velmor/qsave1.sna")), "~/.local/share/velmor/qsave1.sna");
    EXPECT_EQ(display_path(file("homeless/x")), file("homeless/x"));
    EXPECT_EQ(display_path(file("home")), file("home"));
  });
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
  // The folder has to exist for the ".." to be worked out; the missing one below is not changed.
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
  // Cuts off the last slash and the name after it, so "/a/b/velmor" becomes "/a/b". The path must
  // contain a slash, or resize would be given npos.
  exe_dir.resize(exe_dir.rfind('/'));
  EXPECT_EQ(config_base_dir, exe_dir);
  EXPECT_EQ(std::string(conf.help), exe_dir + "/h.html");
  EXPECT_EQ(load_config({"-i", file("elsewhere/none.ini")}, error), 0);
  EXPECT_EQ(error, "config file not found");
}

TEST_F(ConfigPaths, OverlongPathIsDroppedNotCut) {
  std::string name(300, 'r');
  // BOOT becomes too long when joined to the base, while sos is absolute and too long by itself.
  // Both end up empty, since a shortened path could name a different file, and each accounts for
  // one message.
  load_ok("[Beta128]\nBOOT=" + name + "\n[ROM.default]\nsos=/" + name + "\n");
  EXPECT_STREQ(conf.boot, "");
  EXPECT_STREQ(conf.sos_rom, "");
  EXPECT_TRUE(said("path too long in [Beta128] BOOT: " + file(name)));
  EXPECT_EQ(config_messages.size(), 2u);
}
