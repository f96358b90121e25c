// The SD card: its SPI answers byte by byte, and a FAT image made by mkfs.fat and mtools
// read and written by a Z80 driver on the Z-Controller port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "machine_fixture.h"
#include "media/sd_slots.h"
#include "media/sdcard.h"
#include "media/wd1793.h"
#include "tool_util.h"

namespace {

// A command frame: index, big-endian argument, CRC byte.
std::vector<uint8_t> frame(uint8_t index, uint32_t argument = 0, uint8_t crc = 0xFF) {
  // The top bits 01 mark the start of a command, so index 17 is sent as 0x51. Most tests leave the
  // CRC at 0xFF, and the card answers all the same.
  return {uint8_t(0x40 | index), uint8_t(argument >> 24), uint8_t(argument >> 16), uint8_t(argument >> 8),
          uint8_t(argument), crc};
}

// The same bytes on every call, so a test can compute again what an image holds. They vary enough
// for a read from a wrong offset to show up as a mismatch.
std::vector<uint8_t> pattern(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the byte is taken from bits
    // 16 to 23.
    b = uint8_t(x >> 16);
  }
  return data;
}

// Drives an SdSlot directly, without a machine or ports. Every test starts with a freshly reset
// card on a 64 KiB image, and contents keeps the image's original bytes for comparison.
class SdCardTest : public ::testing::Test {
 protected:
  TempDir dir;
  SdSlot slot;
  std::string image;
  std::vector<uint8_t> contents;

  void SetUp() override { make_image(64 * 1024); }
  void TearDown() override { sd_close(slot); }

  void make_image(size_t bytes, uint8_t type = SD_TYPE_AUTO) {
    // SetUp has already opened an image when a test calls this again, so the slot lets go of the
    // file before it is rewritten.
    sd_close(slot);
    image = dir.file("card.img");
    contents = pattern(bytes);
    write_bytes(image, contents);
    open_image(type);
  }
  // A sparse file of `bytes`: reads as zeros, costs nothing.
  void make_sparse(uint64_t bytes, uint8_t type = SD_TYPE_AUTO) {
    sd_close(slot);
    image = dir.file("sparse.img");
    std::filesystem::remove(image);
    write_bytes(image, {});
    std::filesystem::resize_file(image, bytes);
    // The pattern of the former image no longer describes the file.
    contents.clear();
    open_image(type);
  }
  void open_image(uint8_t type) {
    // sd_open takes no type argument, so the wanted type has to be in the slot before the call.
    slot.type = type;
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
  // Returns the R1 status, which is ready on the first read after the frame. Further answer bytes,
  // such as the data token, stay for the caller to read.
  uint8_t command(uint8_t index, uint32_t argument = 0) {
    send(frame(index, argument));
    return sd_read(slot);
  }
  // Six reads cover the longest answer among the initialisation commands, the five bytes of CMD8,
  // and leave nothing over for the next command.
  void command_answer_ignored(const std::vector<uint8_t>& bytes) {
    send(bytes);
    receive(6);
  }
  // CMD0 puts the card into the idle state (0x01), CMD55 announces an application command and
  // ACMD41 ends the idle state. A failed ASSERT leaves only this helper, not the test that called
  // it.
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

void expect_answers(SdSlot& slot, const ProtocolCase& c) {
  SCOPED_TRACE(c.name);
  // The reset makes the cases independent of their order and leaves the card idle: CMD8 sent first
  // answers 0x05, which is illegal command (0x04) plus idle (0x01).
  sd_reset(slot);
  for (size_t i = 0; i < c.commands.size(); i++) {
    for (uint8_t b : c.commands[i]) sd_write(slot, b);
    if (i + 1 < c.commands.size()) {
      // Only the status byte is read. The remaining four bytes of a CMD8 answer are left pending,
      // and the next frame has to displace them.
      uint8_t r1 = sd_read(slot);
      EXPECT_NE(r1, 0xFF) << "command " << i << " gave no answer";
    }
  }
  std::vector<uint8_t> got;
  // Reads just as many bytes as the case lists, so a closing 0xFF in the list is what checks that
  // the card has nothing more to say.
  for (size_t i = 0; i < c.answer.size(); i++) got.push_back(sd_read(slot));
  EXPECT_EQ(got, c.answer);
}

TEST_F(SdCardTest, AnswersEachCommandAsAFirstGenerationCard) {
  std::vector<uint8_t> cid = {0, 'V', 'T', 'V', 'T', '3', '7', '3', '7', 0, 0, 0, 0, 0, 0x04, 0};
  // The last byte of the register carries the CRC of the 15 bytes before it in its upper seven
  // bits, and a fixed 1 below.
  cid[15] = uint8_t(sd_crc7(cid.data(), 15) << 1 | 1);
  std::vector<uint8_t> cid_answer = {0x00, 0xFE};
  cid_answer.insert(cid_answer.end(), cid.begin(), cid.end());
  cid_answer.push_back(0xFF);  // and then nothing
  // A status of 0x40 is a parameter error. The CMD17 case past the end starts at 65025, and 65025
  // + 512 = 65537 is one byte more than the image has.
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
  for (const ProtocolCase& c : cases) expect_answers(slot, c);
}

TEST_F(SdCardTest, AnswersEachCommandAsAHighCapacityCard) {
  make_image(1024 * 1024, SD_TYPE_SDHC);  // 2048 blocks
  // The order matters: CMD8 comes before ACMD41, whose bit 30 (HCS) says that the host can handle
  // high capacity. Without that bit the card stays idle, as one of the cases below checks.
  const std::vector<uint8_t> hcs_init[] = {frame(0), frame(8, 0x1AA), frame(55), frame(41, 0x40000000)};
  // Gives the whole initialisation with one command appended, because expect_answers resets the
  // card before each case.
  auto after_init = [&](std::vector<uint8_t> command) {
    std::vector<std::vector<uint8_t>> commands(std::begin(hcs_init), std::end(hcs_init));
    commands.push_back(std::move(command));
    return commands;
  };
  // For CMD8 with 0x25A the voltage field comes back as 0 while the check pattern 0x5A is still
  // echoed. In the OCR's first byte, 0x80 means that the power-up is finished and 0x40 is CCS, so
  // a ready high-capacity card gives 0xC0.
  const ProtocolCase cases[] = {
      {"CMD8 echoes the voltage and the check pattern", {frame(0), frame(8, 0x1AA, 0x87)},
       {0x01, 0x00, 0x00, 0x01, 0xAA, 0xFF}},
      {"CMD8 with a voltage the card lacks", {frame(0), frame(8, 0x25A)}, {0x01, 0x00, 0x00, 0x00, 0x5A}},
      {"CMD58 before the initialisation: busy", {frame(0), frame(58)}, {0x00, 0x00, 0xFF, 0x80, 0x00, 0xFF}},
      {"ACMD41 without HCS leaves the card idle", {frame(0), frame(8, 0x1AA), frame(55), frame(41, 0)},
       {0x01, 0xFF}},
      {"ACMD41 with HCS", {frame(0), frame(8, 0x1AA), frame(55), frame(41, 0x40000000)}, {0x00, 0xFF}},
      {"CMD58 after the initialisation: ready, CCS", after_init(frame(58)), {0x00, 0xC0, 0xFF, 0x80, 0x00}},
      {"CMD17 of the last block", after_init(frame(17, 2047)), {0x00, 0xFE}},
      {"CMD17 past the last block", after_init(frame(17, 2048)), {0x40, 0xFF}},
      {"CMD24 past the last block", after_init(frame(24, 0xFFFFFFFF)), {0x40, 0xFF}},
  };
  for (const ProtocolCase& c : cases) expect_answers(slot, c);

  // Blocks are numbered: block 1000 is at byte 512000.
  for (const auto& command : hcs_init) command_answer_ignored(command);
  ASSERT_EQ(command(17, 1000), 0x00);
  ASSERT_EQ(sd_read(slot), 0xFE);
  EXPECT_EQ(receive(512), std::vector<uint8_t>(contents.begin() + 512000, contents.begin() + 512512));
}

// The CRC bytes every SPI driver sends with CMD0 and CMD8 (0x95, 0x87).
TEST(SdCrc7, MatchesTheFixedCommandCrcs) {
  const uint8_t cmd0[] = {0x40, 0, 0, 0, 0}, cmd8[] = {0x48, 0, 0, 0x01, 0xAA};
  // The CRC has seven bits and is sent above an end bit of 1: 0x4A << 1 | 1 = 0x95.
  EXPECT_EQ(sd_crc7(cmd0, 5) << 1 | 1, 0x95);
  EXPECT_EQ(sd_crc7(cmd8, 5) << 1 | 1, 0x87);
}

// The CSD can state a size only in steps, so the capacity may fall short of the image by less than
// granularity but must never exceed it. A granularity of 1 asks for the exact size. For 5 GiB +
// 100 KiB, counted in units of 512 KiB, the card states 5 GiB.
TEST_F(SdCardTest, CsdStatesTheImageSize) {
  constexpr uint64_t KiB = 1024, GiB = KiB * KiB * KiB;
  struct Row {
    uint64_t bytes;
    uint8_t type;
    uint8_t structure;  // CSD version less one
    uint64_t granularity;
  };
  const Row rows[] = {
      {64 * KiB, SD_TYPE_AUTO, 0, 1024},
      {1536 * KiB, SD_TYPE_AUTO, 0, 1536 * KiB / 64},
      {8 * KiB * KiB + 4096, SD_TYPE_AUTO, 0, 8 * KiB * KiB / 64},
      {2 * GiB, SD_TYPE_AUTO, 0, 1},  // the largest standard-capacity card
      {2 * GiB + 512 * KiB, SD_TYPE_AUTO, 1, 1},
      {5 * GiB + 100 * KiB, SD_TYPE_AUTO, 1, 512 * KiB},
      {3 * GiB, SD_TYPE_SD, 0, 1},  // asked for: a standard card beyond 2 GiB
      {1536 * KiB, SD_TYPE_SDHC, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    // Images over 64 MiB are made sparse. Only their size matters here, so no pattern is needed.
    if (row.bytes > 64 * KiB * KiB) make_sparse(row.bytes, row.type);
    else make_image(size_t(row.bytes), row.type);
    send(frame(9));
    // The status, the 0xFE token and the 16 bytes of the register.
    std::vector<uint8_t> answer = receive(18);
    EXPECT_EQ(answer[0], 0x00);
    EXPECT_EQ(answer[1], 0xFE);
    // The received bytes go into a copy of the card, so that the capacity is decoded from what the
    // host was sent and the slot itself stays untouched.
    SdCard copy = slot.card;
    std::memcpy(copy.csd, &answer[2], 16);
    uint64_t capacity = sd_csd_capacity(copy);
    EXPECT_LE(capacity, row.bytes);
    EXPECT_GT(capacity + row.granularity, row.bytes);
    EXPECT_EQ(answer[2] >> 6, row.structure);
    EXPECT_EQ(answer[17], sd_crc7(&answer[2], 15) << 1 | 1);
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
    // Two CRC bytes, always 0xFF here, separate the block from the token of the next one.
    EXPECT_EQ(receive(2), (std::vector<uint8_t>{0xFF, 0xFF}));
  }
  // Sent where the token of a fourth block would come next: the status answers at once, and the
  // reads after it show that the stream has stopped.
  EXPECT_EQ(command(12), 0x00);
  EXPECT_EQ(receive(2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST_F(SdCardTest, MultiBlockReadEndsWithAnErrorTokenAtTheImageEnd) {
  initialise();
  // 1024 bytes before the end leaves exactly two whole blocks.
  ASSERT_EQ(command(18, 64 * 1024 - 1024), 0x00);
  for (int block = 0; block < 2; block++) {
    ASSERT_EQ(sd_read(slot), 0xFE);
    // 512 data bytes and the two CRC bytes, so that the next read is at the place of a token.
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
  // pattern() begins with the same bytes as the image, so they are changed to make the written
  // data differ from the image's own start.
  for (auto& b : blocks) b ^= 0x5A;

  ASSERT_EQ(command(24, 2048), 0x00);
  send({0xFF, 0xFE});  // a gap byte, then the start token
  send(std::vector<uint8_t>(blocks.begin(), blocks.begin() + 512));
  send({0xFC, 0xFD});
  EXPECT_EQ(sd_read(slot), SD_DATA_ACCEPTED);

  // The single write filled 2048 to 2559. This one goes on at 2560 with three more blocks, so the
  // four lie side by side and are compared as one piece.
  ASSERT_EQ(command(25, 2560), 0x00);
  for (int block = 1; block < 4; block++) {
    // Blocks of a multi-block write start with 0xFC, while the single write above used 0xFE.
    send({0xFF, 0xFC});
    send(std::vector<uint8_t>(blocks.begin() + block * 512, blocks.begin() + (block + 1) * 512));
    // As tokens these values would start another block or end the transfer. The acceptance that
    // follows each pair shows that they were counted as CRC.
    send(block == 1 ? std::vector<uint8_t>{0xFC, 0xFC} : std::vector<uint8_t>{0xFD, 0xFC});
    EXPECT_EQ(sd_read(slot), SD_DATA_ACCEPTED) << block;
  }
  // The stop token, then one more byte clocked to the card.
  send({0xFD, 0xFF});
  // Closed before the file is read back, so that the comparison sees the finished image.
  sd_close(slot);

  std::vector<uint8_t> expected = contents;
  std::copy(blocks.begin(), blocks.end(), expected.begin() + 2048);
  EXPECT_EQ(read_bytes(image), expected);
}

// SPI moves a byte in both directions at once, so a read also clocks one into the card. The first
// two reads stand in for the CRC bytes and the third returns the response.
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
  // The first block fills the last 512 bytes of the image. The second would start at 65536, the
  // image's size, and gets the error response.
  for (uint8_t expected : {SD_DATA_ACCEPTED, SD_DATA_WRITE_ERROR}) {
    send({0xFC});
    send(std::vector<uint8_t>(512, 0x22));
    send({0, 0});
    EXPECT_EQ(sd_read(slot), expected);
  }
  // Ends the multi-block write, so that the next bytes are taken as a command and not as a block.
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
  // Only the accepted block may show: neither the refused 0x22 block nor the 0x33 one has changed
  // the file or its length.
  std::fill(expected.end() - 512, expected.end(), 0x22);
  EXPECT_EQ(read_bytes(image), expected);
}

TEST_F(SdCardTest, AbsentCardAnswersNothing) {
  sd_close(slot);
  send(frame(0));
  EXPECT_EQ(receive(3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));

  // The second half does the same through the machine: a configured image that doesn't exist gives
  // a message, and the data port reads 0xFF as if no card were there.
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
  // File permissions don't hold root back, so the open would succeed for writing and read_only
  // would stay clear.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  sd_close(slot);
  chmod(image.c_str(), 0444);
  ASSERT_EQ(sd_open(slot, image.c_str()), 1);
  EXPECT_EQ(slot.image.read_only, 1);
}


// The Z-Controller's card at the ports: its configuration port, a new image on apply, and the
// machine state.
class ZcPortTest : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override { setup_machine(); }
  void TearDown() override {
    // conf and zc_sd are globals that outlive the test, so the card is switched off and the
    // controller reset for whichever test runs next.
    conf.zc = 0;
    sd_apply_config();
    zc_reset();
  }
  // The machine's ZC card, the image at `path`, and the machine as reset.
  void insert(const std::string& path, uint8_t type = SD_TYPE_AUTO) {
    conf.zc = 1;
    conf.zc_sd_type = type;
    snprintf(conf.zc_sdcard, sizeof conf.zc_sdcard, "%s", path.c_str());
    // The image is opened from conf first, then the devices are attached to the ports, and the
    // reset comes last so that the test starts from the controller's reset configuration.
    sd_apply_config();
    sd_attach_devices();
    reset_state_sections();
  }
  void send(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) port_out(0x57, b);
  }
  uint8_t command(uint8_t index, uint32_t argument = 0) {
    send(frame(index, argument));
    return port_in(0x57);
  }
  std::vector<uint8_t> receive(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; i++) out.push_back(port_in(0x57));
    return out;
  }
};

// A step at the ports: a write to the configuration port, a byte sent, or a byte expected.
struct ZcStep {
  // For EXPECT, value is the byte that a read of port 0x57 must return. For the other two it is
  // the byte written.
  enum { CONFIG, SEND, EXPECT } op;
  uint8_t value;
};
std::vector<ZcStep> sent(const std::vector<uint8_t>& bytes) {
  std::vector<ZcStep> steps;
  for (uint8_t b : bytes) steps.push_back({ZcStep::SEND, b});
  return steps;
}
// Joins step lists, so that a row of the table reads as one timeline from left to right.
std::vector<ZcStep> operator+(std::vector<ZcStep> a, const std::vector<ZcStep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<ZcStep> config(uint8_t value) { return {{ZcStep::CONFIG, value}}; }
std::vector<ZcStep> expect(std::vector<uint8_t> bytes) {
  std::vector<ZcStep> steps;
  for (uint8_t b : bytes) steps.push_back({ZcStep::EXPECT, b});
  return steps;
}

TEST_F(ZcPortTest, ChipSelectAndPower) {
  std::vector<uint8_t> contents = pattern(64 * 1024);
  write_bytes(dir.file("zc.img"), contents);
  const auto init = sent(frame(0)) + expect({0x01}) + sent(frame(55)) + expect({0x00}) +
                    sent(frame(41)) + expect({0x00});
  struct Row {
    const char* name;
    std::vector<ZcStep> steps;
  };
  // Bit 0 of the configuration is the power and bit 1 deselects the card: 0x01 listens, 0x03 is
  // powered but deaf, 0x00 and 0x02 are off. After a power cycle CMD5 answers 0x05 instead of
  // 0x04, as the card is idle again.
  const Row rows[] = {
      {"never written: powered and selected", sent(frame(0)) + expect({0x01})},
      {"deselected: clocks ignored, 0xFF read", config(0x03) + sent(frame(0)) + expect({0xFF, 0xFF}) +
                                                    config(0x01) + expect({0xFF})},
      {"reselected: the transfer goes on", sent(frame(17, 0)) + expect({0x00}) + config(0x03) +
                                               expect({0xFF, 0xFF}) + sent({0xFF}) + config(0x01) +
                                               expect({0xFE, contents[0], contents[1]})},
      {"unpowered: 0xFF", config(0x00) + sent(frame(0)) + expect({0xFF}) + config(0x01) +
                              sent(frame(0)) + expect({0x01})},
      {"power cycled: the card starts again", init + sent(frame(5)) + expect({0x04}) + config(0x02) +
                                                  config(0x01) + sent(frame(5)) + expect({0x05})},
      {"powered but deselected", config(0x03) + sent(frame(0)) + expect({0xFF})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    insert(dir.file("zc.img"));
    SdCard before{};
    bool listening = true;
    for (size_t i = 0; i < row.steps.size(); i++) {
      const ZcStep& step = row.steps[i];
      SCOPED_TRACE(i);
      if (step.op == ZcStep::CONFIG) {
        port_out(0xFF77, step.value);
        bool was = listening;
        listening = step.value == 0x01;
        // Taken only on the change from selected to powered but deselected. Later steps are
        // compared with this copy, so it must not be renewed while the card is meant to stay
        // frozen.
        if (was && !listening && (step.value & 1)) before = zc_sd.card;
      } else if (step.op == ZcStep::SEND) {
        port_out(0x57, step.value);
      } else {
        EXPECT_EQ(port_in(0x57), step.value);
      }
      // Checked after each step while the power is on. An unpowered card is left out, because
      // losing its power does change its state.
      if (!listening && (zc_controller.config & 1))
        EXPECT_EQ(std::memcmp(&before, &zc_sd.card, sizeof before), 0) << "a deselected card changed";
    }
  }
}

// Port 0x77 is the Z-Controller's except where the model's DOS ports use it.
TEST_F(ZcPortTest, ConfigurationPortByModel) {
  write_bytes(dir.file("zc.img"), std::vector<uint8_t>(4096));
  struct Row {
    MemoryModel model;
    uint32_t ram_kb;
    bool dos;
    bool controller_sees;
  };
  const Row rows[] = {
      {PENTAGON, 128, false, true}, {PENTAGON, 128, true, true}, {SCORPION, 256, true, true},
      {ATM710, 1024, false, true},  {ATM710, 1024, true, false}, {ATM3, 1024, true, false},
      {PROFI, 1024, false, true},   {PROFI, 1024, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.model) + (row.dos ? " in DOS" : ""));
    // Each row builds its machine anew before the card goes in, so no flags or port settings of
    // the previous model are carried over.
    setup_machine(row.model, row.ram_kb);
    insert(dir.file("zc.img"));
    machine.atm_port77_addr = 0x4377;  // an ATM-Turbo with A9 clear would force the DOS ports
    if (row.dos) machine.flags |= MF_TRDOS;
    else machine.flags &= ~MF_TRDOS;
    set_banks();
    // MF_DOSPORTS is what the row is about, and set_banks has to derive it from the flags set
    // above. Without this check a row could pass in the wrong mode.
    ASSERT_EQ(bool(machine.flags & MF_DOSPORTS), row.dos);
    port_out(0x4377, 0x03);
    // Where the DOS ports take the write, the controller keeps the value it got from the reset in
    // insert.
    EXPECT_EQ(zc_controller.config, row.controller_sees ? 0x03 : ZC_RESET_CONFIG);
  }
}

TEST_F(ZcPortTest, ChangedImageIsANewCard) {
  // The second image is one repeated byte, so a single data byte tells which card is answering.
  std::vector<uint8_t> first = pattern(8192), second(8192, 0x5C);
  write_bytes(dir.file("first.img"), first);
  write_bytes(dir.file("second.img"), second);
  insert(dir.file("first.img"));
  command(0);
  command(55);
  ASSERT_EQ(command(41), 0x00);
  // Only the status is read. The token and the data stay pending, to show below whether applying
  // the settings disturbs the transfer.
  ASSERT_EQ(command(17, 512), 0x00);

  // The same settings again: the card and its transfer stay.
  sd_apply_config();
  EXPECT_EQ(receive(2), (std::vector<uint8_t>{0xFE, first[512]}));

  snprintf(conf.zc_sdcard, sizeof conf.zc_sdcard, "%s", dir.file("second.img").c_str());
  sd_apply_config();
  EXPECT_EQ(zc_sd.card.idle, 1) << "the new card is not initialised";
  // The transfer begun on the first card must not go on with the second.
  EXPECT_EQ(receive(1), (std::vector<uint8_t>{0xFF}));
  EXPECT_EQ(command(17, 512), 0x00);
  EXPECT_EQ(receive(2), (std::vector<uint8_t>{0xFE, 0x5C}));

  // Another card type is another card.
  conf.zc_sd_type = SD_TYPE_SDHC;
  sd_apply_config();
  EXPECT_EQ(zc_sd.card.high_capacity, 1);
  // Accepted with 0x01, where a first-generation card would call CMD8 illegal and answer 0x05.
  EXPECT_EQ(command(8, 0x1AA), 0x01);

  // A missing image: the message, no card; the same setting once the file is there: the card.
  std::string later = dir.file("later.img");
  snprintf(conf.zc_sdcard, sizeof conf.zc_sdcard, "%s", later.c_str());
  testing::internal::CaptureStdout();
  sd_apply_config();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("can't find SD card image `" + later + "'"), std::string::npos) << out;
  EXPECT_EQ(command(0), 0xFF);
  write_bytes(later, second);
  // Nothing in conf has changed since the failure, yet applying it again has to try the file once
  // more, as no card is in the slot.
  sd_apply_config();
  EXPECT_EQ(command(0), 0x01);
}

TEST_F(ZcPortTest, BlockTransfersLightTheDiskIndicator) {
  write_bytes(dir.file("zc.img"), std::vector<uint8_t>(8192));
  insert(dir.file("zc.img"));
  disk_read_count = disk_write_count = 0;
  ASSERT_EQ(command(10), 0x00);
  // Reads past the token and the 16 bytes of the CID. It travels like a data block but must not
  // count as one.
  receive(18);
  EXPECT_EQ(disk_read_count, 0) << "a register is no block";
  ASSERT_EQ(command(17, 0), 0x00);
  EXPECT_EQ(disk_read_count, INDICATOR_FRAMES);
  receive(513);
  ASSERT_EQ(command(24, 512), 0x00);
  send({0xFE});
  send(std::vector<uint8_t>(512, 0x42));
  // Already lit with the 512 data bytes sent and no CRC bytes yet.
  EXPECT_EQ(disk_write_count, INDICATOR_FRAMES);
  disk_read_count = disk_write_count = 0;
}

// A high-capacity card deselected in the middle of a multi-block read above 4 GiB: the
// restored state goes on with the next bytes.
TEST_F(ZcPortTest, MachineStateKeepsTheTransfer) {
  // Block 8388685, which begins 39424 bytes above 4 GiB. The byte position doesn't fit in 32 bits,
  // so a state that cut it short would continue from the wrong place.
  constexpr uint64_t block = (uint64_t(4) << 30) / 512 + 77;
  std::string path = dir.file("big.img");
  write_bytes(path, {});
  // The file is almost all hole. At 5 GiB the automatic type gives a high-capacity card, which is
  // why the commands below use block numbers.
  std::filesystem::resize_file(path, uint64_t(5) << 30);
  std::vector<uint8_t> data = pattern(1024);
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), off_t(block * 512)), ssize_t(data.size()));
  close(fd);
  insert(path);
  command(0);
  ASSERT_EQ(command(8, 0x1AA), 0x01);
  // The rest of the CMD8 answer after its status.
  receive(4);
  command(55);
  ASSERT_EQ(command(41, 0x40000000), 0x00);
  ASSERT_EQ(command(18, uint32_t(block)), 0x00);
  std::vector<uint8_t> first{0xFE};
  first.insert(first.end(), data.begin(), data.begin() + 100);
  ASSERT_EQ(receive(first.size()), first);
  // Deselected with the power on, so the saved state holds both a transfer stopped after 100 bytes
  // and a configuration other than the reset one.
  port_out(0x77, 0x03);
  StateBytes state;
  save_machine_state(state);

  // Selecting the card and resetting it spoils both things that the state should bring back, so
  // the checks below can't pass on what was left over.
  port_out(0x77, 0x01);
  sd_reset(zc_sd);
  std::string error;
  ASSERT_EQ(restore_machine_state(state, error), 1) << error;
  EXPECT_EQ(port_in(0x57), 0xFF) << "restored deselected";
  port_out(0x77, 0x01);
  std::vector<uint8_t> expected(data.begin() + 100, data.begin() + 512);
  // After the remaining 412 bytes of the block come its two CRC bytes and the token of the next
  // block, which shows that the multi-block read itself goes on.
  expected.insert(expected.end(), {0xFF, 0xFF, 0xFE});
  expected.insert(expected.end(), data.begin() + 512, data.end());
  EXPECT_EQ(receive(expected.size()), expected);
}

}  // namespace
