// The whole headless frame loop: a Pentagon 128 on the default ROM running BASIC, each frame
// painted and drawn with the normal filter into a host picture, as the window would show it;
// and the same machine at maximum speed, where frames are neither shown nor heard.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/emul.h"
#include "app/input.h"
#include "app/rewind.h"
#include "config/config.h"
#include "config/load.h"
#include "host/host.h"
#include "video/filters.h"

namespace {

bool boot_default_machine() {
  static bool booted = false;
  if (booted) return true;
  std::string ini = std::string(VELMOR_BINARY_DIR) + "/velmor.ini";
  std::string exe = std::string(VELMOR_BINARY_DIR) + "/velmor";
  std::vector<std::string> args{exe, "-i", ini, "--headless"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::string error;
  if (!parse_command_line(int(argv.size()), argv.data(), run_options, error)) return false;
  startup(int(argv.size()), argv.data());
  std::strncpy(conf.video, "normal", sizeof conf.video);
  conf.sound_enabled = 1;
  apply_config();
  for (int i = 0; i < 100; i++) emulate_frame();  // past the start-up screen, into the editor
  booted = true;
  return true;
}

// The frame loop without rewind (argument 0) and with its ring of 60 one-second states
// (argument 60): the cost of the ring is the difference.
void BM_HeadlessFrameLoop(benchmark::State& state) {
  if (!boot_default_machine()) {
    state.SkipWithError("the default configuration did not start");
    return;
  }
  rewind_setup(uint32_t(state.range(0)));
  std::vector<uint32_t> picture(size_t(video_output.width) * video_output.height);
  for (auto _ : state) {
    emulate_frame();
    render_frame(reinterpret_cast<uint8_t*>(picture.data()), video_output.width * 4);
    benchmark::DoNotOptimize(picture.data());
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessFrameLoop)->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);

// Maximum speed on a BASIC program that never halts, drawing and changing the border (the
// yardsticks' busy snapshot): the processor and the machine without presentation or sound.
void BM_MaximumSpeedBasicProgram(benchmark::State& state) {
  if (!boot_default_machine()) {
    state.SkipWithError("the default configuration did not start");
    return;
  }
  rewind_setup(0);
  conf.sound_enabled = 0;
  render_skipped = 0;
  paste_text("10 BORDER RND*7: PLOT RND*255,RND*175: GOTO 10\nRUN\n");
  for (int i = 0; i < 1400; i++) emulate_frame();  // typed, and running
  render_skipped = 1;
  for (auto _ : state) emulate_frame();
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  render_skipped = 0;
  conf.sound_enabled = 1;
}
BENCHMARK(BM_MaximumSpeedBasicProgram)->Unit(benchmark::kMicrosecond);

}  // namespace
