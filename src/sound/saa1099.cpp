/*
 * Simulates the chip tick by tick and passes its stereo output to a SoundRenderer. A register
 * write first renders up to its own time, so earlier ticks keep the old values; frame_end renders
 * the rest. Callers give CPU t-states while the chip counts its own ticks, and the conversion uses
 * ticks and sys_clock, so set_timings has to run before sound can be produced. The envelope
 * generators are clocked by the toggles of channels 1 and 4 or by register selects.
 */
#include "sound/saa1099.h"

SaaChip saa;

namespace {

int32_t amplitude(uint32_t nibble) { return int32_t(nibble * 32767 / 16); }

// Envelope waveforms, 4-bit values over 64 steps.
struct EnvelopeTable {
  uint8_t v[8][64];
  EnvelopeTable() {
    for (int s = 0; s < 64; s++) {
      uint8_t up = uint8_t(s & 15), down = uint8_t(15 - (s & 15));
      int quarter = s / 16;
      v[0][s] = 0;
      v[1][s] = 15;
      v[2][s] = quarter == 0 ? down : 0;
      v[3][s] = down;
      v[4][s] = quarter == 0 ? up : quarter == 1 ? down : 0;
      v[5][s] = (quarter & 1) ? down : up;
      v[6][s] = quarter == 0 ? up : 0;
      v[7][s] = up;
    }
  }
};
const EnvelopeTable envelope_table;

// The frequency is written as a byte, so the divisor stays within 256 to 511. Octave 0 with
// frequency 0 gives about 61 toggles a second, a tone of about 30.6 Hz.
double tone_rate(const SaaChannel& ch) {
  return double(31250u << ch.octave) / double(511 - ch.frequency);
}

}  // namespace

void SaaChip::select_register(uint8_t value) {
  selected = value & 0x1F;
  // Selecting either envelope register clocks both generators that are set to the external clock,
  // even if no data follows.
  if (selected == 0x18 || selected == 0x19) {
    if (env_ext_clock[0]) envelope_step(0);
    if (env_ext_clock[1]) envelope_step(1);
  }
}

void SaaChip::set_amplitude(unsigned c) {
  SaaChannel& ch = channels[c];
  uint32_t l = ch.amp_nib_l, r = ch.amp_nib_r;
  // While its envelope is enabled the channel's amplitude loses its lowest bit, so this has to be
  // redone when the enable bit changes.
  if ((c == 2 && env_enabled[0]) || (c == 5 && env_enabled[1])) {
    l &= ~1u;
    r &= ~1u;
  }
  ch.amp_l = amplitude(l);
  ch.amp_r = amplitude(r);
}

void SaaChip::write_register(uint32_t t, uint8_t v) {
  if (t) render_to(uint32_t(uint64_t(t) * ticks / sys_clock));
  uint32_t r = selected;
  if (r <= 0x05) {
    channels[r].amp_nib_l = v & 15;
    channels[r].amp_nib_r = v >> 4;
    set_amplitude(r);
  } else if (r >= 0x08 && r <= 0x0D) {
    channels[r - 8].frequency = v;
  } else if (r >= 0x10 && r <= 0x12) {
    channels[2 * (r - 0x10)].octave = v & 7;
    channels[2 * (r - 0x10) + 1].octave = (v >> 4) & 7;
  } else if (r == 0x14) {
    for (unsigned c = 0; c < 6; c++) channels[c].freq_enable = (v >> c) & 1;
  } else if (r == 0x15) {
    for (unsigned c = 0; c < 6; c++) channels[c].noise_enable = (v >> c) & 1;
  } else if (r == 0x16) {
    noise_param[0] = v & 3;
    noise_param[1] = (v >> 4) & 3;
  } else if (r == 0x18 || r == 0x19) {
    unsigned g = r - 0x18;
    env_low_res[g] = v & 0x10;
    env_enabled[g] = v & 0x80;
    if (!(v & 0x80)) env_step[g] = 0;
    // Direction, waveform and clock source wait until envelope_step finds the running waveform at
    // a suitable point; resolution and enable act at once.
    pending_reverse[g] = v & 1;
    pending_mode[g] = (v >> 1) & 7;
    pending_ext_clock[g] = v & 0x20;
    env_pending[g] = 1;
    set_amplitude(3 * g + 2);
  } else if (r == 0x1C) {
    all_enable = v & 1;
    sync = v & 2;
    if (v & 2)
      for (SaaChannel& ch : channels) {
        ch.tone_level = 0;
        ch.counter = 0;
      }
  }
}

void SaaChip::reset(uint32_t t) {
  selected = 0x1C;
  write_register(t, 2);
}

void SaaChip::set_timings(uint32_t cpu_clock, uint32_t chip_clock, uint32_t sample_rate) {
  sys_clock = cpu_clock ? cpu_clock : 1;
  ticks = chip_clock >> 8;
  tick_rate = ticks;
  renderer.set_timings(ticks, sample_rate);
  passed_saa = passed_sys = 0;
  chip_t = 0;
}

void SaaChip::frame_end(uint32_t t) {
  // Totals keep the fraction: at 112 t-states per chip tick, two frames of 200 give 1 and then 3 -
  // 1 = 2 ticks.
  uint32_t target = uint32_t((passed_sys + t) * ticks / sys_clock - passed_saa);
  render_to(target);
  renderer.end_frame(chip_t);
  passed_sys += t;
  passed_saa += chip_t;
  chip_t = 0;
}

void SaaChip::render_to(uint32_t target) {
  while (chip_t < target) {
    chip_t++;
    int32_t l = 0, r = 0;
    if (all_enable) tick(l, r);
    if (uint32_t(l) != renderer.mix_l || uint32_t(r) != renderer.mix_r)
      renderer.update(chip_t, uint32_t(l), uint32_t(r));
  }
}

void SaaChip::tick(int32_t& left, int32_t& right) {
  static const double noise_rates[3] = {62500, 31250, 15625};
  for (unsigned g = 0; g < 2; g++)
    noise[g].rate = noise_param[g] < 3 ? noise_rates[noise_param[g]] : channels[3 * g].rate;
  int32_t l = 0, r = 0;
  for (unsigned c = 0; c < 6; c++) {
    SaaChannel& ch = channels[c];
    if (ch.rate == 0) ch.rate = tone_rate(ch);
    // The counter runs down by the rate and is refilled by tick_rate, so it underflows rate times
    // a second. A new frequency is picked up at the next toggle.
    ch.counter -= ch.rate;
    while (ch.counter < 0) {
      ch.rate = tone_rate(ch);
      ch.tone_level ^= 1;
      ch.counter += tick_rate;
      if (c == 1 && !env_ext_clock[0]) envelope_step(0);
      if (c == 4 && !env_ext_clock[1]) envelope_step(1);
    }
    if (ch.noise_enable && (noise[c / 3].shift & 1)) {
      // With env 16 the noise subtracts half the amplitude, while the tone below adds the full
      // one.
      l += (ch.amp_l * ch.env_l) / -32;
      r += (ch.amp_r * ch.env_r) / -32;
    }
    // Without the tone, the envelope alone drives channels 2 and 5.
    bool envelope_only = (c == 2 && env_enabled[0]) || (c == 5 && env_enabled[1]);
    if (ch.freq_enable ? (ch.tone_level & 1) != 0 : envelope_only) {
      l += (ch.amp_l * ch.env_l) / 16;
      r += (ch.amp_r * ch.env_r) / 16;
    }
  }
  for (SaaNoise& n : noise) {
    n.counter -= n.rate;
    while (n.counter < 0) {
      n.counter += tick_rate;
      // The inverted feedback lets the register start from 0; without the ^ 1 it would stay there.
      n.shift = (n.shift << 1) | (((n.shift >> 6) ^ (n.shift >> 14) ^ 1) & 1);
    }
  }
  left = l / 6;
  right = r / 6;
}

void SaaChip::envelope_step(unsigned g) {
  unsigned first = 3 * g;
  if (!env_enabled[g]) {
    for (unsigned c = first; c < first + 3; c++) channels[c].env_l = channels[c].env_r = 16;
    return;
  }
  uint32_t step = env_step[g];
  // Bit 5 stays set once reached: after 63 comes 32, so one-shot waveforms do not restart and the
  // repeating ones loop over the second half.
  step = ((step + 1) & 0x3F) | (step & 0x20);
  env_step[g] = step;
  if (env_pending[g]) {
    uint32_t m = env_mode[g];
    bool take = false;
    if (m == 1 || m == 3 || m == 7) take = (step & 15) == 0;
    else if (m == 5) take = (step & 31) == 0;
    else if (m == 0 || m == 2 || m == 6) take = step > 15;
    else take = step > 31;
    if (take) {
      env_reverse[g] = pending_reverse[g];
      env_mode[g] = pending_mode[g];
      env_ext_clock[g] = pending_ext_clock[g];
      env_step[g] = 1;
      env_pending[g] = 0;
    }
  }
  uint32_t d = envelope_table.v[env_mode[g]][env_step[g]];
  uint32_t mask = env_low_res[g] ? 14 : 15;
  SaaChannel& ch = channels[first + 2];
  ch.env_l = int32_t(d & mask);
  // For example, d = 6 reversed gives 9, or 8 in low resolution.
  ch.env_r = int32_t((env_reverse[g] & 1 ? 15 - d : d) & mask);
}
