// The modem UART's registers and rings.
#include "core/uart.h"

#include "core/state.h"

ModemUart uart;
UartLink uart_link;

namespace {

constexpr uint8_t LSR_DATA_READY = 0x01, LSR_ERRORS = 0x1E, LSR_THR_EMPTY = 0x20, LSR_IDLE = 0x40;
constexpr uint8_t MSR_CTS = 0x10, MSR_DELTA_CTS = 0x01;

// The mask makes the difference right across the wrap: read at UART_RING - 2 and write at 1 gives
// 3. It needs a power of two as ring size. One slot stays free, so that equal indexes can only
// mean empty.
unsigned used(uint16_t read, uint16_t write) { return (write - read) & (UART_RING - 1); }
bool tx_full() { return used(uart.tx_read, uart.tx_write) == UART_RING - 1; }
bool rx_empty() { return uart.rx_read == uart.rx_write; }

// Must follow a change of the line status, from which both registers derive. CTS copies the
// transmitter bit, and the identification reports the most urgent cause: errors 6, data 4,
// transmitter 2, none 1.
void update_identification() {
  uint8_t* r = uart.regs;
  r[UART_MSR] = uint8_t((r[UART_MSR] & ~MSR_CTS) | ((r[UART_LSR] & LSR_THR_EMPTY) ? MSR_CTS : 0));
  r[UART_IIR] = (r[UART_LSR] & LSR_ERRORS) ? 6 : (r[UART_LSR] & LSR_DATA_READY) ? 4 : (r[UART_LSR] & LSR_THR_EMPTY) ? 2 : 1;
}

void transmit(uint8_t value) {
  uint8_t& lsr = uart.regs[UART_LSR];
  // Both flags are cleared and return only while the ring has room, so here they mean that another
  // byte fits, not that everything has been sent.
  lsr &= uint8_t(~(LSR_THR_EMPTY | LSR_IDLE));
  if (!tx_full()) {  // a byte for a full ring is lost
    uart.tx[uart.tx_write] = value;
    uart.tx_write = (uart.tx_write + 1) & (UART_RING - 1);
    if (!tx_full()) lsr |= LSR_THR_EMPTY | LSR_IDLE;
  }
  update_identification();
}

// The format of a line control value: word length, parity, stop bits.
void apply_line_control(uint8_t lcr) {
  // For example 0x1B gives 8 data bits (3 + 5), parity on with index 1, which is even, and the
  // stop bit flag clear.
  static const UartParity parities[4] = {PARITY_ODD, PARITY_EVEN, PARITY_MARK, PARITY_SPACE};
  if (uart_link.set_format)
    uart_link.set_format((lcr & 3) + 5u, (lcr & 0x08) ? parities[(lcr >> 4) & 3] : PARITY_NONE, lcr & 0x04);
}

void apply_modem_control(uint8_t old, uint8_t now) {
  if (((old ^ now) & 0x20) && uart_link.set_flow_control) uart_link.set_flow_control(now & 0x20);
  // With automatic flow control on, the manual DTR and RTS bits are not passed to the host port.
  if (now & 0x20) return;
  if (((old ^ now) & 0x01) && uart_link.set_dtr) uart_link.set_dtr(now & 0x01);
  if (((old ^ now) & 0x02) && uart_link.set_rts) uart_link.set_rts(now & 0x02);
}

}  // namespace

uint8_t uart_read(unsigned reg) {
  uint8_t* r = uart.regs;
  reg &= 7;
  // With LCR bit 7 set, registers 0 and 1 are the two halves of the divisor instead.
  if (reg <= 1 && (r[UART_LCR] & 0x80)) return uint8_t(reg ? uart.divisor >> 8 : uart.divisor);
  switch (reg) {
    case UART_DATA:
      // On an empty ring the read returns the byte last received once more.
      if (!rx_empty()) {
        r[UART_DATA] = uart.rx[uart.rx_read];
        uart.rx_read = (uart.rx_read + 1) & (UART_RING - 1);
      }
      r[UART_LSR] = uint8_t((r[UART_LSR] & ~LSR_DATA_READY) | (rx_empty() ? 0 : LSR_DATA_READY));
      update_identification();
      return r[UART_DATA];
    case UART_LSR: {
      uint8_t value = r[UART_LSR];
      // Reading clears error bits 1-3, while the caller still gets them as they were.
      r[UART_LSR] &= uint8_t(~0x0E);
      update_identification();
      return value;
    }
    case UART_MSR: {
      // -1 stands for no host answer and leaves the register as it is.
      int cts = uart_link.clear_to_send ? uart_link.clear_to_send() : -1;
      uint8_t old = r[UART_MSR];
      uint8_t now = cts < 0 ? old : uint8_t((old & ~MSR_CTS) | (cts ? MSR_CTS : 0));
      if ((now ^ old) & MSR_CTS) now |= MSR_DELTA_CTS;
      r[UART_MSR] = now;
      return now;
    }
  }
  return r[reg];
}

void uart_write(unsigned reg, uint8_t value) {
  uint8_t* r = uart.regs;
  reg &= 7;
  if (reg == UART_LSR || reg == UART_MSR) return;
  if (reg <= 1 && (r[UART_LCR] & 0x80)) {
    uart.divisor = reg ? uint16_t((uart.divisor & 0xFF) | value << 8) : uint16_t((uart.divisor & 0xFF00) | value);
    // Setting the divisor byte by byte can pass through zero, which would divide by zero in the
    // next line. A divisor of 12 gives 9600.
    if (!uart.divisor) uart.divisor = 1;
    if (uart_link.set_speed) uart_link.set_speed(115200 / uart.divisor);
    return;
  }
  if (reg == UART_DATA) {
    transmit(value);
    return;
  }
  uint8_t old = r[reg];
  r[reg] = value;
  switch (reg) {
    case UART_IIR:  // FIFO control
      if ((value & 0x06) && uart_link.purge) uart_link.purge(value & 0x02, value & 0x04);
      break;
    case UART_LCR:
      apply_line_control(value);
      break;
    case UART_MCR:
      apply_modem_control(old, value);
      break;
  }
}

// Only copies; the bytes stay in the ring until uart_sent reports how many really went out, so a
// partial send loses nothing.
unsigned uart_pending(uint8_t* out, unsigned max) {
  unsigned n = used(uart.tx_read, uart.tx_write);
  if (n > max) n = max;
  for (unsigned i = 0; i < n; i++) out[i] = uart.tx[(uart.tx_read + i) & (UART_RING - 1)];
  return n;
}

// `n` must not exceed what uart_pending returned, or the read index would pass the write index.
void uart_sent(unsigned n) { uart.tx_read = uint16_t((uart.tx_read + n) & (UART_RING - 1)); }

unsigned uart_receive_room() { return UART_RING - 1 - used(uart.rx_read, uart.rx_write); }

// Bytes beyond the free room are dropped. The line status does not change until
// uart_exchange_done, which should therefore follow.
void uart_received(const uint8_t* data, unsigned n) {
  for (unsigned i = 0; i < n && uart_receive_room(); i++) {
    uart.rx[uart.rx_write] = data[i];
    uart.rx_write = (uart.rx_write + 1) & (UART_RING - 1);
  }
}

// Raises the flags that the exchange has made true; it clears none, which is left to transmit and
// the data read.
void uart_exchange_done() {
  if (!tx_full()) uart.regs[UART_LSR] |= LSR_THR_EMPTY | LSR_IDLE;
  if (!rx_empty()) uart.regs[UART_LSR] |= LSR_DATA_READY;
  update_identification();
}

// The registers and rings are the machine's; the host port is not.
static StateRegistration uart_state({.name = "uart", .record = &uart, .size = sizeof uart, .restored = [] {
                                       // Restored indexes come from saved bytes, and one outside
                                       // the ring would address memory beyond the arrays.
                                       for (uint16_t* index : {&uart.rx_read, &uart.rx_write, &uart.tx_read, &uart.tx_write})
                                         *index &= UART_RING - 1;
                                     }});
