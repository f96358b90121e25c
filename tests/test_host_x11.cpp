// The SDL window under a real X server (Xvfb): title, size per scale, a key reaching the
// ZX matrix, and the picture on the X screen. Skipped without Xvfb and xdotool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool on_path(const char* program) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs a program with DISPLAY set and waits for it; its exit code.
int run(const std::vector<std::string>& args, const std::string& display) {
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

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The "name value" lines a test script wrote, by name.
std::map<std::string, std::string> read_report(const fs::path& p) {
  std::map<std::string, std::string> report;
  std::istringstream lines(read_file(p));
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

}  // namespace

// `dialogs` is "" for the window alone, "--ask" for a message box answered with Return, or
// "--prompts" for text prompts and open dialogs (tests/test_host_x11.sh types into them).
// Runs the test script `script` with `args` on an Xvfb of its own that keeps its screen in
// `dir`, reads the script's report and checks the window it found: titled VelmorTrisko,
// 320 x 240 times `scale`, and the program under test ending with 0. The program writes its
// output to `dir`/`output`.
static void run_window_script(const fs::path& dir, const std::string& script,
                              const std::vector<std::string>& args, const std::string& output,
                              int scale, std::map<std::string, std::string>& report) {
  {
    XServer x(dir);
    ASSERT_FALSE(x.display().empty()) << read_file(dir / "xvfb.log");
    fs::path path = fs::path(VELMOR_SOURCE_DIR) / "tests" / script;
    std::vector<std::string> command = {"sh", path.string()};
    command.insert(command.end(), args.begin(), args.end());
    run(command, x.display());
  }
  report = read_report(dir / "report.txt");
  std::string said = read_file(dir / output);
  ASSERT_FALSE(report["wid"].empty()) << "no window appeared; the program said:\n"
                                       << said << "Xvfb said:\n" << read_file(dir / "xvfb.log");
  EXPECT_EQ(report["title"], "VelmorTrisko");
  EXPECT_EQ(report["Width"], std::to_string(320 * scale));
  EXPECT_EQ(report["Height"], std::to_string(240 * scale));
  EXPECT_EQ(report["exit"], "0") << said;
}

static void check_window(const fs::path& tool, int scale, const std::string& dialogs) {
  SCOPED_TRACE("scale " + std::to_string(scale) + " " + dialogs);
  fs::path dir = fs::temp_directory_path() / ("velmor-x11-" + std::to_string(getpid()) + "-" +
                                              std::to_string(scale) + dialogs);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir / "files" / "sub");
  std::ofstream(dir / "files" / "sub" / "inner.tap") << "tape";
  std::map<std::string, std::string> report;
  ASSERT_NO_FATAL_FAILURE(run_window_script(
      dir, "test_host_x11.sh", {tool.string(), std::to_string(scale), "150", dir.string(), dialogs},
      "tool.txt", scale, report));
  std::string tool_output = read_file(dir / "tool.txt");
  // Q is bit 0 of half-row 2: pressed, then released.
  EXPECT_NE(tool_output.find("key 2 FE\n"), std::string::npos) << tool_output;
  EXPECT_NE(tool_output.find("key 2 FF\n"), std::string::npos) << tool_output;

  uint32_t x0 = uint32_t(std::stoi(report["originX"])), y0 = uint32_t(std::stoi(report["originY"]));
  uint32_t w = 320 * scale, h = 240 * scale;
  if (dialogs == "--prompts") {
    // "X" typed at the caret after "a", then Return; a subdirectory's file typed and taken
    // with Return; Escape on the second prompt leaves the text as it was; a missing file
    // keeps the dialog open until Escape, which answers nothing.
    fs::path inner = (dir / "files" / "sub" / "inner.tap").lexically_normal();
    std::string expected = "text 1 [aXb]\nfile [" + inner.string() + "]\ntext 0 [ab]\nfile []\n";
    EXPECT_NE(tool_output.find(expected), std::string::npos) << tool_output;
  }
  if (dialogs == "--ask") {
    // Return pressed the focused default button, No.
    EXPECT_NE(tool_output.find("answer 3\n"), std::string::npos) << tool_output;
    Screen dialog;
    ASSERT_TRUE(dialog.load(read_file(dir / "dialog.xwd")));
    // The box covers the middle of the picture; the picture shows around it.
    unsigned covered = 0, total = 0;
    for (uint32_t y = y0 + h / 2 - 20; y < y0 + h / 2 + 20; y++)
      for (uint32_t x = x0 + w / 2 - 60; x < x0 + w / 2 + 60; x++, total++) {
        uint32_t c = dialog.rgb(x, y);
        covered += c != 0xCC0000u && c != 0x0000CCu && c != 0xFFFFFFu;
      }
    EXPECT_GT(covered, total * 3 / 4);
    // Outside the box the picture shows, dimmed behind the modal box.
    uint32_t corner = dialog.rgb(x0 + 2, y0 + 2);
    EXPECT_GT(corner >> 16, (corner >> 8 & 0xFF) + 0x40) << std::hex << corner;
    EXPECT_GT(corner >> 16, (corner & 0xFF) + 0x40) << std::hex << corner;
  }
  Screen screen;
  ASSERT_TRUE(screen.load(read_file(dir / "screen.xwd")));
  ASSERT_LE(x0 + w, screen.width);
  ASSERT_LE(y0 + h, screen.height);
  EXPECT_EQ(screen.rgb(x0 + w / 4, y0 + h / 4), 0xCC0000u);
  // The rows the key press changed are shown, the others stay as they were.
  EXPECT_EQ(screen.rgb(x0 + w / 4, y0 + h / 16), 0x00CC00u);
  EXPECT_EQ(screen.rgb(x0 + 3 * w / 4, y0 + h / 8 - 1), 0x00CC00u);
  EXPECT_EQ(screen.rgb(x0 + 3 * w / 4, y0 + h / 8), 0x0000CCu);
  EXPECT_EQ(screen.rgb(x0 + 3 * w / 4, y0 + 3 * h / 4), 0x0000CCu);
  EXPECT_EQ(screen.rgb(x0 + w / 8, y0 + h / 2), 0xFFFFFFu);
  EXPECT_EQ(screen.rgb(x0 + w - 1, y0 + h - 1), 0x0000CCu);
  // Outside the window the root stays black.
  EXPECT_EQ(screen.rgb(x0 > 0 ? x0 - 1 : x0 + w, y0 + h / 2), 0u);
  // Xvfb may still be removing its screen file as it exits.
  fs::remove_all(dir, ignored);
}

// The emulator itself with the shipped configuration in a window at "winscale" n: the boot
// picture shows, and Return typed on the X server reaches the emulated keyboard (the
// copyright screen gives way to the editor).
static void check_emulator(const fs::path& velmor, int winscale) {
  SCOPED_TRACE("winscale " + std::to_string(winscale));
  fs::path dir = fs::temp_directory_path() / ("velmor-x11-emu-" + std::to_string(getpid()) + "-" +
                                              std::to_string(winscale));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  std::istringstream shipped(read_file(velmor.parent_path() / "velmor.ini"));
  std::ofstream ini(dir / "test.ini");
  std::string line;
  while (std::getline(shipped, line)) {
    if (line.rfind("FullScr=", 0) == 0) line = "FullScr=0";
    if (line.rfind("winscale=", 0) == 0) line = "winscale=" + std::to_string(winscale);
    if (line.rfind("SyncMode=", 0) == 0) line = "SyncMode=TSC";
    ini << line << "\n";
  }
  ini.close();
  // The shipped settings: the normal filter with the small border, 320 x 240.
  std::map<std::string, std::string> report;
  ASSERT_NO_FATAL_FAILURE(run_window_script(
      dir, "test_host_x11_emulator.sh",
      {velmor.string(), (dir / "test.ini").string(), dir.string()}, "velmor.txt", winscale,
      report));
  Screen before, after;
  ASSERT_TRUE(before.load(read_file(dir / "before.xwd")));
  ASSERT_TRUE(after.load(read_file(dir / "after.xwd")));
  uint32_t x0 = uint32_t(std::stoi(report["originX"])), y0 = uint32_t(std::stoi(report["originY"]));
  uint32_t w = 320 * winscale, h = 240 * winscale;
  ASSERT_LE(x0 + w, before.width);
  ASSERT_LE(y0 + h, before.height);
  std::map<uint32_t, unsigned> colours;
  unsigned changed = 0;
  for (uint32_t y = y0; y < y0 + h; y++)
    for (uint32_t x = x0; x < x0 + w; x++) {
      colours[before.rgb(x, y)]++;
      changed += before.rgb(x, y) != after.rgb(x, y);
    }
  // Paper with ink on it, not a blank window.
  ASSERT_GE(colours.size(), 2u);
  unsigned most = 0;
  for (auto [c, n] : colours) most = std::max(most, n);
  EXPECT_LT(most, w * h) << "one colour only";
  EXPECT_GT(changed, 100u) << "Return did not change the picture";
  // Xvfb may still be removing its screen file as it exits.
  fs::remove_all(dir, ignored);
}

TEST(HostX11, EmulatorWindowShowsTheMachineAndTakesKeys) {
  if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("xwininfo"))
    GTEST_SKIP() << "Xvfb, xdotool or xwininfo not installed (scripts/setup.sh)";
  fs::path velmor = fs::path(VELMOR_BINARY_DIR) / "velmor";
  if (!fs::exists(velmor) || !fs::exists(velmor.parent_path() / "velmor.ini"))
    GTEST_SKIP() << velmor << " or its velmor.ini not built";
  for (int winscale : {1, 2, 3}) check_emulator(velmor, winscale);
}

TEST(HostX11, WindowTitleSizeKeyAndPictureAtScales1To3) {
  if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("xwininfo"))
    GTEST_SKIP() << "Xvfb, xdotool or xwininfo not installed (scripts/setup.sh)";
  fs::path tool = fs::path(VELMOR_BINARY_DIR) / "sdl-window-check";
  if (!fs::exists(tool)) GTEST_SKIP() << tool << " not built";
  for (int scale : {1, 2, 3}) check_window(tool, scale, "");
  check_window(tool, 2, "--ask");
  check_window(tool, 2, "--prompts");
}
