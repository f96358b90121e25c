// The modem on a pty pair made by socat (Debian): a Z80 program talks through the UART to
// the other end, and the divisor and line control reach the tty as stty shows them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "app/modem.h"
#include "core/uart.h"
#include "z80_program.h"

namespace {

// socat's pty pair, linked as DIR/ttyA (the modem's side) and DIR/ttyB.
struct PtyPair {
  pid_t pid = -1;
  std::string a, b;
  explicit PtyPair(const TempDir& dir) : a(dir.file("ttyA")), b(dir.file("ttyB")) {
    std::string socat = tool_path("socat");
    pid = fork();
    if (pid == 0) {
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0), dup2(null_fd, 1), dup2(null_fd, 2);
      execl(socat.c_str(), "socat", ("pty,raw,echo=0,link=" + a).c_str(), ("pty,raw,echo=0,link=" + b).c_str(),
            nullptr);
      _exit(127);
    }
    for (int i = 0; i < 500 && !(ready(a) && ready(b)); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~PtyPair() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  static bool ready(const std::string& link) { return access(link.c_str(), F_OK) == 0; }
};

std::string stty(const std::string& tty) {
  std::string out;
  run_captured({"stty", "-F", tty, "-a"}, &out);
  return out;
}

bool has_word(const std::string& text, const std::string& word) {
  size_t at = 0;
  while ((at = text.find(word, at)) != std::string::npos) {
    bool start = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
    bool end = at + word.size() == text.size() || text[at + word.size()] == ' ' || text[at + word.size()] == ';' ||
               text[at + word.size()] == '\n';
    if (start && end) return true;
    at += word.size();
  }
  return false;
}

// 9600 baud, 8 data bits, even parity, one stop bit; sends "ATZ\r", then stores what comes
// back at #9000 up to a line feed.
const char* const terminal = R"(
        ORG #8000
        di
        ld sp,#BF00
        ld bc,#FBEF
        ld a,#80
        out (c),a
        ld bc,#F8EF
        ld a,12
        out (c),a
        ld bc,#F9EF
        xor a
        out (c),a
        ld bc,#FBEF
        ld a,#1B
        out (c),a
        ld hl,message
send:   ld a,(hl)
        or a
        jr z,receive
wait:   ld bc,#FDEF
        in a,(c)
        bit 5,a
        jr z,wait
        ld a,(hl)
        ld bc,#F8EF
        out (c),a
        inc hl
        jr send
receive: ld hl,#9000
rx:     ld bc,#FDEF
        in a,(c)
        bit 0,a
        jr z,rx
        ld bc,#F8EF
        in a,(c)
        ld (hl),a
        inc hl
        cp 10
        jr nz,rx
        halt
message: DEFB "ATZ",13,0
)";

struct ModemPty : ::testing::Test {
  TempDir dir;
  void TearDown() override {
    modem_close();
    conf = EmulatorConfig{};
    devices = PortDevices{};
  }
};

TEST_F(ModemPty, BytesBothWaysAndTheLineSettings) {
  REQUIRE_TOOL("socat");
  REQUIRE_TOOL("stty");
  REQUIRE_TOOL("pasmo");
  PtyPair pty(dir);
  ASSERT_TRUE(PtyPair::ready(pty.a)) << "socat made no pty pair";
  setup_machine(PENTAGON, 128);
  uart = ModemUart{};
  modem_open(pty.a.c_str());
  ASSERT_NE(devices.uart_read, nullptr);
  int other = open(pty.b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  // The modem's side is claimed: nobody else may open it (root may, and sees the claim).
  int again = open(pty.a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (again >= 0) {
    int exclusive = 0;
    EXPECT_EQ(ioctl(again, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_EQ(geteuid(), 0u);
    close(again);
  }

  std::string heard;
  bool answered = false;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_z80_program(terminal, 1000000, [&] {
    modem_exchange();
    char buf[64];
    ssize_t n = read(other, buf, sizeof buf);
    if (n > 0) heard.append(buf, size_t(n));
    if (!answered && heard == "ATZ\r") answered = write(other, "OK\r\n", 4) == 4;
    // A stuck exchange ends the program rather than the test run.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) cpu.halted = 1;
  }));
  EXPECT_EQ(heard, "ATZ\r");
  std::vector<uint8_t> reply = z80_memory(0x9000, 4);
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "OK\r\n");
  std::string settings = stty(pty.a);
  EXPECT_TRUE(has_word(settings, "9600")) << settings;
  EXPECT_TRUE(has_word(settings, "-parodd")) << settings;
  EXPECT_TRUE(has_word(settings, "-cstopb")) << settings;
  EXPECT_TRUE(has_word(settings, "-crtscts")) << settings;
  EXPECT_TRUE(has_word(settings, "-icanon")) << settings;

  // Odd parity, two stop bits, divisor 0 = 115200 baud. (A pty keeps 8 bits without parity
  // whatever it is told; the frame's own bits are checked in SerialFrame.)
  port_out(0xFBEF, 0x80);
  port_out(0xF8EF, 0);
  port_out(0xF9EF, 0);
  port_out(0xFBEF, 0x0F);
  settings = stty(pty.a);
  EXPECT_TRUE(has_word(settings, "115200")) << settings;
  EXPECT_TRUE(has_word(settings, "parodd")) << settings;
  EXPECT_TRUE(has_word(settings, "cstopb")) << settings;
  // Applying the same "Modem" again keeps the port and what waits in the rings.
  port_out(0xF8EF, 'x');
  modem_open(pty.a.c_str());
  uint8_t waiting[4];
  EXPECT_EQ(uart_pending(waiting, 4), 1u);
  modem_exchange();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  char got = 0;
  EXPECT_EQ(read(other, &got, 1), 1);
  EXPECT_EQ(got, 'x');
  close(other);
}

TEST_F(ModemPty, PortsThatCannotBeOpenedAreReported) {
  std::ofstream(dir.file("plain")) << "not a tty";
  struct Row {
    std::string path, reason;
  } rows[] = {{dir.file("missing"), "No such file or directory"}, {dir.file("plain"), "not a serial port"}};
  for (const Row& r : rows) {
    conf.modem_port = 3;
    snprintf(conf.modem_path, sizeof conf.modem_path, "%s", r.path.c_str());
    testing::internal::CaptureStdout();
    modem_open(conf.modem_path);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("can't open modem on " + r.path), std::string::npos) << printed;
    EXPECT_NE(printed.find(r.reason), std::string::npos) << printed;
    EXPECT_EQ(conf.modem_port, 0u);
    EXPECT_EQ(conf.modem_path[0], 0);
    EXPECT_EQ(devices.uart_read, nullptr);
    EXPECT_EQ(port_in(0xF8EF), 0xFF);  // no UART on the bus
  }
}

}  // namespace
