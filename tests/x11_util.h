// What the X11 tests share: a private Xvfb, programs run on it, the "name value" reports
// their scripts write, and X window dumps of the screen.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace x11 {

namespace fs = std::filesystem;

inline bool on_path(const char* program) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs a program with DISPLAY set and waits for it; its exit code.
inline int run(const std::vector<std::string>& args, const std::string& display) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An Xvfb server of its own: Xvfb picks a free display number and reports it, so tests
// running side by side do not race for one. The screen is kept in `fbdir`/Xvfb_screen0.
// No reset when the last client leaves: the scripts poll with short-lived clients, and a
// client connecting while the server resets is refused.
class XServer {
 public:
  explicit XServer(const fs::path& fbdir) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int log = open((fbdir / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log >= 0) dup2(log, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-fbdir",
             fbdir.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The "name value" lines a test script wrote, by name.
inline std::map<std::string, std::string> read_report(const fs::path& p) {
  std::map<std::string, std::string> report;
  std::istringstream lines(read_text(p));
  std::string line;
  while (std::getline(lines, line)) {
    size_t space = line.find(' ');
    if (space != std::string::npos) report[line.substr(0, space)] = line.substr(space + 1);
  }
  return report;
}

// An X window dump (ZPixmap, 32 bits per pixel) as Xvfb keeps its screen.
struct Screen {
  uint32_t width = 0, height = 0, bytes_per_line = 0, lsb_first = 1;
  uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
  std::string data;
  size_t pixels = 0;

  bool load(const std::string& bytes) {
    data = bytes;
    if (data.size() < 100) return false;
    auto field = [&](int i) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + 4 * i;
      return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    if (field(1) != 7 || field(2) != 2 || field(11) != 32) return false;
    width = field(4);
    height = field(5);
    lsb_first = field(7) == 0;
    bytes_per_line = field(12);
    red_mask = field(14);
    green_mask = field(15);
    blue_mask = field(16);
    pixels = size_t(field(0)) + size_t(field(19)) * 12;
    return pixels + size_t(bytes_per_line) * height <= data.size();
  }
  // 0x00RRGGBB of a screen pixel.
  uint32_t rgb(uint32_t x, uint32_t y) const {
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(data.data()) + pixels + y * bytes_per_line + x * 4;
    uint32_t v = lsb_first ? uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
                           : uint32_t(p[3]) | p[2] << 8 | p[1] << 16 | uint32_t(p[0]) << 24;
    auto channel = [&](uint32_t mask) {
      if (!mask) return 0u;
      uint32_t c = v & mask;
      while (!(mask & 1)) mask >>= 1, c >>= 1;
      return c * 255 / mask;
    };
    return channel(red_mask) << 16 | channel(green_mask) << 8 | channel(blue_mask);
  }
};


}  // namespace x11
