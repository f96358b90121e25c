// The disk branch of the file front end: which drive an image goes to, the questions before
// replacing a changed disk or loading an image twice, saving through the save dialog into a
// temporary file renamed over the old one, and the catalogue preview of the open dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "app/file_dialogs.h"
#include "config/config.h"
#include "disk_util.h"
#include "host/host.h"
#include "media/disk_files.h"
#include "media/disk_image.h"
#include "private_fs.h"
#include "recording_dialogs.h"

namespace {

class DiskFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_conf = conf;
    saved_dialogs = host.dialogs;
    host.dialogs = &dialogs;
    conf = EmulatorConfig{};
    conf.beta128 = 1;
    for (FloppyDrive& d : drives) eject_disk(d);
    plug_file_dialogs();
    titles.clear();
    disk_title = [](const char* name) { titles.push_back(name); };
  }
  void TearDown() override {
    conf = saved_conf;
    host.dialogs = saved_dialogs;
    for (FloppyDrive& d : drives) eject_disk(d);
    disk_save_dialog = nullptr;
    disk_title = nullptr;
  }
  // A TR-DOS image file of its own content for each seed.
  std::string trd(const std::string& name, uint32_t seed) {
    write_bytes(dir.file(name), pattern_bytes(655360, seed));
    return dir.file(name);
  }
  // An empty TR-DOS disk as a TRD file.
  std::string empty_trd(const std::string& name) {
    auto d = std::make_unique<FloppyDrive>();
    new_trdos_disk(*d);
    std::vector<uint8_t> bytes;
    std::string message;
    write_disk_image(*d, FT_TRD, bytes, message);
    write_bytes(dir.file(name), bytes);
    return dir.file(name);
  }
  int load(int drive, const std::string& path) {
    current_drive = drive;
    return load_file(path.c_str());
  }
  // The first bytes of logical sector 20 of a drive (the images differ there).
  std::vector<uint8_t> sector20(int drive) {
    uint8_t s[256] = {};
    trdos_read_sector(drives[drive], 20, s);
    return std::vector<uint8_t>(s, s + 16);
  }
  std::vector<uint8_t> sector20_of(uint32_t seed) {
    std::vector<uint8_t> bytes = pattern_bytes(655360, seed);
    return std::vector<uint8_t>(bytes.begin() + 20 * 256, bytes.begin() + 20 * 256 + 16);
  }

  TempDir dir;
  RecordingDialogs dialogs;
  EmulatorConfig saved_conf;
  HostDialogs* saved_dialogs;
  static inline std::vector<std::string> titles;
};

TEST_F(DiskFiles, AutomaticDriveChoice) {
  TrdosFile f{};
  std::memcpy(f.entry, "hob     C", 9);
  f.entry[13] = 2;
  f.data = pattern_bytes(512, 4);
  write_bytes(dir.file("x.$c"), hobeta_image(f));
  EXPECT_EQ(load(-1, trd("a.trd", 1)), 1);
  EXPECT_TRUE(has_disk(drives[0]));
  EXPECT_EQ(load(2, empty_trd("c.trd")), 1);
  // Disks in A and C: a Hobeta file goes onto C, the next image into D.
  std::vector<TrdosEntry> before, after;
  trdos_catalogue(drives[2], before);
  EXPECT_EQ(load(-1, dir.file("x.$c")), 1);
  EXPECT_EQ(current_drive, 2);
  trdos_catalogue(drives[2], after);
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(load(-1, trd("d.trd", 4)), 1);
  EXPECT_EQ(current_drive, 3);
  EXPECT_EQ(sector20(3), sector20_of(4));
  EXPECT_STREQ(drives[3].file_name, dir.file("d.trd").c_str());
  EXPECT_EQ(drives[3].format, FT_TRD);
  EXPECT_EQ(load(-1, trd("e.trd", 5)), 1);  // after D comes A again
  EXPECT_EQ(current_drive, 0);
  EXPECT_EQ(titles.back(), dir.file("e.trd"));
  EXPECT_TRUE(dialogs.shown.empty());
  // A read-only file makes its drive write-protected.
  std::string ro = trd("ro.trd", 6);
  chmod(ro.c_str(), 0444);
  if (access(ro.c_str(), W_OK) != 0) {
    EXPECT_EQ(load(1, ro), 1);
    EXPECT_EQ(conf.trdos_wp[1], 1);
  }
}

TEST_F(DiskFiles, SameImageInTwoDrivesAsks) {
  std::string a = trd("same.trd", 1);
  ASSERT_EQ(load(0, a), 1);
  dialogs.answers = {MSG_NO};
  EXPECT_EQ(load(1, a), 1);  // declined: nothing changes, reported as done
  EXPECT_FALSE(has_disk(drives[1]));
  dialogs.answers = {MSG_YES};
  EXPECT_EQ(load(1, a), 1);
  EXPECT_TRUE(has_disk(drives[1]));
  std::string question = "Warning|This disk image is already loaded to drive A:\nDo you still want to load it to drive B:?";
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{question, question}));
}

TEST_F(DiskFiles, ChangedDiskQuestionBeforeALoad) {
  ASSERT_EQ(load(0, trd("old.trd", 1)), 1);
  std::string other = trd("other.trd", 2);
  drives[0].changed = CHANGED_SECTOR;
  // Cancel keeps the old disk and fails the load; No drops the changes.
  dialogs.answers = {MSG_CANCEL};
  EXPECT_EQ(load(0, other), 0);
  EXPECT_EQ(sector20(0), sector20_of(1));
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Save disk|Disk A: changed. Save ?"}));
  dialogs.answers = {MSG_NO};
  EXPECT_EQ(load(0, other), 1);
  EXPECT_EQ(sector20(0), sector20_of(2));
  EXPECT_EQ(drives[0].changed, 0);

  // Yes runs the save dialog for the drive; a save made goes on with the load.
  drives[0].changed = CHANGED_TRACK;
  dialogs.shown.clear();
  dialogs.answers = {MSG_YES};
  dialogs.save_answers = {{dir.file("saved"), -1}};
  EXPECT_EQ(load(0, trd("third.trd", 3)), 1);
  EXPECT_EQ(read_bytes(dir.file("saved.trd")), pattern_bytes(655360, 2));
  ASSERT_EQ(dialogs.save_requests.size(), 1u);
  const FileDialogRequest& r = dialogs.save_requests[0];
  EXPECT_EQ(r.name, dir.file("other"));  // the image's own name, without its extension
  EXPECT_EQ(r.filters[size_t(r.filter_index)].description, "Disk A (TRD)");
  std::vector<std::string> offered;
  for (const FileFilter& f : r.filters) offered.push_back(f.description + " " + f.patterns);
  EXPECT_EQ(offered, (std::vector<std::string>{"Disk A (TRD) *.trd", "Disk A (FDI) *.fdi", "Disk A (TD0) *.td0",
                                               "Disk A (UDI) *.udi", "Disk A (ISD) *.isd", "Disk A (PRO) *.pro",
                                               "Disk A (SCL) *.scl"}));
  // Yes, then Cancel in the save dialog: still changed, so the load does not happen.
  drives[0].changed = CHANGED_SECTOR;
  dialogs.answers = {MSG_YES};
  EXPECT_EQ(load(0, other), 0);
  EXPECT_EQ(sector20(0), sector20_of(3));
}

// A save that fails leaves the old file whole and the disk changed in its drive; a load
// whose question was answered Yes then does not happen.
TEST_F(DiskFiles, FailedSaveKeepsTheDiskAndTheOldFile) {
  ASSERT_EQ(load(0, trd("disk.trd", 1)), 1);
  drives[0].changed = CHANGED_SECTOR;
  for (bool read_only : {true, false}) {
    SCOPED_TRACE(read_only ? "read-only folder" : "full disk");
    PrivateFsResult r = run_on_private_tmpfs(
        700000, read_only, [](const std::string& d) { write_bytes(d + "/old.trd", pattern_bytes(655360, 9)); },
        [&](const std::string& d) -> std::string {
          if (!read_only && !write_filler(d + "/filler", 700000 - 655360 - 8192)) return "no filler";
          dialogs.save_answers = {{d + "/old.trd", -1}};
          std::string other = dir.file("other.trd");
          write_bytes(other, pattern_bytes(655360, 2));
          dialogs.answers = {MSG_YES, MSG_YES, MSG_OK};  // save? overwrite? the error box
          if (load(0, other) != 0) return "the load went on";
          if (!drives[0].changed) return "the disk is not marked changed";
          if (sector20(0) != sector20_of(1)) return "the drive lost its disk";
          if (read_bytes(d + "/old.trd") != pattern_bytes(655360, 9)) return "the old file was damaged";
          for (const auto& e : std::filesystem::directory_iterator(d))
            if (e.path().filename() != "old.trd" && e.path().filename() != "filler") return "left " + e.path().string();
          return "";
        });
    if (!r.available) GTEST_SKIP() << "no private tmpfs here";
    EXPECT_EQ(r.failure, "");
  }
}

TEST_F(DiskFiles, SaveDialogForEveryDrive) {
  ASSERT_EQ(load(0, trd("a.trd", 1)), 1);
  write_bytes(dir.file("b.scl"), scl_image({TrdosFile{{'f', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'C', 0, 0, 0, 1, 1},
                                                     std::vector<uint8_t>(256, 7)}}));
  ASSERT_EQ(load(1, dir.file("b.scl")), 1);
  // The snapshot formats first, then each drive's formats; an SCL disk is offered as TRD first;
  // the name proposed is the file loaded last's.
  dialogs.save_answers = {{dir.file("copy"), 10}};
  save_dialog(-1);
  ASSERT_EQ(dialogs.save_requests.size(), 1u);
  EXPECT_EQ(dialogs.save_requests[0].filters.size(), 3u + 2 * 7);
  EXPECT_EQ(dialogs.save_requests[0].filters[10].description, "Disk B (TRD)");
  EXPECT_EQ(dialogs.save_requests[0].name, "b.sna");
  std::vector<uint8_t> copy = read_bytes(dir.file("copy.trd"));
  ASSERT_EQ(copy.size(), 655360u);
  EXPECT_TRUE(std::all_of(copy.begin() + 16 * 256, copy.begin() + 17 * 256, [](uint8_t b) { return b == 7; }));
  EXPECT_STREQ(drives[1].file_name, dir.file("copy.trd").c_str());
  EXPECT_EQ(titles.back(), dir.file("copy.trd"));
  // An existing file: No shows the dialog again, Yes replaces it.
  dialogs.shown.clear();
  dialogs.answers = {MSG_NO, MSG_YES};
  dialogs.save_answers = {{dir.file("a.trd"), 0}, {dir.file("a.trd"), 0}};
  drives[0].changed = CHANGED_SECTOR;
  uint8_t fresh[256];
  std::memset(fresh, 0x33, sizeof fresh);
  trdos_write_sector(drives[0], 20, fresh);
  save_dialog(0);
  EXPECT_EQ(dialogs.save_requests.size(), 3u);
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Save|File exists. Overwrite ?", "Save|File exists. Overwrite ?"}));
  EXPECT_EQ(read_bytes(dir.file("a.trd"))[20 * 256], 0x33);
  EXPECT_EQ(drives[0].changed, 0);
  // A name with another extension than the format's gets the format's.
  dialogs.save_answers = {{dir.file("b.img"), 1}};
  save_dialog(0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("b.img.fdi")));
}

TEST_F(DiskFiles, WriteProtectedFileIsNotReplaced) {
  std::string path = trd("locked.trd", 1);
  ASSERT_EQ(load(0, path), 1);
  chmod(path.c_str(), 0444);
  if (access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "read-only files are writable here (root)";
  drives[0].changed = CHANGED_SECTOR;
  dialogs.answers = {MSG_YES, MSG_OK};
  dialogs.save_answers = {{path, -1}};
  save_dialog(0);
  EXPECT_EQ(drives[0].changed, CHANGED_SECTOR);
}

TEST_F(DiskFiles, EjectAndExitQuestions) {
  ASSERT_EQ(load(0, trd("a.trd", 1)), 1);
  ASSERT_EQ(load(2, trd("c.trd", 2)), 1);
  drives[0].changed = CHANGED_SECTOR;
  drives[2].changed = CHANGED_TRACK;
  dialogs.answers = {MSG_CANCEL};
  EXPECT_EQ(eject_drive(0), 0);
  EXPECT_TRUE(has_disk(drives[0]));
  // Closing: Yes and No only, asked for each changed drive in order.
  dialogs.shown.clear();
  dialogs.answers = {MSG_NO, MSG_NO};
  EXPECT_EQ(ask_to_save_all(true), 1);
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Save disk|Disk A: changed. Save ?", "Save disk|Disk C: changed. Save ?"}));
  dialogs.answers = {MSG_NO};
  EXPECT_EQ(eject_drive(0), 1);
  EXPECT_FALSE(has_disk(drives[0]));
  EXPECT_EQ(drives[0].changed, 0);
}

TEST_F(DiskFiles, CataloguePreview) {
  std::vector<TrdosFile> files;
  const char* names[] = {"boot    B", "game    C", "\x01old    B", "data    #"};
  for (const char* n : names) {
    TrdosFile f{};
    std::memcpy(f.entry, n, 9);
    f.entry[13] = uint8_t(files.size() + 1);
    f.data.assign(f.entry[13] * 256u, 0);
    files.push_back(f);
  }
  write_bytes(dir.file("x.scl"), scl_image(files));
  auto d = std::make_unique<FloppyDrive>();
  std::vector<uint8_t> scl = read_bytes(dir.file("x.scl")), trd_bytes;
  std::string message;
  ASSERT_EQ(read_disk_image(*d, FT_SCL, scl.data(), scl.size(), message), 1);
  ASSERT_EQ(write_disk_image(*d, FT_TRD, trd_bytes, message), 1);
  write_bytes(dir.file("x.trd"), trd_bytes);
  auto names_of = [](const std::vector<PreviewEntry>& lines) {
    std::string out;
    for (const PreviewEntry& e : lines) out += e.name + "." + e.type + ":" + std::to_string(e.sectors) + " ";
    return out;
  };
  for (const char* file : {"x.trd", "x.scl"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(names_of(disk_preview(dir.file(file), false, false)), "boot    .B:1 game    .C:2 data    .#:4 ");
    EXPECT_EQ(names_of(disk_preview(dir.file(file), false, true)), "boot    .B:1 game    .C:2 ?old    .B:3 data    .#:4 ");
    EXPECT_EQ(names_of(disk_preview(dir.file(file), true, true)), "boot    .B:1 ?old    .B:3 ");
  }
  write_bytes(dir.file("x.tap"), scl);
  EXPECT_TRUE(disk_preview(dir.file("x.tap"), false, true).empty());
  EXPECT_TRUE(disk_preview(dir.file("missing.trd"), false, true).empty());
}

}  // namespace
