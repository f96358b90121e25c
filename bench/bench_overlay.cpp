// The overlay step with the status line and all seven indicators on, and the 24-bit
// conversion that screenshots and every captured video frame pay.
#include <benchmark/benchmark.h>

#include "app/overlay.h"
#include "config/config.h"
#include "config/load.h"
#include "config/status.h"
#include "core/memory.h"
#include "video/extmodes.h"
#include "video/filters.h"
#include "video/painter.h"
#include "video/screenshot.h"

namespace {

// The configuration is reset first, so settings left by an earlier benchmark do not carry over.
void setup_machine() {
  conf = EmulatorConfig{};
  conf.full_scr = 0;
  validate_ram_size();
  set_rom_size(64);
  init_video_tables();
  plug_video_devices();
  apply_video_settings();
  set_banks();
}

void BM_OverlayAllIndicators(benchmark::State& state) {
  setup_machine();
  conf.leds = 1;
  conf.kbd_ay = 0;
  const char* places[] = {"1:0,0", "1:-96,0", "1:0,-40", "1:64,100", "1:200,30", "1:8,150", "1:0,-30"};
  uint32_t* fields[] = {&conf.led.ay, &conf.led.perf, &conf.led.load, &conf.led.input,
                        &conf.led.time, &conf.led.osw, &conf.led.memband};
  // Pairs the two arrays by index, so they must keep the same order and length as the count of 7.
  for (int k = 0; k < 7; k++) *fields[k] = pack_led_position(places[k]);
  trace_banks = 1;
  for (auto _ : state) {
    // Set again in each pass, so the message cannot run out however many passes are timed.
    set_status("Quick save to qsave1.sna", 50);
    draw_overlay(true);
    benchmark::ClobberMemory();
  }
  // This flag lies outside conf, so resetting conf in the next setup would not clear it.
  trace_banks = 0;
}
BENCHMARK(BM_OverlayAllIndicators);

void BM_Picture24(benchmark::State& state) {
  setup_machine();
  // Painted once before the loop, so only the conversion is timed.
  paint_whole_frame();
  Picture24 picture;
  for (auto _ : state) {
    render_picture24(picture);
    benchmark::DoNotOptimize(picture.rows.data());
  }
  // The size is read after the loop, once a render has filled the picture in.
  state.SetLabel(std::to_string(picture.width) + "x" + std::to_string(picture.height));
}
BENCHMARK(BM_Picture24);

}  // namespace
