// The SD card: its SPI answers byte by byte, and a FAT image made by mkfs.fat and mtools
// read and written by a Z80 driver on the Z-Controller port.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "media/sd_slots.h"
#include "media/sdcard.h"
#include "tool_util.h"

namespace {

// A command frame: index, big-endian argument, CRC byte.
std::vector<uint8_t> frame(uint8_t index, uint32_t argument = 0, uint8_t crc = 0xFF) {
  return {uint8_t(0x40 | index), uint8_t(argument >> 24), uint8_t(argument >> 16), uint8_t(argument >> 8),
          uint8_t(argument), crc};
}

std::vector<uint8_t> pattern(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return data;
}

class SdCardTest : public ::testing::Test {
 protected:
  TempDir dir;
  SdSlot slot;
  std::string image;
  std::vector<uint8_t> contents;

  void SetUp() override { make_image(64 * 1024); }
  void TearDown() override { sd_close(slot); }

  void make_image(size_t bytes) {
    sd_close(slot);
    image = dir.file("card.img");
    contents = pattern(bytes);
    write_bytes(image, contents);
    ASSERT_EQ(sd_open(slot, image.c_str()), 1);
    sd_reset(slot);
  }
  void send(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) sd_write(slot, b);
  }
  std::vector<uint8_t> receive(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; i++) out.push_back(sd_read(slot));
    return out;
  }
  uint8_t command(uint8_t index, uint32_t argument = 0) {
    send(frame(index, argument));
    return sd_read(slot);
  }
  void initialise() {
    ASSERT_EQ(command(0), 0x01);
    ASSERT_EQ(command(55), 0x00);
    ASSERT_EQ(command(41, 0x40000000), 0x00);
  }
};

// Command sequences and the bytes the card answers after the last one.
struct ProtocolCase {
  const char* name;
  std::vector<std::vector<uint8_t>> commands;  // frames; the answers of all but the last are read
  std::vector<uint8_t> answer;
};

TEST_F(SdCardTest, AnswersEachCommandAsAFirstGenerationCard) {
  const std::vector<uint8_t> cid = {0, 'V', 'T', 'V', 'T', '3', '7', '3', '7', 0, 0, 0, 0, 0, 0x04, 0x01};
  std::vector<uint8_t> cid_answer = {0x00, 0xFE};
  cid_answer.insert(cid_answer.end(), cid.begin(), cid.end());
  cid_answer.push_back(0xFF);  // and then nothing
  const ProtocolCase cases[] = {
      {"CMD0 enters the idle state", {frame(0, 0, 0x95)}, {0x01, 0xFF}},
      {"CMD8 is illegal for a first-generation card", {frame(8, 0x1AA, 0x87)}, {0x05, 0xFF}},
      {"ACMD41 after CMD55", {frame(55), frame(41, 0x40000000)}, {0x00, 0xFF}},
      {"CMD58 gives the OCR", {frame(58)}, {0x00, 0x80, 0x20, 0x00, 0x00, 0xFF}},
      {"CMD10 gives the CID", {frame(10)}, cid_answer},
      {"an ACMD without support is illegal once", {frame(55), frame(51)}, {0x05, 0xFF}},
      {"CMD0 after an unsupported ACMD", {frame(55), frame(51), frame(0)}, {0x01}},
      {"CMD17 after an application command", {frame(55), frame(13), frame(17, 1024)}, {0x00, 0xFE}},
      {"an unknown command while idle", {frame(0), frame(5)}, {0x05, 0xFF}},
      {"an unknown command once ready", {frame(55), frame(41), frame(5)}, {0x04, 0xFF}},
      {"CMD17 past the image's end", {frame(17, 64 * 1024 - 511)}, {0x40, 0xFF}},
      {"CMD24 past the image's end", {frame(24, 64 * 1024)}, {0x40, 0xFF}},
      {"CMD18 at the last block", {frame(18, 64 * 1024 - 512)}, {0x00, 0xFE}},
      {"CMD12 stops", {frame(12)}, {0x00, 0xFF, 0xFF}},
  };
  for (const ProtocolCase& c : cases) {
    SCOPED_TRACE(c.name);
    sd_reset(slot);
    for (size_t i = 0; i < c.commands.size(); i++) {
      send(c.commands[i]);
      if (i + 1 < c.commands.size()) {
        uint8_t r1 = sd_read(slot);
        EXPECT_NE(r1, 0xFF) << "command " << i << " gave no answer";
      }
    }
    EXPECT_EQ(receive(c.answer.size()), c.answer);
  }
}

TEST_F(SdCardTest, CsdStatesTheImageSize) {
  for (size_t bytes : {size_t(64 * 1024), size_t(1536 * 1024), size_t(8 * 1024 * 1024) + 4096}) {
    SCOPED_TRACE(bytes);
    make_image(bytes);
    send(frame(9));
    std::vector<uint8_t> answer = receive(18);
    EXPECT_EQ(answer[0], 0x00);
    EXPECT_EQ(answer[1], 0xFE);
    SdCard copy = slot.card;
    std::memcpy(copy.csd, &answer[2], 16);
    uint64_t capacity = sd_csd_capacity(copy);
    EXPECT_LE(capacity, bytes);
    EXPECT_GE(capacity, bytes - bytes / 64);  // the fields' granularity
    EXPECT_EQ(answer[2], 0x00);               // structure version 1
    EXPECT_EQ(answer[17], 0x01);
  }
}

TEST_F(SdCardTest, SingleAndMultiBlockReadsReturnTheImage) {
  initialise();
  ASSERT_EQ(command(17, 3 * 512), 0x00);
  ASSERT_EQ(sd_read(slot), 0xFE);
  EXPECT_EQ(receive(512), std::vector<uint8_t>(contents.begin() + 1536, contents.begin() + 2048));
  EXPECT_EQ(sd_read(slot), 0xFF);

  // A byte address need not be a multiple of the block size.
  ASSERT_EQ(command(18, 100), 0x00);
  for (int block = 0; block < 3; block++) {
    SCOPED_TRACE(block);
    ASSERT_EQ(sd_read(slot), 0xFE);
    size_t at = 100 + size_t(block) * 512;
    EXPECT_EQ(receive(512), std::vector<uint8_t>(contents.begin() + at, contents.begin() + at + 512));
    EXPECT_EQ(receive(2), (std::vector<uint8_t>{0xFF, 0xFF}));
  }
  EXPECT_EQ(command(12), 0x00);
  EXPECT_EQ(receive(2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST_F(SdCardTest, MultiBlockReadEndsWithAnErrorTokenAtTheImageEnd) {
  initialise();
  ASSERT_EQ(command(18, 64 * 1024 - 1024), 0x00);
  for (int block = 0; block < 2; block++) {
    ASSERT_EQ(sd_read(slot), 0xFE);
    receive(514);
  }
  EXPECT_EQ(sd_read(slot), SD_TOKEN_OUT_OF_RANGE);
  EXPECT_EQ(command(12), 0x00);
  EXPECT_EQ(command(17, 0), 0x00);  // the card goes on working
  EXPECT_EQ(sd_read(slot), 0xFE);
}

// CRC bytes of 0xFC and 0xFD are data of the block's end, not tokens.
TEST_F(SdCardTest, WritesTakeExactlyTwoCrcBytesPerBlock) {
  initialise();
  std::vector<uint8_t> blocks = pattern(4 * 512);
  for (auto& b : blocks) b ^= 0x5A;

  ASSERT_EQ(command(24, 2048), 0x00);
  send({0xFF, 0xFE});  // a gap byte, then the start token
  send(std::vector<uint8_t>(blocks.begin(), blocks.begin() + 512));
  send({0xFC, 0xFD});
  EXPECT_EQ(sd_read(slot), SD_DATA_ACCEPTED);

  ASSERT_EQ(command(25, 2560), 0x00);
  for (int block = 1; block < 4; block++) {
    send({0xFF, 0xFC});
    send(std::vector<uint8_t>(blocks.begin() + block * 512, blocks.begin() + (block + 1) * 512));
    send(block == 1 ? std::vector<uint8_t>{0xFC, 0xFC} : std::vector<uint8_t>{0xFD, 0xFC});
    EXPECT_EQ(sd_read(slot), SD_DATA_ACCEPTED) << block;
  }
  send({0xFD, 0xFF});
  sd_close(slot);

  std::vector<uint8_t> expected = contents;
  std::copy(blocks.begin(), blocks.end(), expected.begin() + 2048);
  EXPECT_EQ(read_bytes(image), expected);
}

TEST_F(SdCardTest, ReadsMayClockTheCrcBytesOfAWrite) {
  initialise();
  ASSERT_EQ(command(24, 0), 0x00);
  send({0xFE});
  send(std::vector<uint8_t>(512, 0x11));
  // No CRC bytes sent: the host reads until the data response.
  EXPECT_EQ(receive(3), (std::vector<uint8_t>{0xFF, 0xFF, SD_DATA_ACCEPTED}));
  EXPECT_EQ(command(17, 0), 0x00);
  EXPECT_EQ(sd_read(slot), 0xFE);
  EXPECT_EQ(receive(512), std::vector<uint8_t>(512, 0x11));
}

TEST_F(SdCardTest, RefusedWritesLeaveTheImageAsItWas) {
  initialise();
  // A multi-block write running past the end: the last block is refused, the file keeps its size.
  ASSERT_EQ(command(25, 64 * 1024 - 512), 0x00);
  for (uint8_t expected : {SD_DATA_ACCEPTED, SD_DATA_WRITE_ERROR}) {
    send({0xFC});
    send(std::vector<uint8_t>(512, 0x22));
    send({0, 0});
    EXPECT_EQ(sd_read(slot), expected);
  }
  send({0xFD});
  // A read-only image refuses the data.
  slot.image.read_only = 1;
  ASSERT_EQ(command(24, 0), 0x00);
  send({0xFE});
  send(std::vector<uint8_t>(512, 0x33));
  send({0, 0});
  EXPECT_EQ(sd_read(slot), SD_DATA_WRITE_ERROR);
  sd_close(slot);

  std::vector<uint8_t> expected = contents;
  std::fill(expected.end() - 512, expected.end(), 0x22);
  EXPECT_EQ(read_bytes(image), expected);
}

TEST_F(SdCardTest, AbsentCardAnswersNothing) {
  sd_close(slot);
  send(frame(0));
  EXPECT_EQ(receive(3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));

  setup_machine();
  conf.zc = 1;
  std::string missing = dir.file("missing.img");
  snprintf(conf.zc_sdcard, sizeof conf.zc_sdcard, "%s", missing.c_str());
  testing::internal::CaptureStdout();
  sd_apply_config();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("can't find SD card image `" + missing + "'"), std::string::npos) << out;
  sd_attach_devices();
  port_out(0x57, 0x40);
  EXPECT_EQ(port_in(0x57), 0xFF);
}

TEST_F(SdCardTest, ReadOnlyFileIsOpenedForReading) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  sd_close(slot);
  chmod(image.c_str(), 0444);
  ASSERT_EQ(sd_open(slot, image.c_str()), 1);
  EXPECT_EQ(slot.image.read_only, 1);
}

}  // namespace
