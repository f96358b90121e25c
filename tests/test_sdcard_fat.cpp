// FAT images made by mkfs.fat and mcopy, read and written through the Z-Controller port by
// a Z80 driver that pasmo assembles; fsck.fat and mcopy judge the result. High-capacity
// images are sparse files, so gigabytes cost nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/z80_tables.h"
#include "machine_fixture.h"
#include "media/sd_slots.h"
#include "sd_driver.h"
#include "tool_util.h"

namespace {

// The 64-bit type keeps products such as 5 * GiB from overflowing, as they would in a 32-bit int.
constexpr uint64_t GiB = uint64_t(1) << 30;

// Returns fewer than n bytes when the file ends early and an empty vector when it cannot be opened
// or read, so callers notice a failure by the size or by a failed comparison. Holes of a sparse
// image read as zeros.
std::vector<uint8_t> read_at(const std::string& path, uint64_t offset, size_t n) {
  std::vector<uint8_t> out(n);
  int fd = open(path.c_str(), O_RDONLY);
  ssize_t got = fd < 0 ? -1 : pread(fd, out.data(), n, off_t(offset));
  if (fd >= 0) close(fd);
  out.resize(got < 0 ? 0 : size_t(got));
  return out;
}

// Overwrites in place: without O_CREAT the file must already exist, and the bytes around the
// written range stay as they were.
void write_at(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
  close(fd);
}

void make_sparse(const std::string& path, uint64_t bytes) {
  // resize_file needs an existing file, so an empty one is created first; growing it then adds a
  // hole that reads as zeros.
  write_bytes(path, {});
  std::filesystem::resize_file(path, bytes);
}

// A default FatFile, with size 0, means the entry was not found; callers catch it by comparing the
// size with the one they expect.
struct FatFile {
  uint64_t offset = 0;  // byte offset of its first cluster in the image
  uint32_t size = 0;
};

// Finds an entry ("NAME    EXT") of the root directory of a FAT12/16/32 image (its first
// cluster, for FAT32) and where its data starts.
FatFile find_file(const std::string& image, const char* name83) {
  std::vector<uint8_t> boot = read_at(image, 0, 512);
  if (boot.size() < 512) return {};
  uint64_t sector = rd16(&boot[11]), per_cluster = boot[13], reserved = rd16(&boot[14]);
  uint64_t fats = boot[16], root_entries = rd16(&boot[17]), fat_sectors = rd16(&boot[22]);
  // FAT32 leaves the 16-bit count of sectors per FAT at zero and keeps a 32-bit count at offset
  // 36.
  const bool fat32 = fat_sectors == 0;
  if (fat32) fat_sectors = rd32(&boot[36]);
  const uint64_t cluster = per_cluster * sector;
  const uint64_t fixed_root = (reserved + fats * fat_sectors) * sector;
  // Directory entries take 32 bytes each. FAT32 has a root entry count of 0, so there the data
  // area starts directly after the FATs.
  const uint64_t data = fixed_root + root_entries * 32;
  // Cluster numbers start at 2, hence the subtraction: with 2048-byte clusters, cluster 5 lies
  // 6144 bytes into the data area.
  const uint64_t root = fat32 ? data + (rd32(&boot[44]) - 2u) * cluster : fixed_root;
  std::vector<uint8_t> dir = read_at(image, root, fat32 ? cluster : root_entries * 32);
  for (size_t e = 0; e + 32 <= dir.size(); e += 32) {
    const uint8_t* entry = &dir[e];
    if (std::string(reinterpret_cast<const char*>(entry), 11) != name83) continue;
    // Only FAT32 keeps the upper half of the first cluster number at offset 20, so it is left out
    // for the other types.
    uint32_t first = rd16(entry + 26) | (fat32 ? uint32_t(rd16(entry + 20)) << 16 : 0);
    return {data + (first - 2u) * cluster, rd32(entry + 28)};
  }
  return {};
}

void poke(uint32_t address, uint8_t value) { main_fast_mem.write(address, value); }
uint8_t peek(uint32_t address) { return main_fast_mem.read(address); }

void poke_be32(uint32_t address, uint32_t value) {
  // Most significant byte first, the order in which an SD command carries its argument: 0x12345678
  // is stored as 12 34 56 78.
  for (int i = 0; i < 4; i++) poke(address + i, uint8_t(value >> (24 - 8 * i)));
}

std::vector<uint8_t> peek_block(uint32_t address, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; i++) out.push_back(peek(address + uint32_t(i)));
  return out;
}

// What the driver reads and writes: image byte offsets, turned into the card's addresses.
struct DriverJob {
  // All offsets must be multiples of 512, since the division by address_unit drops any remainder
  // for a high-capacity card.
  uint64_t read_offset;
  uint8_t read_blocks;
  uint64_t write1_offset;  // one block by CMD24
  uint64_t write2_offset;  // three blocks by CMD25
  std::vector<uint8_t> write_data;  // 2048 bytes
};

// The card as each generation answers the initialisation.
struct CardAnswers {
  uint8_t cmd8;
  std::vector<uint8_t> r7, ocr;
  uint32_t address_unit;  // bytes per address step
};
// A first-generation card does not know CMD8: it answers "illegal command" while idle, and the
// four bytes read after that are just FF.
const CardAnswers first_generation = {0x05, {0xFF, 0xFF, 0xFF, 0xFF}, {0x80, 0x20, 0x00, 0x00}, 1};
// CMD8 is accepted here and its argument's voltage and check pattern come back in R7. The top OCR
// byte differs from the other card's by the capacity bit, which announces block addresses.
const CardAnswers high_capacity = {0x01, {0x00, 0x00, 0x01, 0xAA}, {0xC0, 0xFF, 0x80, 0x00}, 512};

// Runs the driver on the machine's Z-Controller card over `image`; checks its answers.
void run_driver(const std::string& image, const DriverJob& job, const CardAnswers& card) {
  std::vector<uint8_t> program = assemble(sd_driver::source("out (57h), a", "in a, (57h)"));
  ASSERT_FALSE(program.empty());
  setup_machine(PENTAGON, 128);
  build_flag_tables();
  conf.zc = 1;
  snprintf(conf.zc_sdcard, sizeof conf.zc_sdcard, "%s", image.c_str());
  sd_apply_config();
  sd_attach_devices();
  zc_reset();
  for (size_t i = 0; i < program.size(); i++) poke(sd_driver::ORIGIN + uint32_t(i), program[i]);
  // For a high-capacity card, 4 GiB + 1536 becomes block 8388611, which fits the 32-bit argument;
  // with a unit of 1 the offset itself has to fit.
  auto address = [&](uint64_t offset) { return uint32_t(offset / card.address_unit); };
  // The parameters are stored after the program, so copying the program cannot overwrite them.
  poke_be32(sd_driver::READ_ARG, address(job.read_offset));
  poke(sd_driver::READ_COUNT, job.read_blocks);
  poke_be32(sd_driver::WRITE1_ARG, address(job.write1_offset));
  poke_be32(sd_driver::WRITE2_ARG, address(job.write2_offset));
  poke(sd_driver::WRITE2_COUNT, 3);
  for (size_t i = 0; i < job.write_data.size(); i++)
    poke(sd_driver::WRITE_DATA + uint32_t(i), job.write_data[i]);
  // The run ends at HALT or after 100 million t-states, so a driver stuck waiting for the card
  // fails the RES_DONE check instead of hanging the test.
  cpu.pc = sd_driver::ORIGIN;
  while (!cpu.halted && cpu.t < 100000000u) z80_step();
  ASSERT_EQ(peek(sd_driver::RES_DONE), 0xAA) << "the driver did not finish";

  EXPECT_EQ(peek(sd_driver::RES_CMD0), 0x01);
  EXPECT_EQ(peek(sd_driver::RES_CMD8), card.cmd8);
  EXPECT_EQ(peek_block(sd_driver::RES_R7, 4), card.r7);
  EXPECT_EQ(peek(sd_driver::RES_ACMD41), 0x00);
  EXPECT_EQ(peek(sd_driver::RES_CMD58), 0x00);
  EXPECT_EQ(peek_block(sd_driver::RES_OCR, 4), card.ocr);
  EXPECT_EQ(peek(sd_driver::RES_CMD17), 0x00);
  EXPECT_EQ(peek(sd_driver::RES_TOKEN17), 0xFE);
  // The image is read after the run, so this comparison holds only while the job's writes stay
  // clear of block 0.
  EXPECT_EQ(peek_block(sd_driver::BLOCK0, 512), read_at(image, 0, 512));
  EXPECT_EQ(peek(sd_driver::RES_CMD18), 0x00);
  EXPECT_EQ(peek(sd_driver::RES_BAD18), 0xFF) << "a block of the multi-block read had no data token";
  EXPECT_EQ(peek(sd_driver::RES_CMD12), 0x00);
  EXPECT_EQ(peek(sd_driver::RES_CMD24), 0x00);
  EXPECT_EQ(peek(sd_driver::RES_RESP24), 0x05);
  EXPECT_EQ(peek(sd_driver::RES_CMD25), 0x00);
  EXPECT_EQ(peek_block(sd_driver::RES_RESP25, 3), (std::vector<uint8_t>{0x05, 0x05, 0x05}));
  // Callers examine the image next, so the card is closed first. They also read READ_BUFFER, so
  // the machine's memory must stay as the driver left it.
  sd_close(zc_sd);
}

std::vector<uint8_t> letters(size_t n) {
  std::vector<uint8_t> data(n);
  // 512 is not a multiple of 26, so the four blocks of 2048 bytes start with a, s, k and c, and a
  // swapped or repeated block shows up.
  for (size_t i = 0; i < n; i++) data[i] = uint8_t('a' + i % 26);
  return data;
}

// A standard card with a FAT16 image and a high-capacity one with a FAT32 image of 3 GiB.
TEST(SdCardFat, DriverReadsAndWritesAFatImage) {
  REQUIRE_TOOL("pasmo");
  REQUIRE_TOOL("mkfs.fat");
  REQUIRE_TOOL("mcopy");
  REQUIRE_TOOL("fsck.fat");
  REQUIRE_TOOL("mtype");
  struct Row {
    const char* name;
    uint64_t sparse_bytes;  // 0: mkfs.fat creates the image
    std::vector<std::string> mkfs;
    const CardAnswers& card;
  };
  const Row rows[] = {
      {"FAT16, standard capacity", 0, {"mkfs.fat", "-C", "-F", "16", "sd.img", "16384"}, first_generation},
      {"FAT32, high capacity", 3 * GiB, {"mkfs.fat", "-F", "32", "sd.img"}, high_capacity},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // The old and new contents have the same length, so the driver can replace the data without
    // touching the FAT or the directory entry.
    std::vector<uint8_t> read_data(5000), old_write(2048, 'o'), new_write = letters(2048);
    // i * 7 alone repeats every 256 bytes and would make all blocks alike; i / 251 shifts them, so
    // block 0 starts with 0 and block 1 with 2.
    for (size_t i = 0; i < read_data.size(); i++) read_data[i] = uint8_t(i * 7 + i / 251);
    write_bytes(dir.file("read.bin"), read_data);
    write_bytes(dir.file("write.bin"), old_write);
    std::string image = dir.file("sd.img");
    if (row.sparse_bytes) make_sparse(image, row.sparse_bytes);
    ASSERT_EQ(run_tool(row.mkfs, dir.path.string()), 0);
    ASSERT_EQ(run_tool({"mcopy", "-i", "sd.img", "read.bin", "write.bin", "::"}, dir.path.string()), 0);
    const uint64_t image_size = std::filesystem::file_size(image);
    FatFile read_file = find_file(image, "READ    BIN"), write_file = find_file(image, "WRITE   BIN");
    ASSERT_EQ(read_file.size, read_data.size());
    ASSERT_EQ(write_file.size, new_write.size());

    // Rounds up to whole blocks: 5000 bytes need 10, and the last 120 bytes read are not compared.
    const uint8_t read_blocks = uint8_t((read_file.size + 511) / 512);
    // The driver addresses consecutive blocks and never follows the FAT, so both files must lie in
    // contiguous clusters, as mcopy lays them out on a fresh image.
    run_driver(image, {read_file.offset, read_blocks, write_file.offset, write_file.offset + 512, new_write},
               row.card);
    EXPECT_EQ(peek_block(sd_driver::READ_BUFFER, read_data.size()), read_data);

    std::string report, typed;
    // With -n fsck.fat only checks and repairs nothing, so the checks below still see what the
    // driver wrote.
    EXPECT_EQ(run_captured({tool_path("fsck.fat"), "-n", image}, &report), 0) << report;
    ASSERT_EQ(run_captured({"mtype", "-i", image, "::WRITE.BIN"}, &typed), 0);
    EXPECT_EQ(typed, std::string(new_write.begin(), new_write.end()));
    EXPECT_EQ(std::filesystem::file_size(image), image_size);
  }
}

// Block addresses reach past the 4 GiB that byte addresses end at.
TEST(SdCardFat, HighCapacityBlocksBeyondFourGigabytes) {
  REQUIRE_TOOL("pasmo");
  TempDir dir;
  std::string image = dir.file("big.img");
  make_sparse(image, 5 * GiB);
  // write2 covers the last three blocks of the card, ending exactly at 5 GiB.
  const uint64_t read_offset = 4 * GiB + 3 * 512, write1 = 4 * GiB + 1000 * 512, write2 = 5 * GiB - 3 * 512;
  std::vector<uint8_t> stored(1024);
  for (size_t i = 0; i < stored.size(); i++) stored[i] = uint8_t(i * 13 + 5);
  write_at(image, read_offset, stored);
  std::vector<uint8_t> data = letters(2048);

  run_driver(image, {read_offset, 2, write1, write2, data}, high_capacity);
  EXPECT_EQ(peek_block(sd_driver::READ_BUFFER, stored.size()), stored);
  // The first 512 bytes of data went out by CMD24 and the other 1536 by CMD25.
  EXPECT_EQ(read_at(image, write1, 512), std::vector<uint8_t>(data.begin(), data.begin() + 512));
  EXPECT_EQ(read_at(image, write2, 1536), std::vector<uint8_t>(data.begin() + 512, data.end()));
  // Keeping the low 32 bits turns 4 GiB + 512000 into 512000, where a truncated byte address would
  // land; that hole must still read as zeros.
  EXPECT_EQ(read_at(image, write1 & uint32_t(-1), 512), std::vector<uint8_t>(512, 0))
      << "the block was written 4 GiB too low";
  EXPECT_EQ(std::filesystem::file_size(image), 5 * GiB);
}

}  // namespace
