// Serial ports on Linux: termios, the modem-line ioctls, non-blocking reads and writes.
#include "host/serial.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Changes the port's settings; 0 (nothing changed) when the host refuses.
template <class Change>
int change_settings(HostSerial& port, Change change) {
  // The current settings are read first, so that whatever the change leaves alone keeps its value.
  termios t;
  if (tcgetattr(port.fd, &t) != 0) return 0;
  change(t);
  return tcsetattr(port.fd, TCSANOW, &t) == 0;
}

int modem_line(HostSerial& port, int line, bool on) {
  return ioctl(port.fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

}  // namespace

int serial_open(const std::string& path, HostSerial& port, std::string& error) {
  // O_NONBLOCK keeps open from waiting for a carrier, and O_NOCTTY keeps the port from becoming
  // the process's controlling terminal.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = strerror(errno);
    return 0;
  }
  termios t;
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
    error = "not a serial port";
    close(fd);
    return 0;
  }
  // Further opens of the port now fail with EBUSY, except for privileged processes, until
  // serial_close lifts this.
  if (ioctl(fd, TIOCEXCL) != 0) {
    error = strerror(errno);
    close(fd);
    return 0;
  }
  // Raw bytes both ways; the speed and the frame stay as the host has them.
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    error = strerror(errno);
    close(fd);
    return 0;
  }
  port.fd = fd;
  port.path = path;
  return 1;
}

void serial_close(HostSerial& port) {
  if (port.fd >= 0) {
    // The exclusive mark belongs to the terminal, not to this descriptor, so it is taken off
    // before the close.
    ioctl(port.fd, TIOCNXCL);
    close(port.fd);
  }
  port = HostSerial{};
}

int serial_write(HostSerial& port, const uint8_t* data, unsigned length) {
  ssize_t n = write(port.fd, data, length);
  // The count may be below length when the output buffer fills, and the caller has to send the
  // rest again; 0 means try later, -1 a real failure.
  if (n >= 0) return int(n);
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

int serial_read(HostSerial& port, uint8_t* data, unsigned length) {
  ssize_t n = read(port.fd, data, length);
  if (n >= 0) return int(n);
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

int serial_set_speed(HostSerial& port, uint32_t baud) {
  static const struct {
    uint32_t baud;
    speed_t code;
  } speeds[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
                {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
                {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
                {57600, B57600}, {115200, B115200}};
  speed_t code = B115200;
  uint32_t best = UINT32_MAX;
  for (const auto& s : speeds) {
    // Picks the nearest listed speed, subtracting the smaller from the larger because the values
    // are unsigned. A tie keeps the earlier entry: 14400 is 4800 from both 9600 and 19200 and
    // gives 9600; 0 gives 50, 250000 gives 115200.
    uint32_t distance = s.baud > baud ? s.baud - baud : baud - s.baud;
    if (distance < best) best = distance, code = s.code;
  }
  return change_settings(port, [&](termios& t) { cfsetspeed(&t, code); });
}

void serial_frame_flags(unsigned& cflag, unsigned& iflag, unsigned data_bits, char parity, bool two_stop_bits) {
  static const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
  // CRTSCTS is cleared too, so serial_set_format turns hardware flow control off;
  // serial_set_flow_control(port, true) has to come after it.
  cflag &= ~unsigned(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // The mask keeps the index in 0-3: 8 data bits give 3 and CS8, while 9 wraps round to CS5.
  cflag |= sizes[(data_bits - 5) & 3];
  iflag &= ~unsigned(INPCK | IXON | IXOFF);
  if (parity != 'N') {
    cflag |= PARENB;
    iflag |= INPCK;
  }
  // With CMSPAR the parity bit is constant, 1 with PARODD and 0 without: 'M' sets both, 'S' only
  // CMSPAR. 'E', like any other letter not tested here, gets even parity.
  if (parity == 'O' || parity == 'M') cflag |= PARODD;
  if (parity == 'M' || parity == 'S') cflag |= CMSPAR;
  if (two_stop_bits) cflag |= CSTOPB;
}

int serial_set_format(HostSerial& port, unsigned data_bits, char parity, bool two_stop_bits) {
  return change_settings(port, [&](termios& t) {
    unsigned cflag = t.c_cflag, iflag = t.c_iflag;
    serial_frame_flags(cflag, iflag, data_bits, parity, two_stop_bits);
    t.c_cflag = cflag;
    t.c_iflag = iflag;
  });
}

int serial_set_flow_control(HostSerial& port, bool hardware) {
  return change_settings(port, [&](termios& t) {
    if (hardware) t.c_cflag |= CRTSCTS;
    else t.c_cflag &= ~tcflag_t(CRTSCTS);
  });
}

int serial_set_dtr(HostSerial& port, bool on) { return modem_line(port, TIOCM_DTR, on); }
int serial_set_rts(HostSerial& port, bool on) { return modem_line(port, TIOCM_RTS, on); }

// Three answers: 1 when CTS is raised, 0 when it is not, -1 when the lines cannot be read, so the
// result must not be used as a plain truth value.
int serial_clear_to_send(HostSerial& port) {
  int lines = 0;
  if (ioctl(port.fd, TIOCMGET, &lines) != 0) return -1;
  return (lines & TIOCM_CTS) != 0;
}

void serial_purge(HostSerial& port, bool receive, bool transmit) {
  if (receive && transmit) tcflush(port.fd, TCIOFLUSH);
  else if (receive) tcflush(port.fd, TCIFLUSH);
  else if (transmit) tcflush(port.fd, TCOFLUSH);
}

std::vector<std::string> serial_ports() {
  std::vector<std::string> ports;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty", ec)) {
    std::string name = entry.path().filename().string();
    bool adapter = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
    bool onboard = name.rfind("ttyS", 0) == 0;
    if (!adapter && !onboard) continue;
    // The kernel can register ttyS names without hardware behind them, so these need the check; an
    // unreadable type counts as absent.
    if (onboard) {
      // Port type 0: no UART at that address.
      std::ifstream type(entry.path() / "type");
      int t = 0;
      if (!(type >> t) || t == 0) continue;
    }
    ports.push_back("/dev/" + name);
  }
  // Plain text order: ttyS10 comes before ttyS2.
  std::sort(ports.begin(), ports.end());
  return ports;
}
