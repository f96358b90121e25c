// The IDE channel through its registers: task file, addressing, commands and transfers on
// images the tests build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/state.h"
#include "ide_fixture.h"

namespace {

using IdeChannel = IdeFixture;

// Register n is expected at index n - 1 of the tables below: 1 is error, 2 the sector count, 3 the
// sector number, 4 and 5 the cylinder, 6 drive and head, 7 the status, 8 the alternate status.
// With nothing attached each of them floats to all ones.
TEST_F(IdeChannel, AbsentDevicesAnswerFFAndTheResetStateShows) {
  for (unsigned reg = 1; reg <= 8; reg++) EXPECT_EQ(in(reg), 0xFF) << reg;
  EXPECT_EQ(devices.ide_read_data(), 0xFFFF);
  attach(0, make_image("hd.img", 64 * 512));
  attach(1, make_image("cd.iso", 8 * 2048), 0, 0, 0, 0, false, true);
  const uint8_t master[] = {0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x50, 0x50};
  for (unsigned reg = 1; reg <= 8; reg++) EXPECT_EQ(in(reg), master[reg - 1]) << reg;
  // Bit 4 of register 6 selects the slave. A packet device shows its signature 14 EB in the
  // cylinder registers and a status of 0, where the disk shows 0x50, ready.
  out(6, 0x10);
  const uint8_t slave[] = {0x01, 0x01, 0x01, 0x14, 0xEB, 0x10, 0x00, 0x00};
  for (unsigned reg = 1; reg <= 8; reg++) EXPECT_EQ(in(reg), slave[reg - 1]) << reg;
  // A selected slave that is not there answers for nobody.
  conf.ide[1] = HardDiskRecord{};
  // The emptied record takes effect through this call. The slave is then selected again, so the FF
  // below comes from the missing device and not from the master.
  ide_apply_config();
  out(6, 0x10);
  EXPECT_EQ(in(7), 0xFF);
  EXPECT_EQ(in(8), 0xFF);
}

TEST_F(IdeChannel, SoftResetResetsBothDevicesAtOnce) {
  attach(0, make_image("hd.img", 64 * 512));
  attach(1, make_image("cd.iso", 8 * 2048), 0, 0, 0, 0, false, true);
  // Fills the task file with values that differ from the reset state, so the checks after the
  // reset cannot pass on leftovers.
  lba_address(5, 9);
  out(1, 0x33);
  // The reset bit stays set while both devices are examined. It is cleared before the next command
  // is issued.
  out(8, IDE_CTL_SRST);
  EXPECT_EQ(in(2), 1);
  EXPECT_EQ(in(3), 1);
  EXPECT_EQ(in(4), 0);
  EXPECT_EQ(in(1), 1);
  out(6, 0x10);
  EXPECT_EQ(in(4), 0x14);
  EXPECT_EQ(in(5), 0xEB);
  EXPECT_EQ(in(7), 0x00);
  // A transfer in progress ends.
  out(8, 0);
  out(6, 0xE0);
  lba_address(0, 1);
  out(7, 0x20);
  // 0x58 is 0x50 plus the data request bit 0x08: a sector is waiting to be read. After the reset
  // that bit is gone and the data register reads all ones again.
  EXPECT_EQ(in(7), 0x58);
  out(8, IDE_CTL_SRST);
  EXPECT_EQ(in(7), 0x50);
  EXPECT_EQ(devices.ide_read_data(), 0xFFFF);
}

// The pending interrupt and its visibility are separate: nIEN hides it without clearing it,
// deselecting the device hides it too, and reading register 7 acknowledges it. The order of the
// reads matters, since one status read too early would lose the interrupt.
TEST_F(IdeChannel, InterruptLineFollowsStatusReadsAndNien) {
  attach(0, make_image("hd.img", 64 * 512));
  EXPECT_EQ(devices.ide_interrupt(), 0);
  lba_address(0, 1);
  out(7, 0x20);
  EXPECT_EQ(devices.ide_interrupt(), 0xFF);
  out(8, IDE_CTL_NIEN);
  EXPECT_EQ(devices.ide_interrupt(), 0);
  out(8, 0);
  EXPECT_EQ(in(8), 0x58);  // the alternate status leaves it pending
  EXPECT_EQ(devices.ide_interrupt(), 0xFF);
  out(6, 0xF0);  // the slave selected: the master's line is not driven
  EXPECT_EQ(devices.ide_interrupt(), 0);
  out(6, 0xE0);
  EXPECT_EQ(in(7), 0x58);
  EXPECT_EQ(devices.ide_interrupt(), 0);
}

TEST_F(IdeChannel, IdentifyBlockOfAnImage) {
  // The geometry agrees with the size, 10 * 2 * 5 = 100 sectors, so the CHS words and the LBA
  // total describe the same disk.
  attach(0, make_image("hd.img", 100 * 512), 10, 2, 5, 100);
  out(6, 0xA0);
  out(7, 0xEC);
  EXPECT_EQ(in(7), 0x58);
  std::vector<uint8_t> id = data_in(512);
  EXPECT_EQ(in(7), 0x50);
  // Words are stored low byte first, but ATA strings put the first character of each pair in the
  // high byte, so text() takes the high byte before the low one.
  auto word = [&](unsigned w) { return unsigned(id[w * 2] | id[w * 2 + 1] << 8); };
  auto text = [&](unsigned first, unsigned words) {
    std::string s;
    for (unsigned w = first; w < first + words; w++) s += char(word(w) >> 8), s += char(word(w) & 0xFF);
    return s;
  };
  EXPECT_EQ(word(0), 0x045Au);
  EXPECT_EQ(word(1), 10u);
  EXPECT_EQ(word(3), 2u);
  EXPECT_EQ(word(6), 5u);
  EXPECT_EQ(text(10, 10), "0000                ");
  EXPECT_EQ(text(23, 4), "0.38.0  ");
  EXPECT_EQ(text(27, 20), "VELMOR TRISKO HARD DRIVE IMAGE          ");
  EXPECT_EQ(word(20), 3u);
  EXPECT_EQ(word(21), 0x200u);
  EXPECT_EQ(word(22), 4u);
  EXPECT_EQ(word(49), 0x0200u);
  // The total for LBA addressing is a 32-bit number split over two words, the low word first.
  EXPECT_EQ(word(60) | word(61) << 16, 100u);
  EXPECT_EQ(word(80), 0x3Eu);
  EXPECT_EQ(word(81), 0x13u);
  EXPECT_EQ(word(82), 0x60u);
  EXPECT_EQ(id[510], 0xA5);
  // Byte 510 marks the block as carrying a checksum, and byte 511 is chosen so that all 512 bytes
  // add up to 0 modulo 256. Changing any identify field means recomputing it.
  unsigned sum = 0;
  for (uint8_t b : id) sum += b;
  EXPECT_EQ(sum & 0xFF, 0u);
}

// C/H/S 20/4/17: every row reads one sector and finds its LBA in it, or is refused.
TEST_F(IdeChannel, AddressesInChsAndLba) {
  // The image holds exactly 20 * 4 * 17 = 1360 sectors. An address maps to (c * 4 + h) * 17 + s -
  // 1, so 19/3/17 gives 79 * 17 + 16 = 1359, the last one. Sectors count from 1, which is why
  // sector 0 is refused.
  attach(0, make_image("hd.img", 1360 * 512), 20, 4, 17);
  struct Row {
    bool lba;
    uint32_t c_or_lba, h, s;
    int64_t expect;  // -1: outside the disk
  } rows[] = {
      {false, 0, 0, 1, 0},     {false, 0, 0, 17, 16},    {false, 0, 1, 1, 17},
      {false, 0, 3, 17, 67},   {false, 1, 0, 1, 68},     {false, 19, 3, 17, 1359},
      {false, 20, 0, 1, -1},   {false, 0, 4, 1, -1},     {false, 0, 0, 0, -1},
      {false, 0, 0, 18, -1},   {true, 0, 0, 0, 0},       {true, 1359, 0, 0, 1359},
      {true, 1360, 0, 0, -1},  {true, 0x0F000000, 0, 0, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.lba ? "lba " : "chs ") << r.c_or_lba << "/" << r.h << "/" << r.s);
    if (r.lba) lba_address(r.c_or_lba, 1);
    else chs_address(r.c_or_lba, r.h, r.s, 1);
    out(7, 0x20);
    if (r.expect < 0) {
      // 0x61 has the ready, device fault and error bits, without data request. Error 0x14 combines
      // "ID not found" (0x10) and "aborted" (0x04), and no data is offered.
      EXPECT_EQ(in(7), 0x61);
      EXPECT_EQ(in(1), 0x14);
      EXPECT_EQ(devices.ide_read_data(), 0xFFFF);
      continue;
    }
    std::vector<uint8_t> sector = data_in(512);
    EXPECT_EQ(lba_of(sector), uint32_t(r.expect));
    // The last byte is checked as well as the number at the start, so a sector that is cut short
    // or shifted does not pass.
    EXPECT_EQ(sector[511], IdeFixture::pattern(uint32_t(r.expect), 511));
    EXPECT_EQ(in(7), 0x50);
  }
}

TEST_F(IdeChannel, MultiSectorReadsAdvanceAcrossHeadsAndCylinders) {
  attach(0, make_image("hd.img", 1360 * 512), 20, 4, 17);
  // Head 3, sector 16 is LBA 3 * 17 + 15 = 66. The next sector is the last of the track, and the
  // third one carries over to cylinder 1, head 0, sector 1, which is LBA 68.
  chs_address(0, 3, 16, 3);
  out(7, 0x20);
  for (uint32_t lba : {66u, 67u, 68u}) {
    EXPECT_EQ(in(7), 0x58);
    EXPECT_EQ(lba_of(data_in(512)), lba);
  }
  EXPECT_EQ(in(7), 0x50);
  // The task file points at the last sector read: cylinder 1, head 0, sector 1.
  EXPECT_EQ(in(3), 1);
  EXPECT_EQ(in(4), 1);
  EXPECT_EQ(in(6) & 0x0F, 0);
  // The sector count runs down to zero as the sectors are delivered.
  EXPECT_EQ(in(2), 0);
}

TEST_F(IdeChannel, SectorCountZeroReadsTwoHundredFiftySixSectors) {
  attach(0, make_image("hd.img", 300 * 512));
  // A count of 0 stands for 256, the most an 8-bit register can ask for. The run covers LBA 10 to
  // 265, inside the 300 sectors of the image.
  lba_address(10, 0);
  out(7, 0x20);
  for (uint32_t k = 0; k < 256; k++) {
    ASSERT_EQ(in(7), 0x58) << k;
    ASSERT_EQ(lba_of(data_in(512)), 10 + k);
  }
  EXPECT_EQ(in(7), 0x50);
  EXPECT_EQ(devices.ide_read_data(), 0xFFFF);
}

TEST_F(IdeChannel, WritesLandInTheImageAndNeverOutsideIt) {
  std::string path = make_image("hd.img", 64 * 512);
  attach(0, path);
  std::vector<uint8_t> data(1024);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 13 + 1);
  lba_address(5, 2);
  out(7, 0x30);
  EXPECT_EQ(in(7), 0x58);
  data_out(data);
  EXPECT_EQ(in(7), 0x50);
  std::vector<uint8_t> file = read_bytes(path);
  ASSERT_EQ(file.size(), 64u * 512);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 5 * 512));
  // Sectors 5 and 6 were written; sector 7 still holds its own number, so the write stopped where
  // it should.
  EXPECT_EQ(lba_of(file, 7 * 512), 7u);

  // A total beyond the file: reads and writes there fail, the file does not grow.
  ide_close();
  // The record claims 100 sectors while the file has 64, so LBA 64 passes the address check and
  // fails only at the file.
  attach(0, path, 0, 0, 0, 100);
  lba_address(64, 1);
  out(7, 0x30);
  // The write is accepted and asks for data; the failure shows after the whole sector has been
  // sent. The read below fails at once, because its sector is fetched before any data is offered.
  EXPECT_EQ(in(7), 0x58);
  data_out(std::vector<uint8_t>(512, 0xEE));
  EXPECT_EQ(in(7), 0x51);
  EXPECT_EQ(in(1), 0x40);
  lba_address(64, 1);
  out(7, 0x20);
  EXPECT_EQ(in(7), 0x51);
  EXPECT_EQ(in(1), 0x50);
  EXPECT_EQ(std::filesystem::file_size(path), 64u * 512);
}

TEST_F(IdeChannel, ReadOnlyDeviceRefusesWrites) {
  std::string path = make_image("hd.img", 64 * 512);
  attach(0, path, 0, 0, 0, 0, true);
  testing::internal::CaptureStdout();
  lba_address(1, 1);
  out(7, 0x30);
  // Output is captured only around the command, as the refusal is reported on stdout when the
  // command byte is written.
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(in(7), 0x51);
  EXPECT_EQ(in(1), 0x04);
  EXPECT_NE(printed.find("*** unknown ata cmd 30 ***"), std::string::npos) << printed;
  // The host sends its sector regardless. With no transfer open the bytes go nowhere, and sector 1
  // of the file keeps its number.
  data_out(std::vector<uint8_t>(512, 0xEE));
  EXPECT_EQ(lba_of(read_bytes(path), 512), 1u);
}

TEST_F(IdeChannel, CommandsWithoutData) {
  attach(0, make_image("hd.img", 1360 * 512), 20, 4, 17);
  // The setups are lambdas without captures, so they convert to plain function pointers and get
  // the fixture as an argument. Verifying 10 sectors from 1350 ends exactly at 1360; from 1355 it
  // would reach 1365.
  struct Row {
    const char* what;
    void (*setup)(IdeChannel&);
    uint8_t command, status, error;
    bool interrupt;
  } rows[] = {
      {"verify inside", [](IdeChannel& t) { t.lba_address(1350, 10); }, 0x40, 0x50, 0, false},
      {"verify past the end", [](IdeChannel& t) { t.lba_address(1355, 10); }, 0x40, 0x61, 0x14, true},
      {"seek", [](IdeChannel& t) { t.chs_address(19, 3, 17, 1); }, 0x70, 0x50, 0, true},
      {"seek outside", [](IdeChannel& t) { t.chs_address(20, 0, 1, 1); }, 0x70, 0x61, 0x14, true},
      {"recalibrate", [](IdeChannel& t) { t.chs_address(5, 2, 3, 1); }, 0x10, 0x50, 0, true},
      {"flush", [](IdeChannel& t) { t.lba_address(0, 1); }, 0xE7, 0x50, 0, true},
      {"diagnostic", [](IdeChannel& t) { t.lba_address(9, 9); }, 0x90, 0x50, 1, false},
      {"unknown", [](IdeChannel& t) { t.lba_address(0, 1); }, 0xC4, 0x51, 4, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.setup(*this);
    testing::internal::CaptureStdout();
    out(7, r.command);
    std::string printed = testing::internal::GetCapturedStdout();
    // The interrupt has to be looked at before register 7, because the status read clears it. That
    // read also leaves the line quiet for the next row.
    EXPECT_EQ(devices.ide_interrupt(), r.interrupt ? 0xFF : 0);
    EXPECT_EQ(in(7), r.status);
    EXPECT_EQ(in(1), r.error);
    EXPECT_EQ(printed.find("unknown") != std::string::npos, r.command == 0xC4) << printed;
  }
  // Recalibrate moves the task file back to cylinder 0, head 0, sector 1 from wherever it pointed.
  chs_address(5, 2, 3, 1);
  out(7, 0x10);
  EXPECT_EQ(in(3), 1);
  EXPECT_EQ(in(4), 0);
  EXPECT_EQ(in(6) & 0x0F, 0);
}

TEST_F(IdeChannel, InitializeDeviceParametersSetsTheTranslation) {
  attach(0, make_image("hd.img", 1360 * 512), 20, 4, 17);
  // The command takes the sectors per track from the count register and the highest head number
  // from the low bits of register 6, so 0xA1 means heads 0 and 1.
  out(2, 10);
  out(6, 0xA1);  // two heads
  out(7, 0x91);
  EXPECT_EQ(in(7), 0x50);
  chs_address(67, 1, 10, 1);  // (1 + 67 * 2) * 10 + 9 = 1359, the last sector
  out(7, 0x20);
  EXPECT_EQ(lba_of(data_in(512)), 1359u);
  out(7, 0xEC);
  std::vector<uint8_t> id = data_in(512);
  // Bytes 2, 6 and 12 are the low bytes of words 1, 3 and 6: cylinders, heads and sectors per
  // track, now of the new translation.
  EXPECT_EQ(id[2], 68);  // 1360 / 10 / 2 cylinders
  EXPECT_EQ(id[6], 2);
  EXPECT_EQ(id[12], 10);
  // Zero sectors per track cannot address anything, so the command ends with an error and the
  // earlier 2 heads by 10 sectors must remain in force.
  out(2, 0);
  out(7, 0x91);
  EXPECT_EQ(in(7), 0x71);
  chs_address(67, 1, 10, 1);
  out(7, 0x20);
  EXPECT_EQ(lba_of(data_in(512)), 1359u);  // the translation stays
}

TEST_F(IdeChannel, OddSizedImageHasOnlyWholeSectors) {
  // 1000 bytes hold one whole sector and 488 bytes over. LBA 1 would begin inside the file but end
  // beyond it, so reads and writes are both refused at the address check, before any data moves.
  std::string path = make_image("odd.img", 1000);
  attach(0, path);
  lba_address(0, 1);
  out(7, 0x20);
  EXPECT_EQ(lba_of(data_in(512)), 0u);
  lba_address(1, 1);
  out(7, 0x20);
  EXPECT_EQ(in(7), 0x61);
  lba_address(1, 1);
  out(7, 0x30);
  EXPECT_EQ(in(7), 0x61);
  EXPECT_EQ(std::filesystem::file_size(path), 1000u);
}

TEST_F(IdeChannel, StorageThatCannotBeOpenedIsReportedAndAbsent) {
  struct Row {
    const char* image;
    const char* message;
  } rows[] = {
      {"missing.img", "failed to open"},
      {"<NO SUCH DRIVE,123>", "no physical device <NO SUCH DRIVE,123>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.image);
    ide_close();
    testing::internal::CaptureStdout();
    // A name in angle brackets denotes a physical device and is passed on unchanged; other names
    // are placed in the test's own directory, where missing.img was never made.
    attach(0, r.image[0] == '<' ? std::string(r.image) : dir.file(r.image));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(r.message), std::string::npos) << printed;
    EXPECT_EQ(in(7), 0xFF);
  }
  ide_close();
  testing::internal::CaptureStdout();
  attach(0, dir.path.string());  // a directory is no image
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("failed to open"), std::string::npos) << printed;
}

TEST_F(IdeChannel, ReapplyingTheConfigurationKeepsATransferGoing) {
  std::string path = make_image("hd.img", 64 * 512);
  attach(0, path);
  attach(1, make_image("hd1.img", 64 * 512));
  lba_address(3, 2);
  out(7, 0x30);
  std::vector<uint8_t> data(1024, 0x5A);
  // The transfer is interrupted 300 bytes into the first of two sectors. The remaining 724 bytes
  // must continue at that offset, or the file would not hold 1024 bytes of 0x5A from sector 3 on.
  data_out(std::vector<uint8_t>(data.begin(), data.begin() + 300));
  ide_apply_config();  // nothing changed
  attach(1, make_image("other.img", 64 * 512));  // only the slave changed
  data_out(std::vector<uint8_t>(data.begin() + 300, data.end()));
  EXPECT_EQ(in(7), 0x50);
  std::vector<uint8_t> file = read_bytes(path);
  EXPECT_TRUE(std::all_of(file.begin() + 3 * 512, file.begin() + 5 * 512, [](uint8_t b) { return b == 0x5A; }));
  // A changed record reopens and resets its device.
  lba_address(0, 1);
  out(7, 0x20);
  // Only the sector total differs, and that is enough to count as a change: the read in progress
  // is gone and the status is back to 0x50.
  attach(0, path, 0, 0, 0, 32);
  EXPECT_EQ(in(7), 0x50);
  EXPECT_EQ(devices.ide_read_data(), 0xFFFF);
}

TEST_F(IdeChannel, AtapiCommandsAndPacketsOnAnImage) {
  std::string iso = dir.file("cd.iso");
  {
    std::ofstream f(iso, std::ios::binary);
    // Each 2048-byte sector starts with its number, low byte first, so lba_of can tell which
    // sector arrived.
    for (uint32_t sector = 0; sector < 40; sector++)
      for (unsigned i = 0; i < 2048; i++) f.put(char(i < 4 ? sector >> (8 * i) : i));
  }
  attach(0, iso, 0, 0, 0, 0, false, true);
  out(7, 0xEC);  // IDENTIFY DEVICE: aborted with the signature
  EXPECT_EQ(in(7), 0x51);
  EXPECT_EQ(in(1), 0x04);
  EXPECT_EQ(in(4), 0x14);
  EXPECT_EQ(in(5), 0xEB);
  out(7, 0xA1);  // IDENTIFY PACKET DEVICE
  EXPECT_EQ(in(7), 0x58);
  EXPECT_EQ(data_in(512)[0], 0x5A);
  testing::internal::CaptureStdout();
  out(7, 0x20);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("*** unknown atapi cmd 20 ***"), std::string::npos) << printed;
  EXPECT_EQ(in(7), 0x51);

  // In a READ(10) packet bytes 2 to 5 hold the address and 7 and 8 the count, high byte first. 31
  // sectors make 63488 bytes, which fits the 16-bit byte count in registers 4 and 5; 32 sectors
  // make 65536, which does not. Reading 2 sectors from 39 would need a 41st sector.
  struct Row {
    const char* what;
    std::vector<uint8_t> cdb;
    uint8_t status, error;
    uint32_t bytes;  // offered to the host
  } rows[] = {
      {"read one sector", {0x28, 0, 0, 0, 0, 16, 0, 0, 1}, 0x08, 0, 2048},
      {"read 31 sectors", {0x28, 0, 0, 0, 0, 2, 0, 0, 31}, 0x08, 0, 31 * 2048},
      {"read 32 sectors: too many", {0x28, 0, 0, 0, 0, 2, 0, 0, 32}, 0x51, 0x50, 0},
      {"read nothing", {0x28, 0, 0, 0, 0, 2, 0, 0, 0}, 0x50, 0, 0},
      {"read past the end", {0x28, 0, 0, 0, 0, 39, 0, 0, 2}, 0x51, 0x50, 0},
      {"toc", {0x43, 0, 0, 0, 0, 0, 0, 0, 20}, 0x08, 0, 20},
      {"toc header only", {0x43, 0, 0, 0, 0, 0, 0, 0, 4}, 0x08, 0, 4},
      {"test unit ready", {0x00}, 0x50, 0, 0},
      {"start stop unit", {0x1B, 0, 0, 0, 1}, 0x50, 0, 0},
      {"set cd speed", {0xBB}, 0x50, 0, 0},
      {"unknown", {0x5A, 0, 0x2A}, 0x51, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    testing::internal::CaptureStdout();
    send_packet(r.cdb);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("unknown scsi cmd 5A") != std::string::npos, r.cdb[0] == 0x5A) << printed;
    EXPECT_EQ(in(7), r.status);
    EXPECT_EQ(in(1), r.error);
    if (!r.bytes) {
      EXPECT_EQ(devices.ide_read_data(), 0xFFFF);
      continue;
    }
    EXPECT_EQ(in(4) | in(5) << 8, int(r.bytes));
    // Register 2 holds the interrupt reason during a packet command; 2 means data going to the
    // host.
    EXPECT_EQ(in(2), 2);
    std::vector<uint8_t> data = data_in(r.bytes);
    if (r.cdb[0] == 0x28) {
      // The last sector delivered is start + count - 1, for example 2 + 31 - 1 = 32.
      EXPECT_EQ(lba_of(data, r.bytes - 2048), r.cdb[5] + r.cdb[8] - 1u);
    }
    EXPECT_EQ(in(7), 0x50);
    EXPECT_EQ(devices.ide_read_data(), 0xFFFF);
  }
}

// A machine state saved in the middle of a transfer continues it when restored; machine
// reset gives both devices their reset state.
TEST_F(IdeChannel, StateSavedMidTransferContinuesAndResetResets) {
  attach(0, make_image("hd.img", 64 * 512));
  lba_address(20, 3);
  out(7, 0x20);
  // Stops inside the first of three sectors, so the saved state has to hold the position within
  // the sector as well as the sectors still to come.
  data_in(300);
  StateBytes state;
  save_machine_state(state);
  std::vector<uint8_t> first = data_in(2 * 512 - 300);
  // The reset ends the running transfer, so the bytes read after the restore can come only from
  // the saved state.
  out(8, IDE_CTL_SRST);
  out(8, 0);
  std::string error;
  ASSERT_EQ(restore_machine_state(state, error), 1) << error;
  EXPECT_EQ(data_in(2 * 512 - 300), first);
  // Sectors 20 and 21 were finished above. The third one shows that the address and the remaining
  // count were restored too, not just the buffered data.
  EXPECT_EQ(lba_of(data_in(512)), 22u);
  EXPECT_EQ(in(7), 0x50);

  // Leaves a changed task file behind, so the machine reset has something to undo.
  lba_address(9, 5);
  reset_state_sections();
  EXPECT_EQ(in(2), 1);
  EXPECT_EQ(in(3), 1);
  EXPECT_EQ(in(6), 0);
  EXPECT_EQ(in(7), 0x50);
}

}  // namespace
