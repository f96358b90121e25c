// IDE devices on host drives: a stand-in for the host layer shows how names, identify data,
// sector sizes and CD sense data are handled; the Linux layer itself refuses devices in use.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "ide_fixture.h"

namespace {

// Drives whose storage is a file; the CD answers packets from a script.
struct FakeDrives final : HostDrives {
  std::vector<HostDriveInfo> drives;
  std::string backing;          // the file behind every disk
  uint32_t sector_size = 512;
  uint64_t bytes = 0;
  bool has_identify = false;
  uint8_t identify_block[512] = {};
  bool opened_writable = false;
  // CD: the packets received and the answer to give.
  std::vector<std::vector<uint8_t>> packets, written;
  HostPacketResult answer;
  std::vector<uint8_t> answer_data;

  std::vector<HostDriveInfo> list(unsigned) override { return drives; }
  int open(const std::string& path, bool writable, HostDriveHandle& drive, std::string& error) override {
    bool cd = false;
    for (const HostDriveInfo& d : drives) cd |= d.path == path && d.cd;
    drive.fd = ::open(backing.c_str(), writable ? O_RDWR : O_RDONLY);
    if (drive.fd < 0) {
      error = "no such device";
      return 0;
    }
    opened_writable = writable;
    drive.sector_size = sector_size;
    drive.bytes = bytes;
    drive.cd = cd;
    return 1;
  }
  int identify(const HostDriveHandle&, uint8_t out[512]) override {
    memcpy(out, identify_block, 512);
    return has_identify;
  }
  int packet(const HostDriveHandle&, const uint8_t cdb[12], uint8_t* data, uint32_t length,
             PacketDirection direction, HostPacketResult& result) override {
    packets.emplace_back(cdb, cdb + 12);
    if (direction == PACKET_TO_DEVICE) written.emplace_back(data, data + length);
    result = answer;
    if (direction == PACKET_FROM_DEVICE) {
      result.bytes = uint32_t(std::min<size_t>(answer_data.size(), length));
      memcpy(data, answer_data.data(), result.bytes);
    }
    return 1;
  }
  void close(HostDriveHandle& drive) override {
    ::close(drive.fd);
    drive.fd = -1;
  }
};

struct IdeHost : IdeFixture {
  FakeDrives fake;
  HostDrives* saved = nullptr;
  void SetUp() override {
    IdeFixture::SetUp();
    saved = host_drives;
    host_drives = &fake;
    fake.backing = make_image("disk.bin", 2048 * 512);
    fake.bytes = 2048 * 512;
    fake.drives = {{"/dev/sdx", "WDC WD5000AAKX-00ERMA0", "WD-WCC2EEX12345", false},
                   {"/dev/sr0", "HL-DT-ST DVDRAM GH24NSD1", "K9X1234", true}};
  }
  void TearDown() override {
    IdeFixture::TearDown();
    host_drives = saved;
  }
  void attach_host(unsigned n, const char* name, bool ro = true) {
    ide_scan_host_drives();
    attach(n, name, 0, 0, 0, 0, ro);
  }
};

TEST_F(IdeHost, NamesMatchIgnoringBlanksAndCase) {
  attach_host(0, "<wdc wd5000aakx-00erma0,wd-wcc2eex12345>");
  EXPECT_EQ(ide_devices[0].phys_index, 0);
  EXPECT_FALSE(fake.opened_writable);  // the record's read-only flag reaches the host open
  lba_address(7, 1);
  out(7, 0x20);
  EXPECT_EQ(lba_of(data_in(512)), 7u);
  attach_host(0, "<WDC WD5000AAKX-00ERMA0,WD-WCC2EEX12345>", false);
  EXPECT_TRUE(fake.opened_writable);
  testing::internal::CaptureStdout();
  attach_host(0, "<WDC WD5000AAKX,WD-WCC2EEX12345>");
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("no physical device <WDC WD5000AAKX,WD-WCC2EEX12345>"), std::string::npos) << printed;
  EXPECT_EQ(in(7), 0xFF);
  fake.drives.clear();
  testing::internal::CaptureStdout();
  attach_host(0, "<WDC WD5000AAKX-00ERMA0,WD-WCC2EEX12345>", true);
  printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("HDD/CD emulator can't access physical drives"), std::string::npos) << printed;
}

TEST_F(IdeHost, IdentifyDataAndGeometryComeFromTheDevice) {
  fake.has_identify = true;
  auto put = [&](unsigned w, uint16_t v) { fake.identify_block[w * 2] = uint8_t(v), fake.identify_block[w * 2 + 1] = uint8_t(v >> 8); };
  put(1, 2);
  put(3, 16);
  put(6, 63);
  put(60, 2010);
  put(27, 0x4142);
  attach_host(0, "<WDC WD5000AAKX-00ERMA0,WD-WCC2EEX12345>");
  out(7, 0xEC);
  std::vector<uint8_t> id = data_in(512);
  EXPECT_EQ(id, std::vector<uint8_t>(fake.identify_block, fake.identify_block + 512));
  EXPECT_EQ(ide_devices[0].total, 2010u);
  chs_address(1, 15, 62, 1);
  out(7, 0x20);
  EXPECT_EQ(lba_of(data_in(512)), 2014u);
  // No total in the block: cylinders x heads x sectors.
  put(60, 0);
  ide_close();
  attach_host(0, "<WDC WD5000AAKX-00ERMA0,WD-WCC2EEX12345>");
  EXPECT_EQ(ide_devices[0].total, 2016u);
}

TEST_F(IdeHost, UnusableDevicesAreRefusedOrCut) {
  fake.sector_size = 4096;
  testing::internal::CaptureStdout();
  attach_host(0, "<WDC WD5000AAKX-00ERMA0,WD-WCC2EEX12345>");
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("unsupported sector size (4096 bytes)"), std::string::npos) << printed;
  EXPECT_EQ(in(7), 0xFF);
  fake.sector_size = 512;
  fake.bytes = uint64_t(1) << 40;  // 1 TiB: more than 28 bits of sectors
  ide_close();
  testing::internal::CaptureStdout();
  attach_host(0, "<WDC WD5000AAKX-00ERMA0,WD-WCC2EEX12345>");
  printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("drive 0 warning! LBA48 is not supported. only first 128GB visible"), std::string::npos)
      << printed;
  EXPECT_EQ(ide_devices[0].total, 0xFFFFFFFu);
}

TEST_F(IdeHost, CdDrivePacketsAndSenseData) {
  attach_host(1, "<HL-DT-ST DVDRAM GH24NSD1,K9X1234>");
  out(6, 0x10);
  EXPECT_EQ(in(4), 0x14);
  EXPECT_EQ(in(5), 0xEB);
  // Data from the drive is offered with its byte count.
  fake.answer_data = {1, 2, 3, 4, 5, 6, 7, 8};
  send_packet({0x12, 0, 0, 0, 36});
  EXPECT_EQ(in(7), 0x08);
  EXPECT_EQ(in(4), 8);
  EXPECT_EQ(in(5), 0);
  EXPECT_EQ(data_in(8), fake.answer_data);
  EXPECT_EQ(in(7), 0x50);
  // A CHECK CONDITION: the sense key in the error register, the sense data for REQUEST SENSE.
  fake.answer.sense_len = 18;
  fake.answer.sense[0] = 0x70;
  fake.answer.sense[2] = 0x02;  // NOT READY
  fake.answer.sense[12] = 0x3A;  // medium not present
  send_packet({0x00});
  EXPECT_EQ(in(7), 0x51);
  EXPECT_EQ(in(1), 0x20);
  size_t sent = fake.packets.size();
  fake.answer = HostPacketResult{};
  send_packet({0x03, 0, 0, 0, 18});
  EXPECT_EQ(fake.packets.size(), sent);  // answered here, not by the drive
  std::vector<uint8_t> sense = data_in(18);
  EXPECT_EQ(sense[2], 0x02);
  EXPECT_EQ(sense[12], 0x3A);
  // MODE SELECT(10): the parameters come from the host, then go to the drive.
  send_packet({0x55, 0x10, 0, 0, 0, 0, 0, 0, 8}, 8);
  EXPECT_EQ(in(7), 0x08);
  EXPECT_EQ(in(2), 0);
  std::vector<uint8_t> params = {0, 6, 0, 0, 0, 0, 0, 0};
  data_out(params);
  EXPECT_EQ(in(7), 0x50);
  ASSERT_EQ(fake.written.size(), 1u);
  EXPECT_EQ(fake.written[0], params);
}

// The Linux layer: a device the host has mounted is refused without being opened for
// writing; a path that is no block device is refused.
TEST(IdeLinuxDrives, DevicesInUseAndOtherFilesAreRefused) {
  std::ifstream mounts("/proc/self/mounts");
  std::string mounted;
  for (std::string line; std::getline(mounts, line) && mounted.empty();) {
    std::string source = line.substr(0, line.find(' '));
    struct stat st;
    if (source.rfind("/dev/", 0) == 0 && stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) mounted = source;
  }
  HostDriveHandle drive;
  std::string error;
  EXPECT_EQ(host_drives->open("/dev/null", false, drive, error), 0);
  EXPECT_EQ(error, "not a block device");
  EXPECT_EQ(host_drives->open("/dev/velmor-no-such-disk", false, drive, error), 0);
  EXPECT_EQ(error, "No such file or directory");
  if (mounted.empty()) GTEST_SKIP() << "no mounted block device to check against";
  EXPECT_EQ(host_drives->open(mounted, true, drive, error), 0);
  EXPECT_NE(error.find("is mounted on"), std::string::npos) << error;
  EXPECT_EQ(drive.fd, -1);
}

}  // namespace
