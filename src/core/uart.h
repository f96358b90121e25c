// The modem's UART: the register set of the 8250/16550 family at ports F8EF + 256 x r, with
// a receive and a transmit ring between the program and the host serial port. The program
// polls it; it never interrupts the processor.
#pragma once
#include <cstdint>

constexpr unsigned UART_RING = 1024;  // a ring holds at most 1023 bytes

enum UartRegister : uint8_t {
  UART_DATA = 0,     // receive buffer / transmit holding (divisor low with DLAB)
  UART_IER = 1,      // interrupt enable (divisor high with DLAB)
  UART_IIR = 2,      // interrupt identification; FIFO control on write
  UART_LCR = 3,      // line control, bit 7 = divisor latch access
  UART_MCR = 4,      // modem control
  UART_LSR = 5,      // line status
  UART_MSR = 6,      // modem status
  UART_SCRATCH = 7,
};

struct ModemUart {
  uint8_t regs[8];
  uint16_t divisor;
  uint16_t rx_read, rx_write, tx_read, tx_write;  // ring indexes, modulo UART_RING
  uint8_t rx[UART_RING], tx[UART_RING];
};

// Parity of a line format.
enum UartParity : uint8_t { PARITY_NONE, PARITY_ODD, PARITY_EVEN, PARITY_MARK, PARITY_SPACE };

// What the UART asks of the host port; filled by the application while a port is open. Each
// returns 0 when the host refused (the old setting stays).
struct UartLink {
  // The divisor latch was written: 115200 / divisor baud.
  int (*set_speed)(uint32_t baud);
  // The line control register was written.
  int (*set_format)(unsigned data_bits, UartParity parity, bool two_stop_bits);
  // Modem control bit 5 changed: CTS output flow control and RTS handshaking on or off.
  int (*set_flow_control)(bool hardware);
  // Modem control bit 0 (DTR) or bit 1 (RTS) changed while bit 5 is clear.
  int (*set_dtr)(bool on);
  int (*set_rts)(bool on);
  // The host's clear-to-send line: 1 or 0, -1 when the port has none.
  int (*clear_to_send)();
  // FIFO control bits 1 and 2: drops what the host port holds on that side.
  void (*purge)(bool receive, bool transmit);
};

extern ModemUart uart;
extern UartLink uart_link;

// Registers 0-7 as the port map reads and writes them.
uint8_t uart_read(unsigned reg);
void uart_write(unsigned reg, uint8_t value);

// The frame's exchange with the host port: the bytes waiting to be sent (in order, at most
// `max`), then the number the host took; the room for received bytes, then the bytes
// received; then the status update.
unsigned uart_pending(uint8_t* out, unsigned max);
void uart_sent(unsigned n);
unsigned uart_receive_room();
void uart_received(const uint8_t* data, unsigned n);
void uart_exchange_done();
