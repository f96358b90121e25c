// AY-3-8910 / YM2149 programmable sound generator (and the SSG half of the YM2203).
#pragma once
#include <cstdint>

#include "sound/fm.h"
#include "sound/renderer.h"

enum : uint8_t { AY_TYPE_AY8910 = 0, AY_TYPE_YM2149 = 1, AY_TYPE_YM2203 = 2 };

// Channel/side order of the level tables and of the stereo preset.
enum : uint8_t { AY_A_LEFT, AY_A_RIGHT, AY_B_LEFT, AY_B_RIGHT, AY_C_LEFT, AY_C_RIGHT };

// One chip: generators stepped at clock / 8, levels handed to its own renderer
// (whose clock is the chip tick) whenever the summed output changes.
struct AyChip : SoundRenderer {
  FmCore fm;
  int16_t fm_sample = 0;
  int32_t fm_level = 0;
  uint16_t fm_volume = 0;
  float fm_time = 0, fm_step = 0;
  uint32_t fm_next = 0;

  uint32_t chip_t = 0;  // chip ticks rendered in this frame
  uint32_t tone_count[3] = {}, noise_count = 0, env_count = 0;
  uint32_t env_level = 0;
  int32_t env_step = 0;
  uint32_t tone_bit[3] = {}, noise_bit = 0, noise_shift = 0;
  uint32_t tone_off[3] = {}, noise_off[3] = {}, env_mode[3] = {}, fixed_level[3] = {};
  uint32_t tone_period[3] = {}, noise_period = 0, env_period = 0;
  uint32_t clock_ratio = 0;  // chip ticks per CPU t-state, 14-bit fixed point
  uint8_t selected = 0;
  uint8_t env_written = 0;   // register 13 was written in this frame
  uint32_t level[6][32] = {};
  uint8_t chip_type = AY_TYPE_YM2149;
  uint8_t regs[16] = {};
  uint32_t ticks_per_second = 0, cpu_clock = 1;  // until set_timings runs
  uint64_t passed_cpu = 0, passed_chip = 0;

  // YM2203 control flags set by the NOLK chip-select bytes.
  uint8_t fm_mute = 0, fm_read_regs = 0;
  uint32_t volume = 0;          // AYVol, for the FM scaling
  uint8_t retime_pending = 0;   // the FM prescaler changed the square-wave clock

  AyChip();
  void select_register(uint8_t reg);
  // `t` is CPU t-states since the frame start (0 while sound is off in this frame).
  void write_register(uint32_t t, uint8_t value);
  uint8_t read_register() const;
  void reset(uint32_t t);
  void set_registers(uint32_t t);
  void set_timings(uint32_t cpu_clock, uint32_t chip_clock, uint32_t rate);
  // level[s][i] = volume × table[i] × stereo[s] / (65535 × 300).
  void set_volumes(uint32_t volume, const uint16_t table[32], const int stereo[6]);
  void frame_start();
  void frame_end(uint32_t t);
  // Steps the generators up to chip tick `target` of this frame.
  void render_to(uint32_t target);

 private:
  void apply_register(unsigned reg, uint8_t value);
  void restart_envelope();
  void retime(uint32_t cpu_clock, uint32_t chip_clock, uint32_t rate);
  void shift_noise();
  void shift_noise(uint32_t steps);  // the same `steps` times over, a word at a time
  void step_envelope();
  // The channel's amplitude term can make its output change (envelope, or a fixed
  // volume whose level differs from level 0).
  bool amplitude_varies(unsigned ch) const;
};

// Chip 0 and chip 1; how many exist for the program is the AY scheme's matter.
extern AyChip ay_chips[2];
