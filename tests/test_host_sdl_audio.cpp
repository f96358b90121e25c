// The SDL audio output end to end: SDL's file-writing audio driver receives every queued
// sample in order, in the 16-bit stereo format and at the configured rate.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(HostSdlAudio, DeviceReceivesEveryQueuedSampleInOrder) {
  fs::path tool = fs::path(VELMOR_BINARY_DIR) / "sdl-audio-check";
  if (!fs::exists(tool)) GTEST_SKIP() << tool << " not built";
  fs::path dir = fs::temp_directory_path() / ("velmor-audio-" + std::to_string(getpid()));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  fs::path raw = dir / "out.raw";
  const unsigned frames = 20, rate = 22050, samples = frames * (rate / 50);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::string f = std::to_string(frames), r = std::to_string(rate);
    execl(tool.c_str(), tool.c_str(), "--frames", f.c_str(), "--rate", r.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(bytes.size(), size_t(samples) * 4);
  auto sample = [&](size_t i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
    return uint32_t(p[0] | p[1] << 8) | uint32_t(p[2] | p[3] << 8) << 16;
  };
  // Silence may come before the first frame, and inside the run where a loaded machine let
  // the queue run dry; the pattern never holds a zero word, so silence is skipped and the
  // samples around it must still follow each other unbroken.
  size_t total = bytes.size() / 4, at = 0, wrong = 0, gaps = 0;
  while (at < total && sample(at) != 0xFFFF0000u) at++;
  for (uint32_t k = 0; k < samples; k++, at++) {
    if (at < total && sample(at) == 0) gaps++;
    while (at < total && sample(at) == 0) at++;
    ASSERT_LT(at, total) << "the pattern does not start or is cut short at sample " << k;
    uint16_t left = uint16_t(k & 0x7FFF);
    uint32_t expected = uint32_t(uint16_t(~left)) << 16 | left;
    if (sample(at) != expected && wrong++ < 5)
      ADD_FAILURE() << "sample " << k << ": " << std::hex << sample(at) << " not " << expected;
  }
  if (gaps) printf("%zu underrun gaps of silence skipped\n", gaps);
  EXPECT_EQ(wrong, 0u);
  fs::remove_all(dir, ignored);
}
