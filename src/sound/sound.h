// The mixer: the beeper-family levels, the frame start and end that collect every
// renderer's samples into the frame's block, and the settings that time them.
#pragma once
#include <cstdint>

#include "core/devices.h"
#include "sound/renderer.h"

// The frame's finished samples, packed as in the ring; rewritten at every frame end.
struct FrameSoundBlock {
  uint32_t samples[MIX_RING_SIZE];
  uint32_t bytes;  // 4 × samples
};
extern FrameSoundBlock sound_block;

struct MixCursor {
  uint32_t read_pos;   // ring index of the first sample not yet taken
  uint32_t available;
};
extern MixCursor mix_cursor;

extern SoundRenderer beeper_renderer;
extern SoundRenderer tape_renderer;
extern SoundRenderer step_renderer;  // the disk drive's head steps

// Operations of devices other Parts of the emulator own; null = absent.
struct SoundHooks {
  // First thing at the frame end: the tape player delivers its edges up to the frame end.
  void (*tape_frame_end)();
  // General Sound: its frame start; its run to the frame end at main time `cpu_t`, which
  // closes its renderer's frame (the frame loop wraps the main counter right after); the
  // refresh of its settings.
  void (*gs_frame_start)();
  void (*gs_frame_end)(uint32_t cpu_t);
  void (*gs_apply_settings)();
  // The General Sound processor's renderer; completed with the others while GSTYPE is Z80.
  SoundRenderer* gs_renderer;
};
extern SoundHooks sound_hooks;

// Frame loop entry points: they read the main processor's t-state counter.
void sound_frame_start();
void sound_frame_end();
// The same with the counter given (`cpu_t` = the processor's t at the call).
void sound_frame_start_at(uint32_t cpu_t);
void sound_frame_end_at(uint32_t cpu_t);

// Sound is off in this frame ([SOUND] Enabled 0, the maximum-speed mode).
bool sound_off_in_frame();
// CPU t-states from the sound frame start to `cpu_t`, or 0 while sound is off.
uint32_t sound_frame_time(uint32_t cpu_t);

// Stores one beeper-family level and hands the new sums to the beeper renderer at `cpu_t`.
void set_sound_level(SoundLevel level, int32_t value, uint32_t cpu_t);
// Hands the current sums to the beeper renderer at `cpu_t`.
void update_beeper(uint32_t cpu_t);
// Tape signal edge at absolute time `abs_t` (t_total + t); `value` is the tape
// renderer's level from then on (MicInVol while high, else 0), on both sides.
// Ignored while sound is off or before the sound frame start.
void sound_tape_edge(uint64_t abs_t, int32_t value);

// A disk head step heard at absolute time `abs_t`: a 2 ms square wave of `hz` at half the
// beeper's volume, mixed into the frames it falls in (the part before the current sound
// frame is dropped).
void sound_step_noise(uint64_t abs_t, unsigned hz);

// Rebuilds everything the configuration decides (chip types, level tables, timings),
// with the stereo preset (six percentages) and 32-entry volume table given.
void apply_sound_settings_with(const int stereo[6], const uint16_t volume_table[32]);
// The same with the preset and table selected in the configuration.
void apply_sound_settings();
// Timings alone (after the emulation stalled); every renderer restarts at ring position 0.
void reset_sound_timings();
// Machine reset: chip 0 current, both AY chips and the SAA1099 reset at t = 0.
void sound_reset();

// AY port side, after the port map chose the chip by the scheme. A select byte
// #F8-#FF in scheme NOLK also sets a YM2203's FM mute and register-read flags.
void ay_port_select(unsigned chip, uint8_t value);
// `t` as sound_frame_time gives it.
void ay_port_write(unsigned chip, uint8_t value, uint32_t t);
uint8_t ay_port_read(unsigned chip);

// Plugs the sound chips and levels into the port map's device hooks and the tape player.
void plug_sound_devices();
