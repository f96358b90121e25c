// Cost of one emulated frame of sound: chip rendering, the renderers and the mix.
#include <benchmark/benchmark.h>

#include "config/config.h"
#include "sound/ay.h"
#include "sound/sound.h"

namespace {

// One frame is 320 lines of 224 t-states.
constexpr uint32_t FRAME_T = 71680;

void setup(uint8_t scheme) {
  conf = EmulatorConfig{};
  conf.ay_scheme = scheme;
  static const int stereo[6] = {100, 10, 66, 66, 10, 100};
  // The built-in volume table, each value filling two levels.
  static const uint16_t t16[16] = {0x0000, 0x0340, 0x04C0, 0x06F2, 0x0A44, 0x0F13, 0x1510, 0x227E,
                                   0x289F, 0x414E, 0x5B21, 0x7258, 0x905E, 0xB550, 0xD7A0, 0xFFFF};
  static uint16_t table[32];
  // Levels 0 and 1 both get the first value, levels 30 and 31 the last.
  for (int i = 0; i < 32; i++) table[i] = t16[i / 2];
  apply_sound_settings_with(stereo, table);
  sound_reset();
}

// A music player's interrupt: three tones, noise on B, envelope on C.
void play_registers(unsigned chip, uint32_t frame) {
  static const uint8_t regs[14] = {0x1C, 0x01, 0xE0, 0x00, 0x77, 0x02, 0x07, 0x30,
                                   0x0F, 0x0C, 0x10, 0x40, 0x00, 0x0A};
  // Stops before register 13, because on this chip any write to it restarts the envelope. The
  // writes are 30 t-states apart, so register 12 is written at 560, ahead of the envelope write at
  // 700.
  for (uint8_t r = 0; r < 13; r++) {
    // Only the six tone registers change from frame to frame: register 0 runs from 0x1C to 0x23
    // and then starts over.
    ay_port_select(chip, r);
    ay_port_write(chip, uint8_t(regs[r] + (r < 6 ? frame % 8 : 0)), 200 + r * 30);
  }
  if (frame % 25 == 0) {
    ay_port_select(chip, 13);
    ay_port_write(chip, regs[13], 700);
  }
}

void BM_OneBusyAyWithBeeper(benchmark::State& state) {
  setup(1);
  uint32_t frame = 0;
  for (auto _ : state) {
    sound_frame_start_at(0);
    // Gives 40 level writes per frame, which is 20 full periods of the wave.
    play_registers(0, frame);
    // A beeper square wave of about 1 kHz.
    for (uint32_t t = 0; t < FRAME_T; t += 1792)
      set_sound_level(LEVEL_BEEPER, (t / 1792) & 1 ? 4000 : 0, t);
    sound_frame_end_at(FRAME_T);
    benchmark::DoNotOptimize(sound_block.bytes);
    frame++;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneBusyAyWithBeeper)->Unit(benchmark::kMicrosecond);

// A 48K game: the chip sits at its reset state (tone periods 0, volumes 0), only the beeper plays.
void BM_IdleAyWithBeeper(benchmark::State& state) {
  setup(1);
  for (auto _ : state) {
    sound_frame_start_at(0);
    for (uint32_t t = 0; t < FRAME_T; t += 1792)
      set_sound_level(LEVEL_BEEPER, (t / 1792) & 1 ? 4000 : 0, t);
    sound_frame_end_at(FRAME_T);
    benchmark::DoNotOptimize(sound_block.bytes);
  }
}
BENCHMARK(BM_IdleAyWithBeeper)->Unit(benchmark::kMicrosecond);

void BM_TwoAysWithBeeper(benchmark::State& state) {
  setup(3);
  uint32_t frame = 0;
  for (auto _ : state) {
    sound_frame_start_at(0);
    play_registers(0, frame);
    // The offset of 3 keeps the chips out of step: their tone values differ, and the second one
    // restarts its envelope in frame 22, not in frame 0.
    play_registers(1, frame + 3);
    for (uint32_t t = 0; t < FRAME_T; t += 1792)
      set_sound_level(LEVEL_BEEPER, (t / 1792) & 1 ? 4000 : 0, t);
    sound_frame_end_at(FRAME_T);
    benchmark::DoNotOptimize(sound_block.bytes);
    frame++;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TwoAysWithBeeper)->Unit(benchmark::kMicrosecond);

void BM_Ym2203WithFm(benchmark::State& state) {
  setup(1);
  // Has to follow setup, which puts conf back to its defaults, and come before the settings are
  // applied again for the new chip type.
  conf.ay_chip = AY_TYPE_YM2203;
  static const int stereo[6] = {100, 10, 66, 66, 10, 100};
  static uint16_t table[32];
  apply_sound_settings_with(stereo, table);
  AyChip& ay = ay_chips[0];
  // For each FM channel, sets algorithm and feedback, then the pitch, then keys on its four
  // operators. The block and high pitch bits (0xA4) go before the low byte (0xA0), since the chip
  // takes up the pitch on the low write. Channel 0 gets F-number 0x240, channel 1 gets 0x270 and
  // channel 2 gets 0x2A0, all in block 4.
  for (uint8_t c = 0; c < 3; c++) {
    ay.select_register(0xB0 + c);
    ay.write_register(0, 0x3C);
    ay.select_register(0xA4 + c);
    ay.write_register(0, 0x22);
    ay.select_register(0xA0 + c);
    ay.write_register(0, uint8_t(0x40 + c * 0x30));
    ay.select_register(0x28);
    ay.write_register(0, 0xF0 | c);
  }
  // No register is written in the loop, so it times rendering alone.
  for (auto _ : state) {
    sound_frame_start_at(0);
    sound_frame_end_at(FRAME_T);
    benchmark::DoNotOptimize(sound_block.bytes);
  }
}
BENCHMARK(BM_Ym2203WithFm)->Unit(benchmark::kMicrosecond);

}  // namespace

// Expands to main(), so only one source file of an executable may contain it.
BENCHMARK_MAIN();
