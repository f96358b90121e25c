// A FAT image made by mkfs.fat and mcopy, read and written through the Z-Controller port by
// a Z80 driver that pasmo assembles; fsck.fat and mcopy judge the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/z80_tables.h"
#include "machine_fixture.h"
#include "media/sd_slots.h"
#include "sd_driver.h"
#include "tool_util.h"

namespace {

struct FatFile {
  uint32_t offset = 0;  // byte offset of its first cluster in the image
  uint32_t size = 0;
};

// Finds a root-directory entry ("NAME    EXT") of a FAT12/16 image and where its data starts.
FatFile find_file(const std::vector<uint8_t>& img, const char* name83) {
  uint32_t sector = rd16(&img[11]), per_cluster = img[13], reserved = rd16(&img[14]);
  uint32_t fats = img[16], root_entries = rd16(&img[17]), fat_sectors = rd16(&img[22]);
  uint32_t root = (reserved + fats * fat_sectors) * sector;
  uint32_t data = root + root_entries * 32;
  for (uint32_t e = 0; e < root_entries; e++) {
    const uint8_t* entry = &img[root + e * 32];
    if (std::string(reinterpret_cast<const char*>(entry), 11) == name83)
      return {data + (rd16(entry + 26) - 2u) * per_cluster * sector, rd32(entry + 28)};
  }
  return {};
}

void poke(uint32_t address, uint8_t value) { main_fast_mem.write(address, value); }
uint8_t peek(uint32_t address) { return main_fast_mem.read(address); }

void poke_be32(uint32_t address, uint32_t value) {
  for (int i = 0; i < 4; i++) poke(address + i, uint8_t(value >> (24 - 8 * i)));
}

std::vector<uint8_t> peek_block(uint32_t address, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; i++) out.push_back(peek(address + uint32_t(i)));
  return out;
}

TEST(SdCardFat, DriverReadsAndWritesAFatImage) {
  REQUIRE_TOOL("pasmo");
  REQUIRE_TOOL("mkfs.fat");
  REQUIRE_TOOL("mcopy");
  REQUIRE_TOOL("fsck.fat");
  REQUIRE_TOOL("mtype");
  TempDir dir;
  std::vector<uint8_t> read_data(5000), old_write(2048, 'o'), new_write(2048);
  for (size_t i = 0; i < read_data.size(); i++) read_data[i] = uint8_t(i * 7 + i / 251);
  for (size_t i = 0; i < new_write.size(); i++) new_write[i] = uint8_t('a' + i % 26);
  write_bytes(dir.file("read.bin"), read_data);
  write_bytes(dir.file("write.bin"), old_write);
  ASSERT_EQ(run_tool({"mkfs.fat", "-C", "-F", "16", "sd.img", "16384"}, dir.path.string()), 0);
  ASSERT_EQ(run_tool({"mcopy", "-i", "sd.img", "read.bin", "write.bin", "::"}, dir.path.string()), 0);
  std::vector<uint8_t> img = read_bytes(dir.file("sd.img"));
  FatFile read_file = find_file(img, "READ    BIN"), write_file = find_file(img, "WRITE   BIN");
  ASSERT_EQ(read_file.size, read_data.size());
  ASSERT_EQ(write_file.size, new_write.size());

  std::vector<uint8_t> program = assemble(sd_driver::source("out (57h), a", "in a, (57h)"));
  ASSERT_FALSE(program.empty());
  setup_machine(PENTAGON, 128);
  build_flag_tables();
  conf.zc = 1;
  std::string image = dir.file("sd.img");
  snprintf(conf.zc_sdcard, sizeof conf.zc_sdcard, "%s", image.c_str());
  sd_apply_config();
  sd_attach_devices();
  zc_reset();
  for (size_t i = 0; i < program.size(); i++) poke(sd_driver::ORIGIN + uint32_t(i), program[i]);
  const uint32_t read_blocks = (read_file.size + 511) / 512;
  poke_be32(sd_driver::READ_ARG, read_file.offset);
  poke(sd_driver::READ_COUNT, uint8_t(read_blocks));
  poke_be32(sd_driver::WRITE1_ARG, write_file.offset);
  poke_be32(sd_driver::WRITE2_ARG, write_file.offset + 512);
  poke(sd_driver::WRITE2_COUNT, 3);
  for (size_t i = 0; i < new_write.size(); i++) poke(sd_driver::WRITE_DATA + uint32_t(i), new_write[i]);
  cpu.pc = sd_driver::ORIGIN;
  while (!cpu.halted && cpu.t < 100000000u) z80_step();
  ASSERT_EQ(peek(sd_driver::RES_DONE), 0xAA) << "the driver did not finish";

  EXPECT_EQ(peek(sd_driver::RES_CMD0), 0x01);
  EXPECT_EQ(peek(sd_driver::RES_CMD8), 0x05);
  EXPECT_EQ(peek(sd_driver::RES_ACMD41), 0x00);
  EXPECT_EQ(peek(sd_driver::RES_CMD58), 0x00);
  EXPECT_EQ(peek_block(sd_driver::RES_OCR, 4), (std::vector<uint8_t>{0x80, 0x20, 0x00, 0x00}));
  EXPECT_EQ(peek(sd_driver::RES_CMD17), 0x00);
  EXPECT_EQ(peek(sd_driver::RES_TOKEN17), 0xFE);
  EXPECT_EQ(peek_block(sd_driver::BLOCK0, 512), std::vector<uint8_t>(img.begin(), img.begin() + 512));
  EXPECT_EQ(peek(sd_driver::RES_CMD18), 0x00);
  EXPECT_EQ(peek(sd_driver::RES_BAD18), 0xFF) << "a block of the multi-block read had no data token";
  EXPECT_EQ(peek_block(sd_driver::READ_BUFFER, read_data.size()), read_data);
  EXPECT_EQ(peek(sd_driver::RES_CMD12), 0x00);
  EXPECT_EQ(peek(sd_driver::RES_CMD24), 0x00);
  EXPECT_EQ(peek(sd_driver::RES_RESP24), 0x05);
  EXPECT_EQ(peek(sd_driver::RES_CMD25), 0x00);
  EXPECT_EQ(peek_block(sd_driver::RES_RESP25, 3), (std::vector<uint8_t>{0x05, 0x05, 0x05}));
  sd_close(zc_sd);

  std::string report, typed;
  EXPECT_EQ(run_captured({tool_path("fsck.fat"), "-n", image}, &report), 0) << report;
  ASSERT_EQ(run_captured({"mtype", "-i", image, "::WRITE.BIN"}, &typed), 0);
  EXPECT_EQ(typed, std::string(new_write.begin(), new_write.end()));
  EXPECT_EQ(read_bytes(dir.file("sd.img")).size(), img.size());
}

}  // namespace
