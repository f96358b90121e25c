// A host serial port for the modem: a terminal device (/dev/ttyS0, /dev/ttyUSB0, a pty) used
// raw and without blocking, as its only user.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct HostSerial {
  int fd = -1;
  std::string path;
};

// Opens `path` for reading and writing: refused unless it is a terminal, claimed exclusively
// (TIOCEXCL), switched to raw bytes with its speed and frame left as they are. 0 with the
// host's text in `error`.
int serial_open(const std::string& path, HostSerial& port, std::string& error);
void serial_close(HostSerial& port);
// Without waiting: the bytes taken or delivered (0 when none), -1 when the port failed.
int serial_write(HostSerial& port, const uint8_t* data, unsigned length);
int serial_read(HostSerial& port, uint8_t* data, unsigned length);

// Line settings; each returns 0 when the host refused and leaves the old setting.
// The nearest speed the host offers.
int serial_set_speed(HostSerial& port, uint32_t baud);
// 5-8 data bits; parity 'N', 'O', 'E', 'M' (mark) or 'S' (space), checked on input when
// not 'N'; one stop bit or two (one and a half at 5 bits, as the line driver makes it).
int serial_set_format(HostSerial& port, unsigned data_bits, char parity, bool two_stop_bits);
// The termios control and input flags serial_set_format() gives (a pty keeps only some:
// Linux forces 8 bits without parity on it).
void serial_frame_flags(unsigned& cflag, unsigned& iflag, unsigned data_bits, char parity, bool two_stop_bits);
// RTS/CTS hardware flow control on or off; software flow control always off.
int serial_set_flow_control(HostSerial& port, bool hardware);
int serial_set_dtr(HostSerial& port, bool on);
int serial_set_rts(HostSerial& port, bool on);
// The clear-to-send line: 1 or 0, -1 when the device has no modem lines (a pty).
int serial_clear_to_send(HostSerial& port);
// Drops what the host holds unread (receive) or unsent (transmit).
void serial_purge(HostSerial& port, bool receive, bool transmit);

// The host's serial ports, for the modem's port list: USB and ACM adapters and the
// on-board ports that have a UART behind them.
std::vector<std::string> serial_ports();
