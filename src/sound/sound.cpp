/*
 * Runs the sound side of an emulated frame: sound_frame_start_at opens the renderers, port and
 * level writes feed them with times relative to that start, and sound_frame_end_at closes them and
 * mixes the ring into sound_block. The sources may finish different numbers of samples, so the
 * mixer takes just what the slowest one has completed. sound_on is decided at the frame start and
 * applies to the whole frame. Changing settings or resetting timings restarts the renderers and
 * the ring together.
 */
#include "sound/sound.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/limits.h"
#include "config/load.h"
#include "config/status.h"
#include "core/machine.h"
#include "core/ports.h"
#include "core/state.h"
#include "host/console.h"
#include "sound/audio.h"
#include "sound/ay.h"
#include "sound/recorder.h"
#include "sound/saa1099.h"

FrameSoundBlock sound_block;
MixCursor mix_cursor;
SoundRenderer beeper_renderer;
SoundRenderer tape_renderer;
SoundRenderer step_renderer;
SoundHooks sound_hooks;

namespace {

int32_t levels[6];  // indexed by SoundLevel
uint32_t frame_start_t;
// The same instant as frame_start_t on the absolute t-state count, the scale used by tape edges
// and step tones.
uint64_t frame_start_abs;
bool sound_on = true;

// The step tone being played: its next edge, its end and the level after the edge.
struct StepTone {
  // rendered is the last edge handled; a new tone may not start before it, as a renderer's time
  // must not go back.
  uint64_t next_edge = 0, end = 0, rendered = 0;
  // 0 means that no tone is playing.
  uint32_t half_period = 0;
  bool high = false;
};
StepTone step_tone;

// The tone's edges before `until` go to its renderer (those before the frame start are lost).
void render_step_tone(uint64_t until) {
  StepTone& s = step_tone;
  // With a 3500000 clock and 1000 Hz the half period is 1750 and the length 7000: up at 0, down at
  // 1750, up at 3500, down at 5250, and the end at 7000 sets level 0 and stops the tone.
  while (s.half_period && s.next_edge < until) {
    bool finished = s.next_edge >= s.end;
    s.high = !finished && !s.high;
    uint32_t level = s.high ? conf.beeper_vol / 2 : 0;
    if (s.next_edge >= frame_start_abs) step_renderer.update(uint32_t(s.next_edge - frame_start_abs), level, level);
    s.rendered = s.next_edge;
    if (finished) s.half_period = 0;
    else s.next_edge = std::min(s.next_edge + s.half_period, s.end);
  }
}

// DC rejection state per channel; carried over the whole run.
float dc_y[2];
int32_t dc_x_prev[2];

unsigned ay_chip_count() {
  switch (conf.ay_scheme) {
    case 0: return 0;
    case 1: return 1;
    default: return 2;
  }
}

// The configuration keeps a frame's samples within the ring ("Fq" at most this times "int").
static_assert(MIX_RING_SIZE >= 2 * FRAME_SAMPLES_MAX);

uint32_t cpu_clock() { return conf.frame_tstates * conf.int_rate; }

// A one-pole high-pass, under which a constant input decays towards zero. A step from 0 to 1000
// gives 995, then 985 on the next sample.
uint16_t reject_dc(unsigned channel, uint16_t sample) {
  int32_t x = int16_t(sample);
  dc_y[channel] = 0.99f * dc_y[channel] + 0.995f * float(x - dc_x_prev[channel]);
  dc_x_prev[channel] = x;
  return uint16_t(int32_t(dc_y[channel]));
}

// Lowers available to what this source has finished beyond the read position; called for one
// source after another, it leaves the minimum.
void take_completed(const SoundRenderer& r) {
  uint32_t n = (r.dst_pos - mix_cursor.read_pos) & MIX_RING_MASK;
  if (n < mix_cursor.available) mix_cursor.available = n;
}

// The renderers go back to ring position 0, so the read position and the ring's contents have to
// be reset with them. Samples not yet mixed are dropped.
void set_all_timings() {
  uint32_t clock = cpu_clock();
  beeper_renderer.set_timings(clock, conf.sound_fq);
  tape_renderer.set_timings(clock, conf.sound_fq);
  step_renderer.set_timings(clock, conf.sound_fq);
  unsigned chips = ay_chip_count();
  for (unsigned i = 0; i < chips; i++) ay_chips[i].set_timings(clock, conf.ay_fq, conf.sound_fq);
  saa.set_timings(clock, conf.saa1099_fq, conf.sound_fq);
  if (sound_hooks.gs_renderer) sound_hooks.gs_renderer->set_timings(24000000, conf.sound_fq);
  mix_cursor.read_pos = 0;
  mix_cursor.available = 0;
  std::memset(mix_ring, 0, sizeof mix_ring);
}

}  // namespace

bool sound_off_in_frame() { return !sound_on; }

// SaaChip::write_register takes 0 as nothing to render, which fits both a frame without sound and
// the frame start itself.
uint32_t sound_frame_time(uint32_t cpu_t) { return sound_on ? cpu_t - frame_start_t : 0; }

void update_beeper(uint32_t cpu_t) {
  if (!sound_on) return;
  // These four sources are mono and go to both sides; the SD levels go to one side each.
  int32_t common = levels[LEVEL_BEEPER] + levels[LEVEL_MIC_OUT] + levels[LEVEL_DAC] +
                   levels[LEVEL_COVOX_DD];
  beeper_renderer.update(cpu_t - frame_start_t, uint32_t(common + levels[LEVEL_SD_LEFT]),
                         uint32_t(common + levels[LEVEL_SD_RIGHT]));
}

void set_sound_level(SoundLevel level, int32_t value, uint32_t cpu_t) {
  if (level > LEVEL_SD_RIGHT) return;
  levels[level] = value;
  update_beeper(cpu_t);
}

void sound_tape_edge(uint64_t abs_t, int32_t value) {
  if (!sound_on || abs_t < frame_start_abs) return;
  tape_renderer.update(uint32_t(abs_t - frame_start_abs), uint32_t(value), uint32_t(value));
}

void sound_step_noise(uint64_t abs_t, unsigned hz) {
  if (!sound_on || !hz) return;
  // A start before the frame start or the last rendered edge is moved up to the later of them. The
  // old tone is then played up to this point and replaced.
  abs_t = std::max(abs_t, std::max(step_tone.rendered, frame_start_abs));
  render_step_tone(abs_t);
  step_tone.next_edge = abs_t;
  step_tone.end = abs_t + cpu_clock() / 500;  // 2 ms
  // At least 1, since 0 would mean no tone.
  step_tone.half_period = std::max(1u, cpu_clock() / (2 * hz));
  step_tone.high = false;
}

void sound_frame_start_at(uint32_t cpu_t) {
  frame_start_t = cpu_t;
  frame_start_abs = machine.t_total + cpu_t;
  // A running recording gets the sound at maximum speed too (recorded, not played).
  sound_on = conf.sound_enabled != 0 || sound_recording_mode() != REC_OFF;
  // A source continues where it stopped, not at the read position: it may have finished a sample
  // more than the slowest one.
  beeper_renderer.start_frame(beeper_renderer.dst_pos);
  // Levels written while sound was off reach the renderer now (nothing if unchanged).
  update_beeper(cpu_t);
  tape_renderer.start_frame(tape_renderer.dst_pos);
  step_renderer.start_frame(step_renderer.dst_pos);
  unsigned chips = ay_chip_count();
  for (unsigned i = 0; i < chips; i++) ay_chips[i].frame_start();
  saa.renderer.start_frame(saa.renderer.dst_pos);
  if (sound_hooks.gs_frame_start) sound_hooks.gs_frame_start();
}

void sound_frame_end_at(uint32_t cpu_t) {
  if (sound_hooks.tape_frame_end) sound_hooks.tape_frame_end();
  if (sound_hooks.gs_frame_end) sound_hooks.gs_frame_end(cpu_t);
  // The hooks above also run in frames without sound; the renderers below do not.
  if (!sound_on) return;
  uint32_t t = cpu_t - frame_start_t;

  unsigned chips = ay_chip_count();
  for (unsigned i = 0; i < chips; i++) ay_chips[i].frame_end(t);
  if (conf.ay_scheme == 2) {
    // Pseudo-turbo: the second chip replays this frame's registers from the next frame on.
    AyChip& from = ay_chips[0];
    AyChip& to = ay_chips[1];
    // Register 13 is copied only if it was written, because a write to it restarts the envelope.
    unsigned last = from.env_written ? 13 : 12;
    for (unsigned r = 0; r <= last; r++) {
      to.select_register(uint8_t(r));
      to.write_register(0, from.regs[r]);
    }
  }
  sound_recorder_log_frame(ay_chips[0]);

  saa.frame_end(t);
  beeper_renderer.end_frame(t);
  tape_renderer.end_frame(t);
  // Has to come before end_frame: once the frame is closed, its edges could no longer be placed in
  // it.
  render_step_tone(frame_start_abs + t);
  step_renderer.end_frame(t);

  // Larger than any count take_completed can find (at most 16383), so the first source sets the
  // real value.
  mix_cursor.available = MIX_RING_SIZE;
  take_completed(beeper_renderer);
  take_completed(tape_renderer);
  take_completed(step_renderer);
  for (unsigned i = 0; i < chips; i++) take_completed(ay_chips[i]);
  take_completed(saa.renderer);
  // Counted only in the mode that runs it: a renderer standing still would keep an old position
  // and spoil the minimum.
  if (conf.gs_type == GS_Z80 && sound_hooks.gs_renderer) take_completed(*sound_hooks.gs_renderer);

  uint32_t start = mix_cursor.read_pos, count = mix_cursor.available;
  mix_cursor.read_pos = (start + count) & MIX_RING_MASK;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t& slot = mix_ring[(start + i) & MIX_RING_MASK];
    uint32_t w = slot;
    if (conf.reject_dc)
      w = reject_dc(0, uint16_t(w)) | uint32_t(reject_dc(1, uint16_t(w >> 16))) << 16;
    sound_block.samples[i] = w;
    // Renderers add into the ring, so a word left here would be heard again one lap later.
    slot = 0;
  }
  sound_block.bytes = count * 4;
  // The audio library's channels (General Sound's modules and samples, recolor sounds).
  audio_mix(sound_block.samples, count);
  // Placed after audio_mix, so the recording holds the library's channels too.
  if (sound_recording_mode() == REC_WAV) {
    std::string message;
    if (!sound_record_block(sound_block, message)) {
      con_error("%s", message.c_str());
      set_status(message.c_str(), 50);
    }
  }
}

void apply_sound_settings_with(const int stereo[6], const uint16_t volume_table[32]) {
  if (conf.ay_scheme <= 2) machine.active_ay = 0;
  renderer_lowpass = conf.sound_filter;
  int mirrored[6];
  // Swaps the two values of each pair, so that in scheme 2 the second chip gets the mirrored
  // stereo image.
  for (unsigned i = 0; i < 6; i += 2) {
    mirrored[i] = stereo[i + 1];
    mirrored[i + 1] = stereo[i];
  }
  for (unsigned i = 0; i < 2; i++) {
    AyChip& chip = ay_chips[i];
    chip.chip_type = conf.ay_chip <= AY_TYPE_YM2203 ? conf.ay_chip : uint8_t(AY_TYPE_YM2149);
    bool mirror = i == 1 && conf.ay_scheme == 2;
    chip.set_volumes(conf.ay_vol, volume_table, mirror ? mirrored : stereo);
    if (conf.ay_scheme != 5) chip.fm_mute = chip.fm_read_regs = 0;  // only NOLK can set them
  }
  if (sound_hooks.gs_apply_settings) sound_hooks.gs_apply_settings();
  set_all_timings();
}

void reset_sound_timings() { set_all_timings(); }

void sound_reset() {
  machine.active_ay = 0;
  step_tone = StepTone{};
  ay_chips[0].reset(0);
  ay_chips[1].reset(0);
  saa.reset(0);
  // NOLK: a register-select write of #FF through the port map (chip 1 becomes current).
  if (conf.ay_scheme == 5) port_out(0xFFFD, 0xFF);
}

// The chips, the renderers and the mixing ring, whose samples ahead of the frame end hold
// the tails of the steps already rendered.
static void save_sound(StateBytes& out) {
  state_put(out, levels);
  state_put(out, frame_start_t);
  state_put(out, frame_start_abs);
  state_put(out, sound_on);
  state_put(out, dc_y);
  state_put(out, dc_x_prev);
  state_put(out, mix_cursor);
  state_put(out, beeper_renderer);
  state_put(out, tape_renderer);
  state_put(out, step_renderer);
  state_put(out, step_tone);
  state_put(out, ay_chips);
  state_put(out, saa);
  state_put(out, mix_ring);
}

// Reads the fields in the order save_sound writes them, so a change in one needs the same change
// in the other. Bytes left over after the last field make the restore fail.
static int restore_sound(const uint8_t* data, size_t size) {
  StateReader in{data, size};
  return in.get(levels) && in.get(frame_start_t) && in.get(frame_start_abs) && in.get(sound_on) && in.get(dc_y) &&
         in.get(dc_x_prev) && in.get(mix_cursor) && in.get(beeper_renderer) && in.get(tape_renderer) &&
         in.get(step_renderer) && in.get(step_tone) && in.get(ay_chips) && in.get(saa) && in.get(mix_ring) && !in.left;
}

static StateRegistration sound_state({.name = "sound",
                                      .reset =
                                          [] {
                                            reset_sound_timings();
                                            sound_reset();
                                          },
                                      .save = save_sound,
                                      .restore = restore_sound});

void ay_port_select(unsigned chip, uint8_t value) {
  AyChip& ay = ay_chips[chip & 1];
  // Here selects 0xF8 to 0xFF also carry switches: bit 2 mutes FM, bit 1 turns on register reads.
  // 0xFD, for example, mutes FM and leaves ay_port_read returning the status.
  if (conf.ay_scheme == 5 && (value & 0xF8) == 0xF8 && ay.chip_type == AY_TYPE_YM2203) {
    ay.fm_mute = (value >> 2) & 1;
    ay.fm_read_regs = (value >> 1) & 1;
  }
  ay.select_register(value);
}

void ay_port_write(unsigned chip, uint8_t value, uint32_t t) {
  ay_chips[chip & 1].write_register(t, value);
}

uint8_t ay_port_read(unsigned chip) {
  const AyChip& ay = ay_chips[chip & 1];
  // NOLK with YM2203: the FM status (never busy) unless register reads were asked for.
  if (conf.ay_scheme == 5 && ay.chip_type == AY_TYPE_YM2203 && !ay.fm_read_regs) return 0x7F;
  return ay.read_register();
}

// Uses the configured preset and volume table; a caller with its own values can call
// apply_sound_settings_with directly. Either way the timings restart and pending samples are lost.
void apply_sound_settings() {
  int stereo[6];
  uint16_t volume_table[32];
  read_stereo_preset(stereo);
  read_volume_table(volume_table);
  apply_sound_settings_with(stereo, volume_table);
}
