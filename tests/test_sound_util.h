// Shared set-up of the sound tests: a configured mixer and whole frames of output.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "config/config.h"
#include "sound/ay.h"
#include "sound/saa1099.h"
#include "sound/sound.h"

namespace sound_test {

constexpr uint32_t FRAME_T = 71680;  // default frame, 50 frames per second
constexpr uint32_t RATE = 44100;

inline const int* default_stereo() {
  static const int s[6] = {100, 10, 66, 66, 10, 100};
  return s;
}
// The built-in volume table, each of the 16 values filling two levels.
inline const uint16_t* default_volume_table() {
  static const uint16_t t16[16] = {0x0000, 0x0340, 0x04C0, 0x06F2, 0x0A44, 0x0F13, 0x1510, 0x227E,
                                   0x289F, 0x414E, 0x5B21, 0x7258, 0x905E, 0xB550, 0xD7A0, 0xFFFF};
  static uint16_t t[32];
  for (int i = 0; i < 32; i++) t[i] = t16[i / 2];
  return t;
}

struct Samples {
  std::vector<int16_t> left, right;
};

// Resets the sound records and the configuration (defaults with the given scheme and chip)
// and applies it.
inline void configure(uint8_t scheme = 1, uint8_t chip = AY_TYPE_YM2149, bool reject_dc = false,
                      const int* stereo = default_stereo()) {
  // Fresh chips and renderers: the records are process-wide.
  ay_chips[0] = AyChip();
  ay_chips[1] = AyChip();
  saa = SaaChip();
  beeper_renderer = SoundRenderer();
  tape_renderer = SoundRenderer();
  step_renderer = SoundRenderer();
  conf = EmulatorConfig{};
  conf.ay_scheme = scheme;
  conf.ay_chip = chip;
  conf.reject_dc = reject_dc;
  conf.sound_fq = RATE;
  plug_sound_devices();
  apply_sound_settings_with(stereo, default_volume_table());
  sound_reset();
  for (unsigned l = LEVEL_BEEPER; l <= LEVEL_SD_RIGHT; l++) set_sound_level(SoundLevel(l), 0, 0);
}

// Chip 0 plays channel A alone: a tone of `period` at full volume, written at t-state `t`.
inline void ay_tone_a(uint8_t period, uint32_t t) {
  ay_port_select(0, 0);
  ay_port_write(0, period, t);
  ay_port_select(0, 7);
  ay_port_write(0, 0x3E, t);
  ay_port_select(0, 8);
  ay_port_write(0, 15, t);
}

// Appends the frame's block to `out`.
inline void collect(Samples& out) {
  for (uint32_t i = 0; i < sound_block.bytes / 4; i++) {
    uint32_t w = sound_block.samples[i];
    out.left.push_back(int16_t(w & 0xFFFF));
    out.right.push_back(int16_t(w >> 16));
  }
}

// Runs `frames` empty frames and collects their output.
inline void run_frames(Samples& out, int frames) {
  for (int f = 0; f < frames; f++) {
    sound_frame_start_at(0);
    sound_frame_end_at(FRAME_T);
    collect(out);
  }
}

// Fundamental from rising zero crossings around the mean, interpolated between samples.
inline double measured_frequency(const std::vector<int16_t>& x, size_t skip = 0) {
  double mean = 0;
  for (size_t i = skip; i < x.size(); i++) mean += x[i];
  mean /= double(x.size() - skip);
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = skip + 1; i < x.size(); i++) {
    double a = x[i - 1] - mean, b = x[i] - mean;
    if (a < 0 && b >= 0) {
      double at = double(i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      crossings++;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * double(RATE) / (last - first);
}

}  // namespace sound_test
