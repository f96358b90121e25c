// The modem UART connected to the host serial port named by "Modem".
#include "app/modem.h"

#include "config/config.h"
#include "core/devices.h"
#include "core/uart.h"
#include "host/console.h"
#include "host/serial.h"

namespace {

HostSerial port;

// `letters` is indexed by the enum's value, so it must keep the order of UartParity.
char parity_letter(UartParity parity) {
  static const char letters[] = {'N', 'O', 'E', 'M', 'S'};
  return letters[parity];
}

// The closures are matched to UartLink's members by position alone.
const UartLink link_to_port = {
    [](uint32_t baud) { return serial_set_speed(port, baud); },
    [](unsigned bits, UartParity parity, bool two) { return serial_set_format(port, bits, parity_letter(parity), two); },
    [](bool hardware) { return serial_set_flow_control(port, hardware); },
    [](bool on) { return serial_set_dtr(port, on); },
    [](bool on) { return serial_set_rts(port, on); },
    [] { return serial_clear_to_send(port); },
    [](bool receive, bool transmit) { serial_purge(port, receive, transmit); },
};

}  // namespace

void modem_open(const char* path) {
  // Applying the same path again must not drop a live connection or its buffered bytes.
  if (port.path == path) return;
  uart.rx_read = uart.rx_write = uart.tx_read = uart.tx_write = 0;
  // Closing first also removes the UART hooks, so a failed open leaves none behind.
  modem_close();
  if (!path[0]) return;
  std::string error;
  if (!serial_open(path, port, error)) {
    con_error("can't open modem on %s", path);
    con_host_error_text(error.c_str());
    // Clears the setting, so it no longer names a device that did not open.
    conf.modem_port = 0;
    conf.modem_path[0] = 0;
    return;
  }
  uart_link = link_to_port;
  devices.uart_read = uart_read;
  devices.uart_write = uart_write;
}

void modem_exchange() {
  if (port.fd < 0) return;
  uint8_t bytes[UART_RING];
  unsigned waiting = uart_pending(bytes, sizeof bytes);
  // The port may take fewer bytes than offered; uart_sent() gets the number it took, say 60 of
  // 100.
  int sent = waiting ? serial_write(port, bytes, waiting) : 0;
  if (sent > 0) uart_sent(unsigned(sent));
  // Reading is limited to the free room, so no more arrives than the UART can accept.
  unsigned room = uart_receive_room();
  int received = room ? serial_read(port, bytes, room) : 0;
  if (received > 0) uart_received(bytes, unsigned(received));
  uart_exchange_done();
}

void modem_close() {
  // A negative fd means closed, so a second call does nothing.
  if (port.fd < 0) return;
  serial_close(port);
  uart_link = UartLink{};
  devices.uart_read = nullptr;
  devices.uart_write = nullptr;
}
