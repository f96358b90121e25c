// The CMOS clock through the Pentagon ports with a clock the test sets, and the SMUC serial
// EEPROM driven bit by bit through the SMUC system port.
#include <gtest/gtest.h>

#include "app/actions.h"
#include "config/companion.h"
#include "core/cmos.h"
#include "core/state.h"
#include "machine_fixture.h"
#include "test_config_util.h"

namespace {

ClockReading test_clock;

struct CmosTest : ::testing::Test {
  void SetUp() override {
    setup_machine(PENTAGON, 128);
    conf.cmos = CMOS_DALLAS;
    cmos = CmosState{};
    cmos_plug_devices();
    cmos_clock_source = [](ClockReading& now) { now = test_clock; };
    // Sunday 25 February 2024, 23:59:59.
    test_clock = {2024, 2, 0, 25, 23, 59, 59, 1000000};
    machine.pEFF7 = 0x80;
  }
  void TearDown() override {
    cmos_clock_source = nullptr;
    conf = EmulatorConfig{};
    devices = PortDevices{};
  }
  uint8_t reg(uint8_t r) {
    port_out(0xDFF7, r);
    return port_in(0xBFF7);
  }
  void set(uint8_t r, uint8_t value) {
    port_out(0xDFF7, r);
    port_out(0xBFF7, value);
  }
  // Half a second later: a new reading is taken.
  void tick(uint8_t second) {
    test_clock.second = second;
    test_clock.monotonic_us += 500000;
  }
};

TEST_F(CmosTest, ClockRegistersInBcdAndBinary) {
  struct Row {
    uint8_t reg, bcd, binary;
  } rows[] = {{0, 0x59, 59}, {2, 0x59, 59}, {4, 0x23, 23}, {6, 1, 1}, {7, 0x25, 25}, {8, 0x02, 2}, {9, 0x24, 24}};
  for (const Row& r : rows) EXPECT_EQ(reg(r.reg), r.bcd) << int(r.reg);
  set(11, 0x04);
  for (const Row& r : rows) EXPECT_EQ(reg(r.reg), r.binary) << int(r.reg);
  EXPECT_EQ(reg(11), 0x06);  // binary mode kept, 24-hour mode always
  set(11, 0xFB);
  EXPECT_EQ(reg(11), 0x02);
  set(10, 0xFF);
  EXPECT_EQ(reg(10), 0x2F);  // never updating
  EXPECT_EQ(reg(13), 0x80);
  // Writes to the clock registers change only the RAM behind them; alarm bytes are kept.
  set(0, 0x11);
  EXPECT_EQ(reg(0), 0x59);
  EXPECT_EQ(conf.cmos_image[0], 0x11);
  set(1, 0x42);
  set(0x33, 0x77);
  EXPECT_EQ(reg(1), 0x42);
  EXPECT_EQ(reg(0x33), 0x77);
}

TEST_F(CmosTest, DayOfWeekByChip) {
  struct Row {
    uint8_t host_day, kind, expect;
  } rows[] = {{0, CMOS_DALLAS, 1}, {6, CMOS_DALLAS, 7}, {1, CMOS_DALLAS, 2},
              {0, CMOS_512BU1, 7}, {1, CMOS_512BU1, 1}, {6, CMOS_512BU1, 6}};
  for (const Row& r : rows) {
    conf.cmos = r.kind;
    test_clock.day_of_week = r.host_day;
    test_clock.monotonic_us += 1000000;
    EXPECT_EQ(reg(6), r.expect) << int(r.host_day) << " " << int(r.kind);
  }
}

TEST_F(CmosTest, UpdateEndedOnceForEachNoticedSecond) {
  EXPECT_EQ(reg(12), 0x10);  // the first reading sees a new second
  EXPECT_EQ(reg(12), 0x00);
  tick(0);
  EXPECT_EQ(reg(0), 0x00);
  EXPECT_EQ(reg(12), 0x10);
  EXPECT_EQ(reg(12), 0x00);
  // Within 25 frames of a reading the host clock is not asked again.
  test_clock.second = 1;
  test_clock.monotonic_us += 100000;
  EXPECT_EQ(reg(0), 0x00);
  EXPECT_EQ(reg(12), 0x00);
  tick(1);
  EXPECT_EQ(reg(0), 0x01);
  EXPECT_EQ(reg(12), 0x10);
  tick(1);  // a reading with the same second
  EXPECT_EQ(reg(12), 0x00);
}

TEST_F(CmosTest, SixtyFourRegisterChipMasksTheAddress) {
  conf.cmos = CMOS_512BU1;
  set(0x45, 0xAB);
  EXPECT_EQ(conf.cmos_image[5], 0xAB);
  EXPECT_EQ(machine.cmos_addr, 5);
  port_out(0xDFF7, 0x45);
  EXPECT_EQ(port_in(0xBFF7), 0xAB);
  EXPECT_EQ(reg(0x40), 0x59);  // register 0: the seconds
  conf.cmos = CMOS_DALLAS;
  set(0x45, 0xCD);
  EXPECT_EQ(conf.cmos_image[0x45], 0xCD);
  EXPECT_EQ(conf.cmos_image[5], 0xAB);
}

// The SMUC system port (0xBFBA) in DOS mode: bit 6 the clock, bit 4 the data line; its read
// gives the EEPROM's data line in bit 6.
struct EepromTest : ::testing::Test {
  void SetUp() override {
    setup_machine(PENTAGON, 128);
    conf.smuc = 1;
    eeprom = SerialEeprom{};
    cmos_plug_devices();
    machine.flags = MF_TRDOS;
    set_banks();
    memset(conf.nvram_image, 0, sizeof conf.nvram_image);
    lines(1, 1);
  }
  void TearDown() override {
    conf = EmulatorConfig{};
    devices = PortDevices{};
  }
  void lines(bool clock, bool data) { port_out(0xBFBA, uint8_t((clock ? 0x40 : 0) | (data ? 0x10 : 0))); }
  bool line() { return port_in(0xBFBA) & 0x40; }
  void start() {
    lines(0, 1);
    lines(1, 1);
    lines(1, 0);
    lines(0, 0);
  }
  void stop() {
    lines(0, 0);
    lines(1, 0);
    lines(1, 1);
  }
  // Sends a byte; true when the EEPROM acknowledges it.
  bool send(uint8_t byte) {
    for (int bit = 7; bit >= 0; bit--) {
      lines(0, (byte >> bit) & 1);
      lines(1, (byte >> bit) & 1);
      lines(0, (byte >> bit) & 1);
    }
    lines(0, 1);
    lines(1, 1);
    bool ack = !line();
    lines(0, 1);
    return ack;
  }
  uint8_t receive(bool ack) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; bit++) {
      lines(0, 1);
      lines(1, 1);
      byte = uint8_t(byte << 1 | line());
      lines(0, 1);
    }
    lines(0, !ack);
    lines(1, !ack);
    lines(0, !ack);
    return byte;
  }
  std::vector<uint8_t> read_at(uint16_t address, size_t n) {
    start();
    EXPECT_TRUE(send(uint8_t(0xA0 | (address >> 7 & 0x0E))));
    EXPECT_TRUE(send(uint8_t(address)));
    start();
    EXPECT_TRUE(send(uint8_t(0xA1 | (address >> 7 & 0x0E))));
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; i++) bytes.push_back(receive(i + 1 < n));
    stop();
    return bytes;
  }
};

TEST_F(EepromTest, BusTransactions) {
  // Byte write, then a current-address read continues after the written byte.
  conf.nvram_image[0x011] = 0x66;
  start();
  EXPECT_TRUE(send(0xA0));
  EXPECT_TRUE(send(0x10));
  EXPECT_TRUE(send(0x55));
  stop();
  EXPECT_EQ(conf.nvram_image[0x010], 0x55);
  start();
  EXPECT_TRUE(send(0xA1));
  EXPECT_EQ(receive(false), 0x66);
  stop();
  // Random read.
  EXPECT_EQ(read_at(0x010, 1), std::vector<uint8_t>{0x55});
  // Page write from word 0x0F of block 3 wraps inside its 16 bytes.
  start();
  EXPECT_TRUE(send(0xA6));
  EXPECT_TRUE(send(0x0F));
  for (uint8_t i = 0; i < 16; i++) EXPECT_TRUE(send(uint8_t(0xB0 + i)));
  stop();
  EXPECT_EQ(conf.nvram_image[0x30F], 0xB0);
  for (unsigned i = 0; i < 15; i++) EXPECT_EQ(conf.nvram_image[0x300 + i], 0xB1 + i) << i;
  EXPECT_EQ(conf.nvram_image[0x310], 0);
  // A sequential read runs across blocks and wraps at the end of the memory.
  for (unsigned i = 0; i < 4; i++) conf.nvram_image[0x0FE + i] = uint8_t(0x10 + i);
  EXPECT_EQ(read_at(0x0FE, 4), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
  conf.nvram_image[0x7FF] = 0x7F;
  conf.nvram_image[0x000] = 0x80;
  EXPECT_EQ(read_at(0x7FF, 2), (std::vector<uint8_t>{0x7F, 0x80}));
  // Another device's address: no acknowledge, and the bus stays idle until the next start.
  start();
  EXPECT_FALSE(send(0xB0));
  EXPECT_FALSE(send(0x10));
  stop();
  EXPECT_EQ(eeprom.state, EEPROM_IDLE);
  EXPECT_EQ(read_at(0x010, 1), std::vector<uint8_t>{0x55});
}

TEST_F(EepromTest, BusStateSurvivesResetAndContentsAreMachineState) {
  start();
  EXPECT_TRUE(send(0xA0));
  reset_state_sections();
  EXPECT_TRUE(send(0x20));
  EXPECT_TRUE(send(0x99));
  stop();
  EXPECT_EQ(conf.nvram_image[0x20], 0x99);
  StateBytes state;
  save_machine_state(state);
  conf.nvram_image[0x20] = 0;
  std::string error;
  ASSERT_EQ(restore_machine_state(state, error), 1) << error;
  EXPECT_EQ(conf.nvram_image[0x20], 0x99);
}

// What a program writes to the CMOS RAM and the EEPROM is in the files after an exit and
// back after the next start; a save that fails says so and keeps the old files.
struct CmosFiles : ConfigDir {
  void start() {
    setup_machine(PENTAGON, 128);
    load_ok("[MISC]\nCMOS=DALLAS\nSMUC=1\n");
    cmos_plug_devices();
    eeprom = SerialEeprom{};
    machine.pEFF7 = 0x80;
  }
  void TearDown() override {
    devices = PortDevices{};
    ConfigDir::TearDown();
  }
};

TEST_F(CmosFiles, ContentsSurviveARestartAndAFailedSaveKeepsTheOldFiles) {
  start();
  port_out(0xDFF7, 0x20);
  port_out(0xBFF7, 0x5A);
  machine.flags = MF_TRDOS;
  set_banks();
  // Byte 0x123 of the EEPROM: block 1, word 0x23.
  for (uint8_t v : {0x50, 0x40, 0x00}) port_out(0xBFBA, v);  // start
  for (uint8_t byte : {0xA2, 0x23, 0xC3}) {
    for (int bit = 7; bit >= -1; bit--) {  // eight bits and the acknowledge clock
      uint8_t data = bit < 0 || (byte >> bit & 1) ? 0x10 : 0;
      for (uint8_t clock : {0x00, 0x40, 0x00}) port_out(0xBFBA, uint8_t(clock | data));
    }
  }
  for (uint8_t v : {0x00, 0x40, 0x50}) port_out(0xBFBA, v);  // stop
  ASSERT_EQ(conf.nvram_image[0x123], 0xC3);
  std::string error;
  ASSERT_EQ(save_cmos_nvram(error), 1) << error;
  EXPECT_EQ(std::filesystem::file_size(file("CMOS")), CMOS_SIZE);
  EXPECT_EQ(std::filesystem::file_size(file("NVRAM")), NVRAM_SIZE);

  start();
  EXPECT_EQ(conf.cmos_image[0x20], 0x5A);
  EXPECT_EQ(conf.nvram_image[0x123], 0xC3);
  port_out(0xDFF7, 0x20);
  EXPECT_EQ(port_in(0xBFF7), 0x5A);

  // "main.saveall" when a file cannot be replaced: the message names the file and why, and
  // the old file stays.
  conf.nvram_image[0x123] = 0x11;
  std::filesystem::remove(file("CMOS"));
  std::filesystem::create_directory(file("CMOS"));
  testing::internal::CaptureStdout();
  find_action(main_actions, "main.saveall")->handler();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("can't write CMOS/NVRAM"), std::string::npos) << printed;
  EXPECT_NE(printed.find(file("CMOS") + ": Is a directory"), std::string::npos) << printed;
  EXPECT_TRUE(std::filesystem::is_directory(file("CMOS")));
}

}  // namespace
