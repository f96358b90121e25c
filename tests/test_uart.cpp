// The modem UART through its ports (F8EF + 256 x register) with a recording stand-in for the
// host port, and the termios frames the Linux port gets.
#include <gtest/gtest.h>

#include <termios.h>

#include "core/state.h"
#include "core/uart.h"
#include "host/serial.h"
#include "machine_fixture.h"

namespace {

std::vector<std::string> link_calls;
int host_cts = 1;

void record(const std::string& call) { link_calls.push_back(call); }

const UartLink recording_link = {
    [](uint32_t baud) { return record("speed " + std::to_string(baud)), 1; },
    [](unsigned bits, UartParity parity, bool two) {
      return record("format " + std::to_string(bits) + "NOEMS"[parity] + (two ? "2" : "1")), 1;
    },
    [](bool hardware) { return record(hardware ? "flow on" : "flow off"), 1; },
    [](bool on) { return record(on ? "dtr on" : "dtr off"), 1; },
    [](bool on) { return record(on ? "rts on" : "rts off"), 1; },
    [] { return host_cts; },
    [](bool receive, bool transmit) { record(std::string("purge") + (receive ? " rx" : "") + (transmit ? " tx" : "")); },
};

struct UartTest : ::testing::Test {
  void SetUp() override {
    setup_machine(PENTAGON, 128);
    uart = ModemUart{};
    uart_link = recording_link;
    devices.uart_read = uart_read;
    devices.uart_write = uart_write;
    link_calls.clear();
    host_cts = 1;
  }
  void TearDown() override {
    uart_link = UartLink{};
    devices = PortDevices{};
  }
  static uint32_t port(unsigned reg) { return 0xF8EF + 256 * reg; }
  void out(unsigned reg, uint8_t value) { port_out(port(reg), value); }
  uint8_t in(unsigned reg) { return port_in(port(reg)); }
};

TEST_F(UartTest, DivisorLatchSetsTheSpeed) {
  out(UART_LCR, 0x80);
  out(UART_DATA, 12);
  out(UART_IER, 0);
  EXPECT_EQ(in(UART_DATA), 12);
  EXPECT_EQ(in(UART_IER), 0);
  out(UART_DATA, 0);
  EXPECT_EQ(in(UART_DATA), 1);  // a divisor of 0 is 1
  out(UART_DATA, 0x80);
  out(UART_IER, 0x01);
  EXPECT_EQ(in(UART_IER), 0x01);
  // Setting the latch bit is a line control write too: the frame of its low bits.
  EXPECT_EQ(link_calls, (std::vector<std::string>{"format 5N1", "speed 9600", "speed 9600", "speed 115200", "speed 900",
                                                   "speed 300"}));
  // Without the latch bit the same ports are the data and interrupt enable registers.
  out(UART_LCR, 0x03);
  out(UART_IER, 0x05);
  EXPECT_EQ(in(UART_IER), 0x05);
  EXPECT_EQ(uart.divisor, 0x180);
}

TEST_F(UartTest, LineAndModemControlReachTheHost) {
  struct Row {
    unsigned reg;
    uint8_t value;
    std::vector<std::string> calls;
  } rows[] = {
      {UART_LCR, 0x03, {"format 8N1"}},       {UART_LCR, 0x1B, {"format 8E1"}},
      {UART_LCR, 0x0B, {"format 8O1"}},       {UART_LCR, 0x2A, {"format 7M1"}},
      {UART_LCR, 0x3D, {"format 6S2"}},       {UART_LCR, 0x04, {"format 5N2"}},
      {UART_MCR, 0x01, {"dtr on"}},           {UART_MCR, 0x03, {"rts on"}},
      {UART_MCR, 0x00, {"dtr off", "rts off"}}, {UART_MCR, 0x23, {"flow on"}},
      {UART_MCR, 0x20, {}},                   {UART_MCR, 0x02, {"flow off", "rts on"}},
      {UART_IIR, 0x02, {"purge rx"}},         {UART_IIR, 0x06, {"purge rx tx"}},
      {UART_IIR, 0x01, {}},                   {UART_SCRATCH, 0x5A, {}},
  };
  for (const Row& r : rows) {
    link_calls.clear();
    out(r.reg, r.value);
    EXPECT_EQ(link_calls, r.calls) << r.reg << " = " << int(r.value);
  }
  EXPECT_EQ(in(UART_SCRATCH), 0x5A);
  out(UART_LSR, 0xFF);  // the status registers cannot be written
  out(UART_MSR, 0xFF);
  EXPECT_EQ(uart.regs[UART_LSR], 0);
  EXPECT_EQ(uart.regs[UART_MSR], 0);
}

TEST_F(UartTest, TransmitRingHoldsOneByteLessThanItsSize) {
  uart_exchange_done();
  EXPECT_EQ(in(UART_LSR) & 0x60, 0x60);
  EXPECT_EQ(in(UART_IIR), 2);  // transmit holding empty
  for (unsigned i = 0; i < 1024; i++) out(UART_DATA, uint8_t(i));
  EXPECT_EQ(in(UART_LSR) & 0x60, 0);  // full: the 1024th byte was lost
  EXPECT_EQ(in(UART_IIR), 1);
  std::vector<uint8_t> waiting(2000);
  ASSERT_EQ(uart_pending(waiting.data(), 2000), 1023u);
  EXPECT_EQ(waiting[0], 0);
  EXPECT_EQ(waiting[1022], 1022 & 0xFF);
  uart_sent(1000);
  uart_exchange_done();
  EXPECT_EQ(in(UART_LSR) & 0x60, 0x60);
  ASSERT_EQ(uart_pending(waiting.data(), 2000), 23u);
  EXPECT_EQ(waiting[0], 1000 & 0xFF);
}

TEST_F(UartTest, ReceivedBytesAndStatus) {
  const uint8_t bytes[] = {'O', 'K', '\r'};
  EXPECT_EQ(uart_receive_room(), 1023u);
  uart_received(bytes, 3);
  uart_exchange_done();
  EXPECT_EQ(in(UART_LSR) & 0x01, 0x01);
  EXPECT_EQ(in(UART_IIR), 4);  // data ready
  std::string got;
  while (in(UART_LSR) & 0x01) got += char(in(UART_DATA));
  EXPECT_EQ(got, "OK\r");
  EXPECT_EQ(in(UART_DATA), '\r');  // the last byte stays in the register
  EXPECT_EQ(in(UART_IIR), 2);
  // A full ring takes no more.
  std::vector<uint8_t> lots(1100, 'x');
  uart_received(lots.data(), unsigned(lots.size()));
  EXPECT_EQ(uart_receive_room(), 0u);
  // Error bits are cleared by reading the line status; they take the identification first.
  uart.regs[UART_LSR] |= 0x02;
  uart_exchange_done();
  EXPECT_EQ(in(UART_IIR), 6);
  EXPECT_EQ(in(UART_LSR) & 0x02, 0x02);
  EXPECT_EQ(in(UART_LSR) & 0x02, 0);
  EXPECT_EQ(in(UART_IIR), 4);
}

TEST_F(UartTest, ClearToSendAndItsDelta) {
  host_cts = 1;
  EXPECT_EQ(in(UART_MSR) & 0x11, 0x11);
  EXPECT_EQ(in(UART_MSR) & 0x11, 0x11);  // no change: the delta bit is kept like the others
  host_cts = 0;
  EXPECT_EQ(in(UART_MSR) & 0x10, 0);
  host_cts = -1;  // a port without modem lines keeps the last state
  EXPECT_EQ(in(UART_MSR) & 0x10, 0);
}

TEST_F(UartTest, RegistersAndRingsAreMachineState) {
  out(UART_SCRATCH, 0x77);
  out(UART_DATA, 'A');
  StateBytes state;
  save_machine_state(state);
  out(UART_SCRATCH, 0);
  out(UART_DATA, 'B');
  std::string error;
  ASSERT_EQ(restore_machine_state(state, error), 1) << error;
  EXPECT_EQ(in(UART_SCRATCH), 0x77);
  uint8_t waiting[4];
  ASSERT_EQ(uart_pending(waiting, 4), 1u);
  EXPECT_EQ(waiting[0], 'A');
}

TEST(SerialFrame, LineControlGivesTheTermiosFrame) {
  struct Row {
    unsigned bits;
    char parity;
    bool two;
    unsigned cflag, iflag;
  } rows[] = {
      {8, 'N', false, CS8, 0},
      {8, 'E', false, CS8 | PARENB, INPCK},
      {8, 'O', false, CS8 | PARENB | PARODD, INPCK},
      {7, 'M', false, CS7 | PARENB | PARODD | CMSPAR, INPCK},
      {6, 'S', true, CS6 | PARENB | CMSPAR | CSTOPB, INPCK},
      {5, 'N', true, CS5 | CSTOPB, 0},
  };
  for (const Row& r : rows) {
    unsigned cflag = CS8 | PARENB | PARODD | CRTSCTS | CREAD, iflag = IXON | IXOFF | ICRNL;
    serial_frame_flags(cflag, iflag, r.bits, r.parity, r.two);
    EXPECT_EQ(cflag, r.cflag | CREAD) << r.bits << r.parity;
    EXPECT_EQ(iflag, r.iflag | ICRNL) << r.bits << r.parity;
  }
}

}  // namespace
