// Files written whole or not at all: the new content replaces the old only when complete; a
// full disk or a read-only folder leaves the old file and reports the host's error text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/atomic_file.h"
#include "private_fs.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// Checks a file writer that returns 1 on success and 0 on failure with the host's error text. The
// tests write through the one-call form, or through an open record that is then committed,
// discarded or left to go out of scope. Afterwards they read the target back and list its folder,
// so a leftover temporary shows as a stray name. The common cases share a folder in the temporary
// directory, while the disk-full and read-only cases run on a small private file system and hand
// back a failure text, empty when all went well.
std::string text_of(const std::string& path) {
  std::vector<uint8_t> bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Only the named files are in the folder (no temporary left behind).
std::string extra_files(const std::string& dir, const std::string& expected) {
  // Each stray name is followed by a space, so one leftover gives "filler " and an empty result
  // means nothing else is there. A missing `expected` file is not noticed here.
  std::string extra;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != expected) extra += entry.path().filename().string() + " ";
  return extra;
}

// The folder name holds only the process id, so tests of one process use the same path in turn and
// rely on TearDown for an empty start.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("velmor-atomic-" + std::to_string(getpid()));
    fs::create_directories(dir);
    target = dir + "/saved.bin";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir, target;
};

}  // namespace

TEST_F(AtomicFileTest, ReplacesTheOldFileWholeAndKeepsItsPermissions) {
  std::string error;
  ASSERT_EQ(write_file_atomic(target, "old content", 11, error), 1) << error;
  chmod(target.c_str(), 0640);
  // The new content is shorter than the old 11 bytes, so writing over the old file in place
  // without cutting it would leave a visible tail.
  ASSERT_EQ(write_file_atomic(target, "new", 3, error), 1) << error;
  EXPECT_EQ(text_of(target), "new");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(extra_files(dir, "saved.bin"), "");
}

// A file without write permission is not replaced behind its owner's back (the rename of a
// temporary would do it), also through a link; the write reports what a direct write would.
TEST_F(AtomicFileTest, ReadOnlyFileIsKept) {
  std::string error;
  ASSERT_EQ(write_file_atomic(target, "old", 3, error), 1) << error;
  chmod(target.c_str(), 0444);
  fs::create_symlink(target, dir + "/link.bin");
  for (const std::string& path : {target, dir + "/link.bin"}) {
    EXPECT_EQ(write_file_atomic(path, "new", 3, error), 0) << path;
    EXPECT_EQ(error, "Permission denied");
    EXPECT_EQ(text_of(target), "old");
  }
  // The link is the test's own, so it goes before the folder is listed for leftovers.
  fs::remove(dir + "/link.bin");
  EXPECT_EQ(extra_files(dir, "saved.bin"), "");
}

TEST_F(AtomicFileTest, StreamSeeksBackAndShowsNothingUntilCommitted) {
  std::string error;
  ASSERT_EQ(write_file_atomic(target, "old", 3, error), 1);
  AtomicFile out;
  ASSERT_EQ(atomic_open(out, target), 1) << out.error;
  ASSERT_EQ(atomic_write(out, "header--body", 12), 1);
  fseek(out.file, 0, SEEK_SET);  // a recording completes its header last
  // Six bytes replace only "header"; "--body" must survive the seek and reach the target with the
  // commit.
  ASSERT_EQ(atomic_write(out, "HEADER", 6), 1);
  EXPECT_EQ(text_of(target), "old");
  ASSERT_EQ(atomic_commit(out), 1) << out.error;
  EXPECT_EQ(text_of(target), "HEADER--body");
  EXPECT_EQ(extra_files(dir, "saved.bin"), "");
}

TEST_F(AtomicFileTest, DiscardedOrAbandonedWritesLeaveTheOldFile) {
  std::string error;
  ASSERT_EQ(write_file_atomic(target, "old", 3, error), 1);
  {
    AtomicFile out;
    ASSERT_EQ(atomic_open(out, target), 1);
    atomic_write(out, "partial", 7);
    atomic_discard(out);
  }
  {
    AtomicFile out;  // never committed: gone with the record
    ASSERT_EQ(atomic_open(out, target), 1);
    atomic_write(out, "partial", 7);
  }
  // Checked after both blocks have closed, because the second record is cleaned up only when it
  // goes out of scope.
  EXPECT_EQ(text_of(target), "old");
  EXPECT_EQ(extra_files(dir, "saved.bin"), "");
}

TEST_F(AtomicFileTest, WriteThroughASymbolicLinkReplacesTheFileItNames) {
  std::string error;
  std::string real = dir + "/real.bin";
  ASSERT_EQ(write_file_atomic(real, "old", 3, error), 1);
  fs::create_symlink(real, target);
  ASSERT_EQ(write_file_atomic(target, "new", 3, error), 1) << error;
  // Renaming a temporary over the link itself would leave a regular file here and the old content
  // in real.bin.
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(text_of(real), "new");
}

TEST_F(AtomicFileTest, DevicesAreWrittenDirectlyAndNeverReplaced) {
  if (!fs::exists("/dev/full") || !fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/full";
  std::string error;
  std::string big(100000, 'x');  // more than the stream's buffer
  fs::create_symlink("/dev/full", dir + "/full.wav");
  // The loop variable hides the fixture's `target`; the device is tried by its own path and
  // through a link.
  for (const std::string& target : {std::string("/dev/full"), dir + "/full.wav"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(write_file_atomic(target, big.data(), big.size(), error), 0);
    EXPECT_EQ(error, "No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  // The null device accepts everything, so this is the success path for a target that must not be
  // replaced.
  EXPECT_EQ(write_file_atomic("/dev/null", big.data(), big.size(), error), 1) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(extra_files(dir, "full.wav"), "");
}

TEST_F(AtomicFileTest, MissingFolderOrAFolderAsTargetIsReportedWithTheHostText) {
  std::string error;
  EXPECT_EQ(write_file_atomic(dir + "/no/such/file", "x", 1, error), 0);
  EXPECT_EQ(error, "No such file or directory");
  fs::create_directories(dir + "/folder");
  EXPECT_EQ(write_file_atomic(dir + "/folder", "x", 1, error), 0);
  EXPECT_EQ(error, "Is a directory");
  EXPECT_TRUE(fs::is_directory(dir + "/folder"));
  EXPECT_EQ(extra_files(dir, "folder"), "");
}

TEST(AtomicFileDisk, FullDiskKeepsTheOldFileAndSaysWhy) {
  // Of 256 KiB the filler takes 200, leaving at most 56 KiB for a new file of 128 KiB, while the
  // old 1000 bytes are still in place.
  PrivateFsResult run = run_on_private_tmpfs(
      256 * 1024, false,
      [](const std::string& d) {
        write_filler(d + "/qsave1.sna", 1000, 'o');
        write_filler(d + "/filler", 200 * 1024);  // what is left cannot hold the new file
      },
      [](const std::string& d) -> std::string {
        std::string big(128 * 1024, 'n'), error;
        if (write_file_atomic(d + "/qsave1.sna", big.data(), big.size(), error))
          return "the write into a full disk succeeded";
        if (error != "No space left on device") return "error text: " + error;
        if (read_bytes(d + "/qsave1.sna") != std::vector<uint8_t>(1000, 'o'))
          return "the old file changed";
        std::string left = extra_files(d, "qsave1.sna");
        // The filler is expected besides the save, hence the comparison with its name and the
        // trailing space.
        return left == "filler " ? "" : "left in the folder: " + left;
      });
  if (!run.available) GTEST_SKIP() << "no private tmpfs here";
  EXPECT_EQ(run.failure, "");
}

TEST(AtomicFileDisk, ReadOnlyFolderKeepsTheOldFileAndSaysWhy) {
  // The first callback creates old.scr, so it has to run while the file system can still be
  // written.
  PrivateFsResult run = run_on_private_tmpfs(
      64 * 1024, true, [](const std::string& d) { write_filler(d + "/old.scr", 6912, 'o'); },
      [](const std::string& d) -> std::string {
        std::string error;
        if (write_file_atomic(d + "/old.scr", "new", 3, error)) return "the write succeeded";
        if (error != "Read-only file system") return "error text: " + error;
        return read_bytes(d + "/old.scr") == std::vector<uint8_t>(6912, 'o') ? "" : "the old file changed";
      });
  if (!run.available) GTEST_SKIP() << "no private tmpfs here";
  EXPECT_EQ(run.failure, "");
}
