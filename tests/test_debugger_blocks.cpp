// The monitor's block commands against the disk formats: sectors and files saved into a
// TR-DOS disk, sectors read from a disk that scl2trd made, binary files and listings.
#include <gtest/gtest.h>

#include "media/disk.h"
#include "media/disk_image.h"
#include "media/disk_trdos.h"
#include "monitor_fixture.h"

namespace {

// Drives the monitor's block commands through scripted menu choices and typed answers, then
// compares Z80 memory with disk images and host files. Keys are queued before blocks_save or
// blocks_load is called, because the command reads them while it runs its prompts. Menu entry 0 is
// a binary file, 1 a TR-DOS file, 2 sectors and 3 a listing. The fixture stops a tiny program in
// the monitor, empties the drives and enters a temporary directory, so bare file names typed at a
// prompt resolve there.
class Blocks : public MonitorTest {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("pasmo");
    ASSERT_NO_FATAL_FAILURE(stop_in(" org 8000h\nstart: nop\n"));
    // SectorErrorsStopTheTransfer relies on drive B being empty, so no disk may carry over from an
    // earlier test.
    for (auto& d : drives) eject_disk(d);
    // The working directory belongs to the whole process, so it is remembered here and put back in
    // TearDown.
    saved_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_dir_);
    for (auto& d : drives) eject_disk(d);
    MonitorTest::TearDown();
  }
  void fill(uint32_t start, uint32_t length) {
    // The i >> 8 term makes neighbouring 256-byte sectors differ: offset 0 holds 0 and offset
    // 0x100 holds 1. With i * 13 alone they would be equal and swapped sectors would go unnoticed.
    for (uint32_t i = 0; i < length; i++) *cpu.direct_mem(start + i) = uint8_t(i * 13 + (i >> 8));
  }
  std::vector<uint8_t> memory(uint32_t start, uint32_t length) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < length; i++) out.push_back(*cpu.direct_mem(start + i));
    return out;
  }
  std::vector<uint8_t> trd() {
    std::vector<uint8_t> out;
    std::string message;
    // A failed conversion is recorded but does not stop the test, so the returned image may be
    // short.
    EXPECT_TRUE(write_trd(drives[0], out, message)) << message;
    return out;
  }
  // Chooses menu entry `n` (Down n times, Enter).
  void menu(int n) {
    for (int i = 0; i < n; i++) KeyScript::key(MK_DOWN);
    KeyScript::key(MK_ENTER);
  }
  TempDir dir_;
  std::filesystem::path saved_dir_;
};

TEST_F(Blocks, SectorsSavedWhereTheTrackSays) {
  new_trdos_disk(drives[0]);
  fill(0x8000, 0x800);
  menu(2);
  // The answers are drive, track, sector, first and last address. The last address is included, so
  // 8000 to 87FF is 0x800 bytes, or 8 sectors.
  for (const char* answer : {"A", "01", "00", "8000", "87FF"}) KeyScript::line(answer);
  blocks_save();
  std::vector<uint8_t> image = trd();
  ASSERT_GE(image.size(), 4096u + 0x800);
  // Track 1, sector 0 lies after the 16 sectors of 256 bytes of track 0, hence offset 4096.
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 4096, image.begin() + 4096 + 0x800), memory(0x8000, 0x800));
  EXPECT_TRUE(drives[0].changed & CHANGED_SECTOR);
}

TEST_F(Blocks, FileSavedIntoTheCatalogue) {
  new_trdos_disk(drives[0]);
  fill(0x8000, 0x300);
  menu(1);
  for (const char* answer : {"TEST", "C", "A", "8000", "82FF"}) KeyScript::line(answer);
  blocks_save();
  std::vector<TrdosEntry> files;
  ASSERT_TRUE(trdos_catalogue(drives[0], files));
  ASSERT_EQ(files.size(), 1u);
  // name, type, start, length, sectors, first sector, first track
  const uint8_t entry[16] = {'T', 'E', 'S', 'T', ' ', ' ', ' ', ' ', 'C', 0x00, 0x80, 0x00, 0x03, 3, 0, 1};
  // 8000 to 82FF gives length 0x0300, stored low byte first, and 3 sectors. On a new disk the
  // first file goes to sector 0 of track 1.
  EXPECT_EQ(std::vector<uint8_t>(files[0].bytes, files[0].bytes + 16), std::vector<uint8_t>(entry, entry + 16));
  std::vector<uint8_t> image = trd();
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 4096, image.begin() + 4096 + 0x300), memory(0x8000, 0x300));
  EXPECT_TRUE(drives[0].changed & CHANGED_SECTOR) << "the question before the disk is replaced";
  // More than 255 sectors do not fit an entry: refused before the disk is touched.
  menu(1);
  // 0000 to FFFF is 0x10000 bytes, or 256 sectors, one more than the entry's single count byte can
  // hold.
  for (const char* answer : {"BIG", "C", "A", "0000", "FFFF"}) KeyScript::line(answer);
  testing::internal::CaptureStdout();
  blocks_save();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("at most 255 sectors"), std::string::npos);
  ASSERT_TRUE(trdos_catalogue(drives[0], files));
  EXPECT_EQ(files.size(), 1u);
  // A file the disk has no room for leaves it unchanged.
  new_trdos_disk(drives[1]);
  uint8_t sys[TRDOS_SECTOR];
  ASSERT_TRUE(trdos_read_sector(drives[1], 8, sys));
  // The free sector count is stored low byte first. Setting it to 2 leaves one sector too few for
  // the 0x300 bytes saved below.
  sys[SYS_FREE] = 2, sys[SYS_FREE + 1] = 0;
  ASSERT_TRUE(trdos_write_sector(drives[1], 8, sys));
  menu(1);
  for (const char* answer : {"TEST", "C", "B", "8000", "82FF"}) KeyScript::line(answer);
  testing::internal::CaptureStdout();
  blocks_save();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("not enough free sectors"), std::string::npos);
  // The direct sector write above does not set this flag, so a nonzero value would come from the
  // save command.
  EXPECT_EQ(drives[1].changed, 0);
}

TEST_F(Blocks, SectorErrorsStopTheTransfer) {
  create_disk(drives[0], 1, 1);  // one unformatted track
  menu(2);
  for (const char* answer : {"A", "05", "00", "8000", "80FF"}) KeyScript::line(answer);
  testing::internal::CaptureStdout();
  blocks_save();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: track #05 not found"), std::string::npos);
  menu(2);
  for (const char* answer : {"B"}) KeyScript::line(answer);
  blocks_load();  // drive B is empty: the prompt says so
  // This message is expected on row 14 of the scripted screen, unlike the track error above, which
  // goes to standard output.
  EXPECT_NE(screen_row(KeyScript::shown, 14).find("no disk in drive B"), std::string::npos);
}

// An SCL of one file written by the test, made a TRD by scl2trd (fuse-emulator-utils).
TEST_F(Blocks, SectorsAndFilesReadFromAPeerDisk) {
  REQUIRE_TOOL("scl2trd");
  std::vector<uint8_t> data(512);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 3);
  // An SCL starts with the signature SINCLAIR and the number of files.
  std::vector<uint8_t> scl = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', 1};
  // The 14 bytes are a catalogue entry without its first sector and track; the position is
  // assigned when the TRD is made.
  const uint8_t entry[14] = {'P', 'E', 'E', 'R', ' ', ' ', ' ', ' ', 'C', 0x00, 0x90, 0x00, 0x02, 2};
  scl.insert(scl.end(), entry, entry + 14);
  scl.insert(scl.end(), data.begin(), data.end());
  uint32_t sum = 0;
  for (uint8_t b : scl) sum += b;
  // The checksum covers all the bytes before it and is stored low byte first, so it has to be
  // summed before these four are appended.
  for (int i = 0; i < 4; i++) scl.push_back(uint8_t(sum >> (8 * i)));
  write_bytes(dir_.file("peer.scl"), scl);
  ASSERT_EQ(run_tool({"scl2trd", "peer.scl", "peer.trd"}, dir_.path.string()), 0);
  std::vector<uint8_t> image = read_bytes(dir_.file("peer.trd"));
  ASSERT_GE(image.size(), 4096u + 512);
  std::string message;
  ASSERT_TRUE(read_trd(drives[0], image.data(), image.size(), message)) << message;

  menu(2);
  for (const char* answer : {"A", "01", "00", "A000", "A1FF"}) KeyScript::line(answer);
  blocks_load();
  EXPECT_EQ(memory(0xA000, 512), std::vector<uint8_t>(image.begin() + 4096, image.begin() + 4096 + 512));

  menu(1);  // the file from the catalogue, at its own start
  KeyScript::line("A");
  // No address is typed: the two Enters accept the only catalogue entry and the start 9000 that it
  // carries.
  KeyScript::key(MK_ENTER);
  KeyScript::key(MK_ENTER);
  blocks_load();
  EXPECT_EQ(memory(0x9000, 512), data);
  EXPECT_EQ(monitor.block_start, 0x9000u);
  // The end is the last byte loaded: 0x9000 + 512 - 1 = 0x91FF.
  EXPECT_EQ(monitor.block_end, 0x91FFu);
}

TEST_F(Blocks, BinaryFilesAndListings) {
  std::vector<uint8_t> bytes(0x100);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(0xFF - i);
  write_bytes(dir_.file("in.bin"), bytes);
  menu(0);
  KeyScript::line("in.bin");
  KeyScript::line("FFF0");
  blocks_load();  // what fits up to FFFF
  EXPECT_EQ(memory(0xFFF0, 0x10), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 0x10));
  // Wrapping past FFFF would have put the file's byte 0x10, which is 0xEF, at address 0000.
  EXPECT_EQ(*cpu.direct_mem(0x0000), 0x00);
  EXPECT_EQ(monitor.block_end, 0xFFFFu);

  *cpu.direct_mem(0x8000) = 0x01, *cpu.direct_mem(0x8001) = 0x34, *cpu.direct_mem(0x8002) = 0x12;
  *cpu.direct_mem(0x8003) = 0xC9;
  menu(3);
  KeyScript::line("code.txt");
  KeyScript::line("8000");
  KeyScript::line("8003");
  blocks_save();
  std::ifstream listing(dir_.file("code.txt"));
  std::string text((std::istreambuf_iterator<char>(listing)), std::istreambuf_iterator<char>());
  // The operand bytes 34 12 are low byte first and print as 1234. The last address 8003 is
  // included, so the one-byte ret is listed too.
  EXPECT_EQ(text, "8000 013412     ld   bc,1234\n8003 C9         ret\n");

  menu(0);
  KeyScript::line("out.bin");
  KeyScript::line("8000");
  KeyScript::line("8003");
  blocks_save();
  EXPECT_EQ(read_bytes(dir_.file("out.bin")), (std::vector<uint8_t>{0x01, 0x34, 0x12, 0xC9}));
}

}  // namespace
