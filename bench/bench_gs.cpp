// The General Sound card's processor at 24 MHz: a frame of a card polling its command port
// (the ROMs' idle loop) with the 37.5 kHz interrupt, and of a card halted between interrupts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "config/config.h"
#include "core/memory.h"
#include "core/z80_tables.h"
#include "sound/gs.h"
#include "sound/sound.h"

namespace {

// `main` at #0000 and an interrupt handler of EI; RETI at #0038.
void run_card_frames(benchmark::State& state, std::initializer_list<uint8_t> main) {
  build_flag_tables();
  conf = EmulatorConfig{};
  plug_sound_devices();
  conf.gs_type = GS_Z80;
  std::memset(gs_rom(), 0xFF, size_t(GS_ROM_PAGES) * PAGE_SIZE);
  std::copy(main.begin(), main.end(), gs_rom());
  const uint8_t handler[] = {0xFB, 0xED, 0x4D};
  std::memcpy(gs_rom() + 0x38, handler, sizeof handler);
  apply_sound_settings();
  uint64_t frames = 0;
  for (auto _ : state) {
    sound_frame_start_at(0);
    sound_frame_end_at(conf.frame_tstates);
    frames++;
  }
  // Card ticks per second of real time, in millions: the emulated clock rate.
  state.counters["emulated_MHz"] =
      benchmark::Counter(double(frames) * GS_CLOCK / conf.int_rate / 1e6, benchmark::Counter::kIsRate);
  conf.gs_type = GS_NONE;
  apply_sound_settings();
}

void BM_GsCardPolling(benchmark::State& state) {
  run_card_frames(state, {0xED, 0x56, 0xFB,               // IM 1; EI
                          0xDB, 0x04, 0x0F, 0x30, 0xFB,   // loop: IN A,(4); RRCA; JR NC,loop
                          0x18, 0xF9});                   // JR loop
}
BENCHMARK(BM_GsCardPolling)->Unit(benchmark::kMicrosecond);

void BM_GsCardHalted(benchmark::State& state) {
  run_card_frames(state, {0xED, 0x56, 0xFB, 0x76, 0x18, 0xFD});  // IM 1; EI; loop: HALT; JR loop
}
BENCHMARK(BM_GsCardHalted)->Unit(benchmark::kMicrosecond);

}  // namespace
