// A machine with the IDE channel plugged in and images built by the test: every sector
// starts with its own LBA (4 bytes, little-endian), the rest a pattern of the LBA.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "machine_fixture.h"
#include "media/ide.h"
#include "tool_util.h"

// Plays the guest's side of an IDE channel: images are written to a temporary folder, attached
// through the configuration, then reached only through the port hooks in `devices`. A test
// attaches an image, loads the address registers with one of the address helpers, writes a command
// to register 7 and moves data as 16-bit words. Configuration and devices are global, so both ends
// of a test close the channel.
struct IdeFixture : ::testing::Test {
  TempDir dir;

  void SetUp() override {
    setup_machine();
    ide_close();
    ide_plug_devices();
  }
  void TearDown() override {
    ide_close();
    conf = EmulatorConfig{};
    devices = PortDevices{};
  }

  // For LBA 0x102 the sector starts 02 01 00 00, and byte 4 is 0x102 * 7 + 4 = 0x712, cut to 0x12.
  static uint8_t pattern(uint32_t lba, unsigned i) {
    return i < 4 ? uint8_t(lba >> (8 * i)) : uint8_t(lba * 7 + i);
  }
  std::string make_image(const std::string& name, uint64_t bytes) {
    std::string path = dir.file(name);
    std::ofstream f(path, std::ios::binary);
    for (uint64_t b = 0; b < bytes; b++) f.put(char(pattern(uint32_t(b / 512), unsigned(b % 512))));
    return path;
  }
  // Device n from an image; geometry 0 leaves it to the image size.
  void attach(unsigned n, const std::string& path, uint32_t c = 0, uint32_t h = 0, uint32_t s = 0,
              uint32_t lba = 0, bool ro = false, bool cd = false) {
    HardDiskRecord& r = conf.ide[n];
    // Clears the whole record first, so nothing from an earlier image on this device remains.
    r = HardDiskRecord{};
    snprintf(r.image, sizeof r.image, "%s", path.c_str());
    r.c = c, r.h = h, r.s = s, r.lba = lba, r.readonly = ro, r.cd = cd;
    ide_apply_config();
  }

  void out(unsigned reg, uint8_t value) { devices.ide_write(reg, value); }
  uint8_t in(unsigned reg) { return devices.ide_read(reg); }
  void lba_address(uint32_t lba, uint8_t count, unsigned dev = 0) {
    out(2, count);
    out(3, uint8_t(lba));
    out(4, uint8_t(lba >> 8));
    out(5, uint8_t(lba >> 16));
    // The top four LBA bits share this register with the device bit: LBA 0x1234567 on device 1
    // gives 67, 45, 23 and here F1.
    out(6, uint8_t(0xE0 | dev << 4 | ((lba >> 24) & 0x0F)));
  }
  void chs_address(uint32_t c, uint32_t h, uint32_t s, uint8_t count) {
    out(2, count);
    out(3, uint8_t(s));
    out(4, uint8_t(c));
    out(5, uint8_t(c >> 8));
    // Selects device 0, and only the low four bits of the head fit.
    out(6, uint8_t(0xA0 | (h & 0x0F)));
  }
  std::vector<uint8_t> data_in(size_t bytes) {
    std::vector<uint8_t> data;
    // Words arrive low byte first; an odd `bytes` yields one byte more than asked.
    for (size_t i = 0; i < bytes; i += 2) {
      uint16_t w = devices.ide_read_data();
      data.push_back(uint8_t(w));
      data.push_back(uint8_t(w >> 8));
    }
    return data;
  }
  void data_out(const std::vector<uint8_t>& bytes) {
    // The length must be even, since each word also takes the byte after `i`.
    for (size_t i = 0; i < bytes.size(); i += 2) devices.ide_write_data(uint16_t(bytes[i] | bytes[i + 1] << 8));
  }
  // PACKET, then the 12 bytes of the command.
  void send_packet(std::vector<uint8_t> cdb, uint16_t byte_limit = 0xFFFE) {
    // Shorter commands are padded with zeros, longer ones cut.
    cdb.resize(12);
    out(4, uint8_t(byte_limit));
    out(5, uint8_t(byte_limit >> 8));
    out(7, 0xA0);
    data_out(cdb);
  }
  static uint32_t lba_of(const std::vector<uint8_t>& sector, size_t offset = 0) {
    uint32_t v;
    // Copies in host byte order, which matches the stored LBA on a little-endian host; four bytes
    // must exist from `offset`.
    memcpy(&v, sector.data() + offset, 4);
    return v;
  }
};
