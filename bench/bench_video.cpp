// Cost of the picture per frame: the ray painter and the plain filters.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/z80.h"
#include "video/extmodes.h"
#include "video/filters.h"
#include "video/palette.h"
#include "video/painter.h"

namespace {

// Random pixels; attributes from a game-like handful, or all random (`mixed`).
void setup(const char* filter, const char* driver, bool mixed = false) {
  // Puts conf and the machine back to defaults, fills the screen from a fixed seed so that runs
  // are comparable, and only then picks the filter and driver. apply_video_settings comes last
  // because it acts on those two choices.
  conf = EmulatorConfig{};
  machine = MachineState{};
  machine.pEFF7 = 0x10;
  set_banks();
  std::mt19937 rng(1);
  static const uint8_t few[6] = {0x07, 0x47, 0x30, 0x0E, 0x45, 0x38};
  // The first 0x1800 bytes are pixels, the rest attributes.
  for (unsigned i = 0; i < 0x1800; i++) screen_page[i] = uint8_t(rng());
  for (unsigned i = 0x1800; i < SCREEN_BYTES; i++) screen_page[i] = mixed ? uint8_t(rng()) : few[rng() % 6];
  init_video_tables();
  plug_video_devices();
  strcpy(conf.video, filter);
  conf.driver = uint8_t(find_driver(driver));
  apply_video_settings();
}

// Sized from video_output, so it must be called after setup has applied the filter and driver.
std::vector<uint8_t> surface() {
  return std::vector<uint8_t>(size_t(video_output.width) * video_output.height * pixel_bytes(video_output.format));
}

// A frame without visible changes: one whole-frame pass at its end.
void BM_PaintStillFrame(benchmark::State& state) {
  setup("normal", "ddrawt");
  for (auto _ : state) {
    video_frame_start();
    video_frame_end();
    // No emulation loop runs here, so the benchmark advances the frame number itself.
    machine.frame_counter++;
  }
}
BENCHMARK(BM_PaintStillFrame);

// Border stripes: a colour change every 8 t-states over the whole frame, as a loader does.
void BM_PaintBorderStripes(benchmark::State& state) {
  setup("normal", "ddrawt");
  for (auto _ : state) {
    video_frame_start();
    // Makes 8960 port writes per frame. The colour is 0 at t = 0, 1 at t = 8, 7 at t = 56 and 0
    // again at t = 64, so each write differs from the one before it.
    for (uint32_t t = 0; t < 71680; t += 8) {
      // port_out takes no time argument; the moment of the write comes from cpu.t, which must be
      // set first.
      cpu.t = t;
      port_out(0xFE, uint8_t((t >> 3) & 7));
    }
    video_frame_end();
    machine.frame_counter++;
  }
}
BENCHMARK(BM_PaintBorderStripes);

// Multicolour: one attribute rewritten in every paper line.
void BM_PaintMulticolour(benchmark::State& state) {
  setup("normal", "ddrawt");
  for (auto _ : state) {
    video_frame_start();
    for (unsigned y = 0; y < 192; y++) {
      cpu.t = 17989 + y * 224 + 64;
      uint8_t* p = screen_page + 0x1800 + (y / 8) * 32 + 20;
      uint8_t v = uint8_t(*p + 1);
      // Called before the store, while screen memory still holds the old byte and cpu.t the time
      // of the change.
      video_store_check(p, v);
      *p = v;
    }
    video_frame_end();
    machine.frame_counter++;
  }
}
BENCHMARK(BM_PaintMulticolour);

// Paints one frame before the loop and then only filters it, so the painter's cost stays out of
// the result.
void render_bench(benchmark::State& state, const char* filter, const char* driver, bool mixed = false) {
  setup(filter, driver, mixed);
  std::vector<uint8_t> out = surface();
  unsigned pitch = video_output.width * pixel_bytes(video_output.format);
  video_frame_start();
  video_frame_end();
  for (auto _ : state) {
    render_frame(out.data(), pitch);
    benchmark::DoNotOptimize(out.data());
  }
}

// The painter and the Normal filter together, the budget of a headless frame.
void BM_PaintAndNormal32(benchmark::State& state) {
  setup("normal", "ddrawt");
  std::vector<uint8_t> out = surface();
  // Four bytes per pixel hold for the driver chosen above; another one would need pixel_bytes, as
  // in render_bench.
  unsigned pitch = video_output.width * 4;
  for (auto _ : state) {
    video_frame_start();
    video_frame_end();
    render_frame(out.data(), pitch);
    benchmark::DoNotOptimize(out.data());
    machine.frame_counter++;
  }
}
BENCHMARK(BM_PaintAndNormal32);

// The first three differ only in the driver, so the gaps between them show the cost of the output
// format.
void BM_Normal8(benchmark::State& state) { render_bench(state, "normal", "ddraw"); }
void BM_Normal16(benchmark::State& state) { render_bench(state, "normal", "ddrawh"); }
void BM_Normal32(benchmark::State& state) { render_bench(state, "normal", "ddrawt"); }
// Attributes come from all 256 values instead of six, to show how far the filter's speed depends
// on the colours.
void BM_Normal32AllAttributes(benchmark::State& state) { render_bench(state, "normal", "ddrawt", true); }
void BM_Double32(benchmark::State& state) { render_bench(state, "double", "ddrawt"); }
void BM_Quad32(benchmark::State& state) { render_bench(state, "quad", "ddrawt"); }
void BM_AdvMame32(benchmark::State& state) { render_bench(state, "advmame", "ddrawt"); }
void BM_Tv(benchmark::State& state) { render_bench(state, "tv", "ovr"); }
BENCHMARK(BM_Normal8);
BENCHMARK(BM_Normal16);
BENCHMARK(BM_Normal32);
BENCHMARK(BM_Normal32AllAttributes);
BENCHMARK(BM_Double32);
BENCHMARK(BM_Quad32);
BENCHMARK(BM_AdvMame32);
BENCHMARK(BM_Tv);

}  // namespace
