// The file front end: type detection, load file, archives through external unpackers,
// command-line loads and snapshot saving.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/emul.h"
#include "config/config.h"
#include "core/memory.h"
#include "core/z80.h"
#include "host/dialogs.h"
#include "host/host.h"
#include "media/archive.h"
#include "media/fileload.h"
#include "media/snapshot.h"
#include "media/tape.h"
#include "private_fs.h"
#include "test_util.h"
#include "recording_dialogs.h"

namespace fs = std::filesystem;

namespace {
using Bytes = std::vector<uint8_t>;

// Replaces whatever the path held before. The stream closes on return, so the bytes are on disk
// before the test opens the file; an empty vector gives an empty file.
void write_file(const fs::path& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Builds a file that carries a signature over 0x11 filler. The size must be at least the length of
// the prefix, because the copy is not bounded by it. The terminating zero is not copied, so the
// byte after the signature stays 0x11.
Bytes with_prefix(const char* prefix, size_t size) {
  Bytes b(size, 0x11);
  memcpy(b.data(), prefix, strlen(prefix));
  return b;
}

// A TAP of a program named "t": its header and a 10-byte body.
Bytes small_tap() {
  Bytes tap;
  for (Bytes block : {Bytes{0x00, 0x00, 't', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 10, 0, 0, 0, 10, 0},
                      Bytes{0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}) {
    // The last byte of a block is the XOR of the bytes before it, flag included, so a whole block
    // XORs to zero. The header becomes 19 bytes and the body 12; with two length bytes before each
    // block, the tape is 2 + 19 + 2 + 12 = 35 bytes.
    uint8_t x = 0;
    for (uint8_t v : block) x ^= v;
    block.push_back(x);
    tap.push_back(uint8_t(block.size()));
    // High byte of the length word. A constant zero is enough while a block with its checksum
    // stays under 256 bytes.
    tap.push_back(0);
    tap.insert(tap.end(), block.begin(), block.end());
  }
  return tap;
}

// A global, because host_choose_from_list is a plain function pointer and choose_second has no
// object to keep the list in. SetUp empties it.
std::vector<std::string> offered;
int choose_second(const char*, const std::vector<std::string>& names) {
  offered = names;
  return names.size() > 1 ? 1 : 0;
}

// The loader works on globals: conf, host.dialogs, host_choose_from_list, the tape and TMPDIR. The
// fixture puts its own values there and TearDown undoes them, so one test does not leak into the
// next.
class FileLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_conf = conf;
    saved_dialogs = host.dialogs;
    host.dialogs = &dialogs;
    // Worked out before TMPDIR is changed below, since temp_directory_path reads that variable.
    // The process id keeps test processes running side by side apart, and the removal clears what
    // an earlier process with the same id left.
    dir = fs::temp_directory_path() / ("velmor_fileload_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
    // Temporary folders of the unpacking code land here, where temp_entries can count what was
    // left behind.
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    conf.beta128 = 1;
    conf.arc_unpackers.clear();
    conf.skip_files = {""};
    offered.clear();
    tape_clear();
  }
  void TearDown() override {
    conf = saved_conf;
    host.dialogs = saved_dialogs;
    host_choose_from_list = saved_choose;
    // Must go before the next SetUp: temp_directory_path fails when TMPDIR names a folder that no
    // longer exists, and this one is deleted on the next line.
    unsetenv("TMPDIR");
    fs::remove_all(dir);
    tape_clear();
  }
  // A fake unpacker: a script that copies its argument into the current directory under
  // the given names, then exits with `code`.
  std::string unpacker(const std::vector<std::string>& names, int code = 0) {
    // The counter gives every script its own name, so a table of cases can hold several unpackers
    // at once.
    fs::path script = dir / ("unpack" + std::to_string(++scripts) + ".sh");
    std::ofstream f(script);
    f << "#!/bin/sh\n";
    // "$1" is quoted so that an archive path with spaces stays one argument of cp. The target
    // names stand in single quotes and must not contain one themselves.
    for (const std::string& n : names) f << "cp \"$1\" '" << n << "'\n";
    f << "exit " << code << "\n";
    // Closed before the script is run: the text has to be flushed, and Linux refuses to execute a
    // file that is still open for writing.
    f.close();
    chmod(script.c_str(), 0755);
    return script.string();
  }
  // Counts direct children of the temporary folder; zero after a load means that its private
  // directories were removed.
  size_t temp_entries() { return size_t(std::distance(fs::directory_iterator(dir / "tmp"), fs::directory_iterator())); }

  EmulatorConfig saved_conf;
  HostDialogs* saved_dialogs;
  // Initialised when the fixture object is built, which is before a test body can install its own
  // chooser.
  int (*saved_choose)(const char*, const std::vector<std::string>&) = host_choose_from_list;
  RecordingDialogs dialogs;
  fs::path dir;
  int scripts = 0;
};
}  // namespace

TEST_F(FileLoad, TypeDetection) {
  // The size has to agree with the counts inside: 9 bytes of header, 14 for the one catalogue
  // entry and 256 for its one sector. Byte 8 is the number of files, and the last byte of the
  // entry is its sector count.
  Bytes scl = with_prefix("SINCLAIR", 9 + 14 + 256);
  scl[8] = 1, scl[9 + 13] = 1;
  Bytes fdi = with_prefix("FDI", 1000);
  fdi[4] = 80, fdi[5] = 0, fdi[6] = 2, fdi[7] = 0;
  Bytes td0 = with_prefix("td", 1000);
  td0[4] = 21, td0[9] = 1;
  Bytes udi = with_prefix("UDI!", 1000);
  // The length field is little-endian and leaves out the last four bytes: 1000 - 4 = 996 = 0x03E4,
  // stored as E4 03 00 00.
  udi[4] = uint8_t(996), udi[5] = uint8_t(996 >> 8), udi[6] = udi[7] = 0;
  udi[8] = 0, udi[9] = 80, udi[10] = 1;
  // A 17-byte header and three sectors of 256 bytes; byte 14 has to give the same 3.
  Bytes hobeta(3 * 256 + 17, 0x20);
  hobeta[13] = 0, hobeta[14] = 3;
  // The word at offset 2 is the length of the data, so 38 + 100 bytes go with a stored 100.
  Bytes sp(38 + 100, 0);
  sp[0] = 'S', sp[1] = 'P', sp[2] = 100;
  struct Case {
    const char* name;
    Bytes data;
    uint8_t beta;
    FileType type;
  } cases[] = {
      {"game.tap", Bytes(SNA48_SIZE), 1, FT_TAP},  // the extension rule comes after the size rule
      {"game.sna", Bytes(SNA48_SIZE), 1, FT_SNA48},
      {"GAME.TAP", Bytes(100), 1, FT_TAP},
      {"x.Z80", Bytes(100), 1, FT_Z80},
      {"x.bin", Bytes(SNA128_SIZE), 1, FT_SNA128},
      {"x.sna", Bytes(SNA128_LONG_SIZE), 1, FT_SNA128},
      {"x.tap", Bytes(31), 1, FT_UNKNOWN},
      {"x.tapx", Bytes(100), 1, FT_UNKNOWN},
      {"dir.tap/file", Bytes(100), 1, FT_UNKNOWN},
      {"noext", Bytes(100), 1, FT_UNKNOWN},
      {"a.tap", with_prefix("ZXTape!\x1A", 100), 1, FT_TZX},
      {"a.bin", with_prefix("Compressed Square Wave\x1A", 100), 1, FT_CSW},
      {"a.z80", sp, 1, FT_SP},
      {"disk.trd", Bytes(655360), 1, FT_TRD},
      {"disk.trd", Bytes(655360), 0, FT_UNKNOWN},  // no Beta 128: not recognised
      {"disk.trd", Bytes(8192 + 1), 1, FT_UNKNOWN},
      {"disk.isd", Bytes(8192), 1, FT_ISD},
      {"disk.pro", Bytes(9000), 1, FT_PRO},
      {"x.$b", hobeta, 1, FT_HOBETA},
      {"x.scl", scl, 1, FT_SCL},
      {"x.fdi", fdi, 1, FT_FDI},
      {"x.td0", td0, 1, FT_TD0},
      {"x.udi", udi, 1, FT_UDI},
      {"x.udi", udi, 0, FT_UNKNOWN},
      {"big.tap", Bytes(LOAD_BUFFER_SIZE), 1, FT_TOO_LARGE},
  };
  // The row sets conf.beta128 first because detection depends on it: the same disk.trd and x.udi
  // bytes are a disk image with it and unknown without it.
  for (const Case& c : cases) {
    conf.beta128 = c.beta;
    EXPECT_EQ(file_type_of(c.data.data(), c.data.size(), c.name), c.type) << c.name << " " << c.data.size();
  }
  // detect_type reads the file into the load buffer, stopping at 2 MiB.
  write_file(dir / "huge.bin", Bytes(LOAD_BUFFER_SIZE + 10, 1));
  // The file is 10 bytes longer than the buffer, yet load_size stops at LOAD_BUFFER_SIZE. A full
  // buffer already counts as too large, as the big.tap row shows with exactly that size.
  EXPECT_EQ(detect_type((dir / "huge.bin").c_str()), FT_TOO_LARGE);
  EXPECT_EQ(load_size, LOAD_BUFFER_SIZE);
  EXPECT_EQ(detect_type((dir / "missing.tap").c_str()), FT_CANNOT_OPEN);
  write_file(dir / "t.tap", small_tap());
  EXPECT_EQ(detect_type((dir / "t.tap").c_str()), FT_TAP);
  EXPECT_EQ(load_size, small_tap().size());
}

TEST_F(FileLoad, LoadFileHandsBytesToTheLoaders) {
  write_file(dir / "t.tap", small_tap());
  EXPECT_EQ(load_file((dir / "t.tap").c_str()), 1);
  ASSERT_EQ(tape.blocks.size(), 2u);
  EXPECT_STREQ(tape.blocks[0].description, "Program: \"t\" 0,10, crc ok");
  EXPECT_STREQ(tape.blocks[1].description, "data block, 10 bytes, crc ok");
  // Loading a tape also installs the trap in the processor hooks.
  EXPECT_EQ(main_z80_hooks.tape_trap, &tape_trap);

  Bytes cut = small_tap();
  cut.resize(cut.size() - 1);  // the body cut short: the header stays, the load fails
  write_file(dir / "cut.tap", cut);
  EXPECT_EQ(load_file((dir / "cut.tap").c_str()), 0);
  // One block, not three: the new load replaced the two blocks of t.tap instead of adding to them.
  EXPECT_EQ(tape.blocks.size(), 1u);

  // The failures come from different stages: a file with no bytes, one with no recognisable type,
  // and two whose name or signature is recognised but whose contents the loader refuses.
  struct Bad {
    const char* name;
    Bytes data;
  } bad[] = {{"empty.sna", {}}, {"junk.bin", Bytes(500, 0x42)}, {"bad.z80", Bytes(40, 0)},
             {"short.tzx", with_prefix("ZXTape!\x1A", 40)}};
  for (const Bad& b : bad) {
    write_file(dir / b.name, b.data);
    EXPECT_EQ(load_file((dir / b.name).c_str()), 0) << b.name;
  }
  EXPECT_EQ(load_file((dir / "missing.sna").c_str()), 0);
}

TEST_F(FileLoad, ArchivePathIsOneArgumentNeverAShellWord) {
  // A name full of shell syntax: if any shell saw it, "pwned" would appear.
  fs::path archive = dir / "a b;touch pwned $(touch pwned2) `touch pwned3`.zip";
  write_file(archive, small_tap());
  // An entry is an extension, an equals sign and a command, with %s standing for the archive path.
  // The fake unpacker copies the "archive", which is really a TAP, so game.tap loads as the usual
  // two blocks.
  conf.arc_unpackers = {"zip=" + unpacker({"game.tap"}) + " %s"};
  EXPECT_EQ(load_file(archive.c_str()), 1);
  EXPECT_EQ(tape.blocks.size(), 2u);
  for (const char* f : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(dir / f)) << f;
    EXPECT_FALSE(fs::exists(dir / "tmp" / f)) << f;
  }
  EXPECT_EQ(temp_entries(), 0u);  // the private directory is gone
  EXPECT_TRUE(dialogs.shown.empty());

  // Quotes join words into one argument and are dropped, %% becomes a single %, and the path put
  // in for %s is not split again although it contains a space.
  std::vector<std::string> args = unpacker_arguments("7z x \"-o out dir\" %s -y -p%%", "/a b/c.zip");
  EXPECT_EQ(args, (std::vector<std::string>{"7z", "x", "-o out dir", "/a b/c.zip", "-y", "-p%"}));
}

TEST_F(FileLoad, ArchiveWithSeveralFilesOffersTheUnskippedOnes) {
  // The script creates b.tap first, but the list is offered sorted, so index 1 is b.tap. The skip
  // patterns ignore case: *.TXT drops readme.txt and file_id.diz drops FILE_ID.DIZ. The RAR entry
  // is found for .rar although a zip entry stands before it.
  host_choose_from_list = choose_second;
  conf.skip_files = {"*.TXT", "file_id.diz", ""};
  fs::path archive = dir / "pack.rar";
  write_file(archive, small_tap());
  conf.arc_unpackers = {"zip=/bin/false", "RAR=" + unpacker({"b.tap", "a.tap", "readme.txt", "FILE_ID.DIZ"}) + " %s"};
  EXPECT_EQ(load_file(archive.c_str()), 1);
  EXPECT_EQ(offered, (std::vector<std::string>{"a.tap", "b.tap"}));
  EXPECT_EQ(temp_entries(), 0u);
}

TEST_F(FileLoad, BrokenAndEmptyArchives) {
  fs::path archive = dir / "x.zip";
  write_file(archive, Bytes(100, 0x42));
  // The expected boxes are written as title|text. A row that starts with ? stands for a title
  // whose directory part is not known beforehand.
  struct Case {
    std::string command;
    std::vector<MsgAnswer> answers;
    int result;
    std::vector<std::string> shown;
    std::string printed;  // on the console
  } cases[] = {
      // exit code 2, the user declines: the archive itself is tried and is unknown
      {unpacker({"t.tap"}, 2) + " %s", {MSG_NO}, 0, {"Broken archive|Broken archive\r\n\r\nLoad what it unpacked?"}, ""},
      // the user goes on with what was unpacked: the copy of the archive is junk too
      {unpacker({"t.tap"}, 2) + " %s", {MSG_YES}, 0,
       {"Broken archive|Broken archive\r\n\r\nLoad what it unpacked?", "?|loading error"}, ""},
      {unpacker({}) + " %s", {}, 0, {"Empty archive!|Empty archive!"}, ""},
      // a missing program is no broken archive; one that hangs is stopped
      {"/nonexistent/unpacker %s", {}, 0, {}, "error: unpacker </nonexistent/unpacker> not found"},
      {"no-such-unpacker-velmor x %s", {}, 0, {}, "error: unpacker <no-such-unpacker-velmor> not found"},
      {"sleep 30", {}, 0, {}, "error: unpacker <sleep> did not finish in 0.3 s and was stopped"},
  };
  // Lowered so that the sleep 30 row ends quickly; its message quotes this limit as 0.3 s. The
  // fixture does not save the variable, so the test puts it back itself.
  int saved_limit = unpacker_time_limit_ms;
  unpacker_time_limit_ms = 300;
  for (Case& c : cases) {
    dialogs.shown.clear();
    dialogs.answers = c.answers;
    conf.arc_unpackers = {"zip=" + c.command};
    testing::internal::CaptureStdout();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(load_file(archive.c_str()), c.result) << c.command;
    // Below the 30 seconds of the sleep row, so waiting for that program to end by itself would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    std::string out = testing::internal::GetCapturedStdout();
    if (!c.printed.empty()) {
      EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
    // Fatal on a mismatch, because the loop below indexes both lists by the same counter.
    ASSERT_EQ(dialogs.shown.size(), c.shown.size()) << c.command;
    for (size_t i = 0; i < c.shown.size(); i++) {
      if (c.shown[i][0] == '?') {  // the loading error names the unpacked file as its title
        EXPECT_NE(dialogs.shown[i].find("/t.tap|loading error"), std::string::npos) << dialogs.shown[i];
      } else {
        EXPECT_EQ(dialogs.shown[i], c.shown[i]);
      }
    }
    EXPECT_EQ(temp_entries(), 0u);
  }
  unpacker_time_limit_ms = saved_limit;
}

TEST_F(FileLoad, OnlyRegularFilesAreOpened) {
  // A FIFO without a writer would block a plain open for ever; a folder reads as nothing.
  fs::path fifo = dir / "pipe.tap", folder = dir / "folder.tap";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directories(folder);
  // The opens run in a child process so that a blocked one cannot hang the test program. The child
  // reports by its exit code; _exit leaves without running the parent's exit handlers or flushing
  // its copied buffers. Death by the alarm makes WIFEXITED false.
  pid_t child = fork();
  if (child == 0) {
    alarm(10);  // a blocked open ends the child by the signal
    _exit(detect_type(fifo.c_str()) == FT_CANNOT_OPEN && detect_type(folder.c_str()) == FT_CANNOT_OPEN &&
                  detect_type("/dev/zero") == FT_CANNOT_OPEN ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  write_file(dir / "t.tap", small_tap());
  EXPECT_EQ(detect_type((dir / "t.tap").c_str()), FT_TAP);
}

TEST_F(FileLoad, NestedArchivesStopAtTheDepthLimit) {
  // Every unpack yields the same archive again.
  fs::path archive = dir / "loop.zip";
  write_file(archive, Bytes(100, 0x42));
  conf.arc_unpackers = {"zip=" + unpacker({"inner.zip"}) + " %s"};
  // The load has to give up with 0 instead of unpacking for ever, and the directories of the
  // nested levels must be gone as well.
  EXPECT_EQ(load_file(archive.c_str()), 0);
  EXPECT_EQ(temp_entries(), 0u);
}

TEST_F(FileLoad, CommandLineFailuresAskWhetherToContinue) {
  write_file(dir / "t.tap", small_tap());
  EXPECT_EQ(load_command_line_files({(dir / "t.tap").string()}), 1);
  EXPECT_TRUE(dialogs.shown.empty());

  dialogs.answers = {MSG_NO};
  testing::internal::CaptureStdout();
  // One good file does not cancel the question about the bad one. The result is the user's answer:
  // 0 for No, 1 for Yes.
  int go_on = load_command_line_files({(dir / "t.tap").string(), (dir / "nothere.sna").string()});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(go_on, 0);
  EXPECT_NE(out.find("error loading <" + (dir / "nothere.sna").string() + ">"), std::string::npos);
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{
                               "File loading error|Some files, specified in\r\ncommand line, failed to load\r\n\r\nContinue emulation?"}));
  dialogs.answers = {MSG_YES};
  EXPECT_EQ(load_command_line_files({"nothere.sna"}), 1);

  // Unattended: a failed file leaves without a question; a failed ROM alone still asks.
  dialogs.shown.clear();
  // A Yes is ready on purpose: if the question were asked after all, the next call would return 1
  // instead of 0.
  dialogs.answers = {MSG_YES};
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_command_line_files({"nothere.sna"}, false, true), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(load_command_line_files({(dir / "t.tap").string()}, true, true), 1);
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(FileLoad, SaveSnapshotFile) {
  conf.memory_model = PENTAGON;
  conf.ram_size = 128;
  validate_ram_size();
  reset(RT_BASIC48);
  // Bit 5 locks the paging and bit 4 selects the 48K ROM, so the machine is saved in the short 48K
  // form. The later value 0x01 leaves the paging open and gives the 128K form.
  machine.p7FFD = 0x30;
  // A 48K SNA has no field for PC and keeps it on the stack, so SP must point just above writable
  // RAM.
  cpu.sp = 0x8000;
  set_banks();
  EXPECT_EQ(save_snapshot_file((dir / "snap").c_str()), 1);
  EXPECT_EQ(read_bytes(dir / "snap.sna").size(), SNA48_SIZE);
  EXPECT_EQ(save_snapshot_file((dir / "snap.SNA").c_str()), 1);  // keeps its own extension
  EXPECT_TRUE(fs::exists(dir / "snap.SNA"));

  machine.p7FFD = 0x01;
  dialogs.answers = {MSG_NO};
  EXPECT_EQ(save_snapshot_file((dir / "snap.sna").c_str()), 0);
  // The refused save would have written the longer 128K form, so the unchanged size shows that the
  // file was left alone.
  EXPECT_EQ(read_bytes(dir / "snap.sna").size(), SNA48_SIZE);  // untouched
  dialogs.answers = {MSG_YES};
  EXPECT_EQ(save_snapshot_file((dir / "snap.sna").c_str()), 1);
  EXPECT_EQ(read_bytes(dir / "snap.sna").size(), SNA128_SIZE);
  // Two questions for four saves: the first snap.sna and the differently cased snap.SNA did not
  // exist yet.
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Save|File exists. Overwrite ?", "Save|File exists. Overwrite ?"}));

  dialogs.shown.clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(save_snapshot_file((dir / "no/such/dir/x.sna").c_str()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Save|Can't open file for writing"}));
  EXPECT_NE(out.find("x.sna: No such file or directory"), std::string::npos) << out;
}

// The save dialog into a read-only folder: the old snapshot stays and the reason is shown.
TEST_F(FileLoad, SaveIntoAReadOnlyFolderKeepsTheOldFile) {
  dialogs.answers = {MSG_YES};
  // The first callback writes the old snapshot while the folder can still be written to; the
  // second does the save. It returns an empty string for success and otherwise what went wrong,
  // which the test compares after the run. The Yes above answers the overwrite question.
  PrivateFsResult run = run_on_private_tmpfs(
      64 * 1024, true, [](const std::string& d) { write_filler(d + "/old.sna", 1000, 'o'); },
      [this](const std::string& d) -> std::string {
        testing::internal::CaptureStdout();
        int ok = save_snapshot_file((d + "/old.sna").c_str());
        std::string out = testing::internal::GetCapturedStdout();
        if (ok) return "the save succeeded";
        if (out.find("old.sna: Read-only file system") == std::string::npos) return "console: " + out;
        if (dialogs.shown.back() != "Save|Can't open file for writing") return "box: " + dialogs.shown.back();
        return read_bytes(d + "/old.sna") == Bytes(1000, 'o') ? "" : "the old file changed";
      });
  if (!run.available) GTEST_SKIP() << "no private tmpfs here";
  EXPECT_EQ(run.failure, "");
}

// A failed load says why: the reasons the open dialog, the command line and a dropped file
// show after the file's name.
TEST_F(FileLoad, FailedLoadsSayWhy) {
  fs::create_directories(dir / "folder.tap");
  write_file(dir / "junk.sna", Bytes(10, 0x42));
  Bytes z80(40, 0);  // PC 0: a longer header follows, which the file does not hold
  // The extra header would need 30 + 2 + 54 = 86 bytes, and the file has 40.
  z80[30] = 54;
  write_file(dir / "broken.z80", z80);
  Bytes tap(40, 0);  // a block longer than the file
  tap[0] = tap[1] = 0xFF;
  write_file(dir / "cut.tap", tap);
  // The first block is 3 bytes long and its checksum holds: FF ^ 11 ^ EE = 0. The next length word
  // is 0x0100, so 256 bytes are promised where the resize below leaves 33. That one good block is
  // the count in the reason.
  Bytes damaged = {3, 0, 0xFF, 0x11, 0xEE, 0x00, 1};  // a whole block, then one cut short
  damaged.resize(40, 0x55);
  write_file(dir / "damaged.tap", damaged);
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"gone.tap", "not found"},
      {"folder.tap", "Is a directory"},
      {"junk.sna", "not a snapshot, tape or disk image"},
      {"broken.z80", "not a Z80 snapshot"},
      {"cut.tap", "not a TAP tape"},
      {"damaged.tap", "a damaged TAP tape, kept up to the damage (1 block)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load_file((dir / c.file).c_str()), 0) << c.file;
    // load_error holds the bare reason without the file name, which the callers put in front.
    EXPECT_EQ(load_error, c.reason) << c.file;
  }
}
