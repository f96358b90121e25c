// Philips SAA1099: six square-wave channels with 4-bit stereo amplitudes, two
// noise generators and two envelope generators (shaping channels 2 and 5).
#pragma once
#include <cstdint>

#include "sound/renderer.h"

struct SaaChannel {
  uint32_t frequency = 0, freq_enable = 0, noise_enable = 0, octave = 0;
  int32_t amp_l = 0, amp_r = 0;
  uint32_t amp_nib_l = 0, amp_nib_r = 0;
  int32_t env_l = 16, env_r = 16;  // 16 = no envelope
  double counter = 0, rate = 0;    // rate: toggles per second, 0 = not yet computed
  uint32_t tone_level = 0;
};

struct SaaNoise {
  double counter = 0, rate = 0;
  uint32_t shift = 0;
};

struct SaaChip {
  uint32_t noise_param[2] = {};
  uint32_t env_enabled[2] = {};
  uint32_t env_reverse[2] = {}, pending_reverse[2] = {};
  uint32_t env_mode[2] = {}, pending_mode[2] = {};
  uint32_t env_low_res[2] = {};
  uint32_t env_ext_clock[2] = {}, pending_ext_clock[2] = {};
  uint32_t env_step[2] = {};
  uint8_t env_pending[2] = {};
  uint32_t all_enable = 0, sync = 0;
  uint32_t selected = 0;
  SaaChannel channels[6];
  SaaNoise noise[2];
  double tick_rate = 31250.0;
  SoundRenderer renderer;
  uint32_t ticks = 0, sys_clock = 1;  // until set_timings runs
  uint64_t passed_saa = 0, passed_sys = 0;
  uint32_t chip_t = 0;

  void select_register(uint8_t value);
  // `t` is CPU t-states since the frame start (0 while sound is off in this frame).
  void write_register(uint32_t t, uint8_t value);
  void reset(uint32_t t);
  void set_timings(uint32_t cpu_clock, uint32_t chip_clock, uint32_t rate);
  void frame_end(uint32_t t);
  // Steps the chip up to chip tick `target` of this frame.
  void render_to(uint32_t target);

 private:
  void tick(int32_t& left, int32_t& right);
  void envelope_step(unsigned g);
  void set_amplitude(unsigned channel);
};

extern SaaChip saa;
