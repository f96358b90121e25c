// The file dialogs' directory listing and the load and save actions that use the dialogs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/file_browser.h"
#include "media/fileload.h"
#include "test_actions_util.h"

namespace {

namespace fs = std::filesystem;

// Creates the file or truncates an old one. The directory must already exist, because a stream
// makes no directories.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Puts "/" before directories, so comparing two lists checks the kind of an entry as well as its
// name and place. The way up shows as "/..".
std::vector<std::string> names(const FileBrowser& b) {
  std::vector<std::string> out;
  for (const BrowserEntry& e : b.entries) out.push_back((e.is_dir ? "/" : "") + e.name);
  return out;
}

// Builds a small directory tree on disk and points a browser at its root. The process id in the
// root's name keeps parallel runs apart.
class FileBrowserListing : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("velmor-browser-" + std::to_string(getpid()));
    // Clears what an earlier process with the same id may have left, since an extra file would
    // break the exact listings below.
    fs::remove_all(root);
    fs::create_directories(root / "games" / "arcade");
    fs::create_directories(root / "Docs");
    // Only the names matter here: mixed case, a "$" extension, files below the root, and
    // "zz.sna.bak", which holds ".sna" but does not end in it.
    for (const char* f : {"b.SNA", "a.z80", "c.tap", "readme.txt", "disk.$C", "games/jet.sna",
                          "games/arcade/pac.tzx", "zz.sna.bak"})
      write_file(root / f, {1, 2, 3});
    b.dir = root.string();
  }
  // Google Test calls this after a failed ASSERT too, so the tree goes away either way.
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
  FileBrowser b;
};

// Matching ignores case and covers the whole name, "?" stands for one character (so "$BB" fails
// "*.$?"), and an empty item in the list matches nothing without spoiling the others.
TEST(FileBrowser, PatternLists) {
  struct Case {
    const char* patterns;
    const char* name;
    bool match;
  } cases[] = {
      {"*.sna;*.z80", "GAME.SNA", true},   {"*.sna;*.z80", "game.z80", true},
      {"*.sna;*.z80", "game.tap", false},  {"*.sna;*.z80", "game.sna.bak", false},
      {"*.trd;*.$?", "prog.$B", true},     {"*.trd;*.$?", "prog.$BB", false},
      {"*.sna;;", "x.sna", true},          {"", "x.sna", false},
      {"*.tap;*.zip", "pack.ZIP", true},   {"*.tap", "tap", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pattern_list_match(c.patterns, c.name), c.match) << c.patterns << " " << c.name;
}

// Directories are listed whatever the patterns. Files sort without regard to case: by plain
// character codes "b.SNA" would come before "a.z80".
TEST_F(FileBrowserListing, DirectoriesFirstThenMatchingFilesByName) {
  struct Case {
    const char* patterns;
    std::vector<std::string> listing;
  } cases[] = {
      {"*.sna;*.z80;*.tap", {"/..", "/Docs", "/games", "a.z80", "b.SNA", "c.tap"}},
      {"*.trd;*.$?", {"/..", "/Docs", "/games", "disk.$C"}},
      {"*.csw", {"/..", "/Docs", "/games"}},
  };
  for (const Case& c : cases) {
    // The same browser is refreshed for all the cases, so a refresh has to replace the old
    // entries, not add to them.
    EXPECT_EQ(browser_refresh(b, c.patterns), 1);
    EXPECT_EQ(names(b), c.listing) << c.patterns;
  }
}

// Entering changes the directory and takes no patterns, so a refresh follows before the names are
// compared. Two steps up from games/arcade must give back exactly the root's string, with no ".."
// left in it.
TEST_F(FileBrowserListing, GoingDownAndUp) {
  ASSERT_EQ(browser_enter(b, "games"), 1);
  EXPECT_EQ(b.dir, (root / "games").string());
  browser_refresh(b, "*.sna;*.tzx");
  EXPECT_EQ(names(b), (std::vector<std::string>{"/..", "/arcade", "jet.sna"}));
  ASSERT_EQ(browser_enter(b, "arcade"), 1);
  browser_refresh(b, "*.sna;*.tzx");
  EXPECT_EQ(names(b), (std::vector<std::string>{"/..", "pac.tzx"}));
  ASSERT_EQ(browser_enter(b, ".."), 1);
  ASSERT_EQ(browser_enter(b, ".."), 1);
  EXPECT_EQ(b.dir, root.string());

  // Files and missing names are not entered; the browser stays where it is.
  EXPECT_EQ(browser_enter(b, "a.z80"), 0);
  EXPECT_EQ(browser_enter(b, "nothere"), 0);
  EXPECT_EQ(b.dir, root.string());

  // The root has no way up.
  FileBrowser top{"/", {}};
  browser_refresh(top, "*");
  // An ASSERT, because front() on an empty vector is undefined.
  ASSERT_FALSE(top.entries.empty());
  EXPECT_NE(top.entries.front().name, "..");
  // Going up from "/" counts as a success that leaves the directory as it was, unlike the 0 for a
  // file or a missing name.
  EXPECT_EQ(browser_enter(top, ".."), 1);
  EXPECT_EQ(top.dir, "/");
}

// Relative names are joined to the browser's directory and absolute ones replace it. "." and ".."
// are folded and a trailing slash is dropped, also for paths that do not exist, as a save needs.
// An empty name stays empty and does not turn into the directory.
TEST_F(FileBrowserListing, NamesResolveToAbsolutePaths) {
  struct Case {
    std::string typed, path;
  } cases[] = {
      {"a.z80", (root / "a.z80").string()},
      {"games/jet.sna", (root / "games" / "jet.sna").string()},
      {"games/../c.tap", (root / "c.tap").string()},
      {"./new game.sna", (root / "new game.sna").string()},
      {"/tmp/x/../y.sna", "/tmp/y.sna"},
      {"games/", (root / "games").string()},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(browser_resolve(b, c.typed), c.path) << c.typed;
  EXPECT_EQ(browser_parent((root / "games" / "jet.sna").string()), (root / "games").string());
  EXPECT_EQ(browser_parent("/x.sna"), "/");
}

TEST_F(FileBrowserListing, StartDirectoryFallsBackToTheCurrentOne) {
  // The empty last part adds a trailing slash, so the input ends in "games/../Docs/" and has to
  // come back as plain "Docs".
  EXPECT_EQ(browser_start_directory((root / "games" / ".." / "Docs" / "").string()), (root / "Docs").string());
  std::string cwd = fs::current_path().string();
  EXPECT_EQ(browser_start_directory((root / "nothere").string()), cwd);
  EXPECT_EQ(browser_start_directory((root / "a.z80").string()), cwd);
  EXPECT_EQ(browser_start_directory(""), cwd);
}

// Answers the file dialogs with the paths it is given, in order, and records what it saw.
class ScriptedFileDialogs final : public HostDialogs {
 public:
  // Used up from the front. Once it is empty, a dialog returns an empty path, which the tests use
  // as Cancel.
  std::vector<std::string> answers;
  // Copies taken before answer() changes the request, so filter_index here is the one the action
  // asked for.
  std::vector<FileDialogRequest> opens, saves;
  std::vector<std::string> boxes;
  // Written into the request on every answer, a cancelled one included.
  int chosen_filter = 0;
  // Keeps the box as "title|text" and gives the caller's own default, so no test waits for a user.
  MsgAnswer message_box(const char* title, const char* text, MsgButtons, MsgIcon,
                        MsgAnswer default_answer) override {
    boxes.push_back(std::string(title) + "|" + text);
    return default_answer;
  }
  std::string open_file(FileDialogRequest& request) override {
    opens.push_back(request);
    return answer(request);
  }
  std::string save_file(FileDialogRequest& request) override {
    saves.push_back(request);
    return answer(request);
  }

 private:
  std::string answer(FileDialogRequest& request) {
    request.filter_index = chosen_filter;
    if (answers.empty()) return std::string();
    std::string a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

class FileBrowserActions : public actions_test::MachineFixture {
 protected:
  void SetUp() override {
    // The base comes first, so that the scripted dialogs are installed in a machine already set
    // up.
    MachineFixture::SetUp();
    host.dialogs = &dialogs;
  }
  // A 48K snapshot whose program counter (on the stack) is 0x8123 and whose screen is 0x5A.
  fs::path small_sna(const char* name) {
    // A 27-byte header, then 48K of memory from 0x4000 up, so address A is at 27 + A - 0x4000.
    std::vector<uint8_t> sna(27 + 49152, 0);
    sna[23] = 0x00, sna[24] = 0x90;  // SP = 0x9000
    sna[25] = 1;                     // IM 1
    for (size_t i = 0; i < 6912; i++) sna[27 + i] = 0x5A;
    // Loading pops the program counter from SP, low byte first. 0x9000 is at offset 27 + 0x5000 =
    // 20507, and 0x23 then 0x81 give 0x8123.
    sna[27 + 0x9000 - 0x4000] = 0x23, sna[27 + 0x9001 - 0x4000] = 0x81;
    fs::path p = dir / name;
    write_file(p, sna);
    return p;
  }
  ScriptedFileDialogs dialogs;
};

TEST_F(FileBrowserActions, LoadOpensTheDialogAndLoadsTheChoice) {
  fs::path sna = small_sna("game.sna");
  conf.beta128 = 0;
  // An unpacker for zip adds "*.zip" to the first filter's patterns but leaves its description
  // alone.
  conf.arc_unpackers = {"zip=unzip -o %s"};
  dialogs.answers = {sna.string()};
  run_action("main.load");
  ASSERT_EQ(dialogs.opens.size(), 1u);
  // Refers into dialogs.opens. The second load below appends to that vector and may move its
  // elements, so r must not be used after it.
  const FileDialogRequest& r = dialogs.opens[0];
  EXPECT_STREQ(r.title, "Load Snapshot / Disk / Tape");
  EXPECT_EQ(r.filter_index, 0);
  // Everything it reads, then by kind, then all files.
  ASSERT_EQ(r.filters.size(), 4u);
  EXPECT_EQ(r.filters[0].description, "ZX files (sna,z80,sp,szx,tap,tzx,csw)");
  EXPECT_EQ(r.filters[0].patterns, "*.sna;*.z80;*.sp;*.szx;*.tap;*.tzx;*.csw;*.zip");
  EXPECT_EQ(r.filters[1].description, "Snapshots (sna,z80,sp,szx)");
  EXPECT_EQ(r.filters[2].description, "Tapes (tap,tzx,csw)");
  EXPECT_EQ(r.filters[3].description, "All files");
  EXPECT_EQ(cpu.pc, 0x8123);
  EXPECT_EQ(*cpu.direct_mem(0x4000), 0x5A);
  EXPECT_TRUE(dialogs.boxes.empty());

  // The next open starts where the chosen file was.
  dialogs.answers.clear();
  // This one is cancelled, but the request is recorded before the answer, so its directory can
  // still be checked.
  run_action("main.load");
  ASSERT_EQ(dialogs.opens.size(), 2u);
  EXPECT_EQ(dialogs.opens[1].directory, dir.string());
}

TEST_F(FileBrowserActions, LoadFiltersWithBetaDiskAndTheChosenFilterPicksTheDrive) {
  conf.beta128 = 1;
  conf.arc_unpackers = {};
  // Filter 2 has to select drive 2 even though the chosen file is a snapshot: the filter decides,
  // not the kind of file.
  dialogs.chosen_filter = 2;
  dialogs.answers = {small_sna("x.sna").string()};
  run_action("main.load");
  ASSERT_EQ(dialogs.opens.size(), 1u);
  const std::vector<FileFilter>& f = dialogs.opens[0].filters;
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0].description, "all (sna,z80,sp,szx,tap,tzx,csw,trd,scl,fdi,td0,udi,isd,pro,hobeta)");
  EXPECT_EQ(f[6].description, "All files");
  EXPECT_EQ(f[3].description, "Disk D (trd,scl,fdi,td0,udi,isd,pro,hobeta)");
  EXPECT_EQ(f[3].patterns, "*.trd;*.scl;*.fdi;*.udi;*.td0;*.isd;*.pro;*.$?");
  EXPECT_EQ(current_drive, 2);  // "Disk C"
  EXPECT_EQ(cpu.pc, 0x8123);
}

TEST_F(FileBrowserActions, CancelAndFailedLoads) {
  // Marker values: a cancelled or failed load must leave the program counter and the screen byte
  // as they are.
  cpu.pc = 0x1234;
  poke(0x4000, {0x11});
  run_action("main.load");  // cancelled
  EXPECT_EQ(dialogs.opens.size(), 1u);
  EXPECT_EQ(cpu.pc, 0x1234);
  EXPECT_EQ(*cpu.direct_mem(0x4000), 0x11);
  EXPECT_TRUE(dialogs.boxes.empty());

  fs::path junk = dir / "junk.sna";
  // Ten bytes are fewer than the 27 of an SNA header, so the extension alone must not get the file
  // accepted.
  write_file(junk, std::vector<uint8_t>(10, 0x42));
  dialogs.answers = {junk.string()};
  run_action("main.load");
  EXPECT_EQ(cpu.pc, 0x1234);
  // The box names the file and why it did not load.
  EXPECT_EQ(dialogs.boxes,
            (std::vector<std::string>{"loading error|" + junk.string() + ": not a snapshot, tape or disk image"}));
  dialogs.boxes.clear();
  dialogs.answers = {(dir / "gone.z80").string()};
  run_action("main.load");
  EXPECT_EQ(dialogs.boxes, (std::vector<std::string>{"loading error|" + (dir / "gone.z80").string() + ": not found"}));
}

TEST_F(FileBrowserActions, SaveWritesASnapshotThroughTheDialog) {
  poke(0x4000, {0x77, 0x66});
  run_action("main.save");  // cancelled: nothing written
  ASSERT_EQ(dialogs.saves.size(), 1u);
  EXPECT_STREQ(dialogs.saves[0].title, "Save Snapshot / Disk / Tape as");
  ASSERT_EQ(dialogs.saves[0].filters.size(), 3u);
  EXPECT_EQ(dialogs.saves[0].filters[0].description, "ZX-Spectrum 128K snapshot (SNA)");
  EXPECT_EQ(dialogs.saves[0].filters[0].patterns, "*.sna");
  EXPECT_EQ(dialogs.saves[0].filters[1].patterns, "*.z80");
  EXPECT_EQ(dialogs.saves[0].filters[2].patterns, "*.szx");
  // Counted after the cancelled save. The later check for before + 1 also catches a stray "saved"
  // left beside "saved.sna".
  size_t before = std::distance(fs::directory_iterator(dir), fs::directory_iterator());

  // No extension: the action adds the one of the chosen filter, here ".sna" for filter 0.
  fs::path out = dir / "saved";
  dialogs.answers = {out.string()};
  run_action("main.save");
  ASSERT_TRUE(fs::exists(dir / "saved.sna"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), long(before + 1));
  std::ifstream in(dir / "saved.sna", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 29u);
  // Offset 27 is the first byte after the header, address 0x4000, where the test poked 0x77.
  EXPECT_EQ(uint8_t(bytes[27]), 0x77);
  EXPECT_EQ(uint8_t(bytes[28]), 0x66);

  // The save dialog keeps its own directory: the file's.
  run_action("main.save");
  ASSERT_EQ(dialogs.saves.size(), 3u);
  EXPECT_EQ(dialogs.saves[2].directory, dir.string());

  // The Z80 and SZX filters write those formats, which read back.
  for (int filter : {1, 2}) {
    dialogs.chosen_filter = filter;
    dialogs.answers = {out.string()};
    run_action("main.save");
    fs::path written = dir / (filter == 1 ? "saved.z80" : "saved.szx");
    ASSERT_TRUE(fs::exists(written)) << written;
    EXPECT_EQ(status(), "saved " + written.string());
    // Wipes the byte first, so that 0x77 afterwards can come only from the file.
    poke(0x4000, {0x00});
    ASSERT_EQ(load_file(written.c_str()), 1) << load_error;
    EXPECT_EQ(*cpu.direct_mem(0x4000), 0x77);
  }
}

TEST_F(FileBrowserActions, HeadlessDialogsCancel) {
  // Must follow SetUp, which installed the scripted dialogs that this test does without.
  host_use_headless();
  cpu.pc = 0x4321;
  // Capture has to start before the action, as the headless dialog prints its title and its answer
  // to stdout.
  testing::internal::CaptureStdout();
  run_action("main.load");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Load Snapshot / Disk / Tape"), std::string::npos);
  EXPECT_NE(out.find("Cancel"), std::string::npos);
  EXPECT_EQ(cpu.pc, 0x4321);
}

}  // namespace
