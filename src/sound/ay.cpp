#include "sound/ay.h"

#include <algorithm>

AyChip ay_chips[2];

namespace {
const uint8_t register_mask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                   0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
}

AyChip::AyChip() {
  fm.create(2 * 1774400, 44100);
  set_timings(3500000, 1774400, 44100);
}

void AyChip::select_register(uint8_t reg) {
  selected = chip_type == AY_TYPE_AY8910 ? reg & 0x0F : reg;
}

void AyChip::write_register(uint32_t t, uint8_t value) {
  if (selected >= 0x20 && chip_type == AY_TYPE_YM2203) {
    if (t) render_to(uint32_t(t * clock_ratio) >> 14);
    uint32_t ssg_before = fm.ssg_clock;
    fm.write(0, selected);
    fm.write(1, value);
    // A new prescaler retimes the square-wave half from the next frame on: the
    // renderer's ring position must not move in the middle of a frame.
    if (selected >= 0x2D && selected <= 0x2F && fm.ssg_clock != ssg_before) retime_pending = 1;
    return;
  }
  if (selected >= 16) return;
  uint8_t masked = value & register_mask[selected];
  if (selected != 13 && regs[selected] == masked) return;
  // Rendered before the store: the time up to the write still runs the old envelope shape.
  if (t) render_to(uint32_t(t * clock_ratio) >> 14);
  regs[selected] = masked;
  apply_register(selected, masked);
}

void AyChip::apply_register(unsigned reg, uint8_t v) {
  switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
      unsigned ch = reg / 2;
      tone_period[ch] = regs[ch * 2 + 1] * 256u + regs[ch * 2];
      break;
    }
    case 6: noise_period = 2u * v; break;
    case 7:
      for (unsigned ch = 0; ch < 3; ch++) {
        tone_off[ch] = (v >> ch) & 1 ? ~0u : 0;
        noise_off[ch] = (v >> (ch + 3)) & 1 ? ~0u : 0;
      }
      break;
    case 8: case 9: case 10: {
      unsigned ch = reg - 8;
      env_mode[ch] = v & 0x10 ? ~0u : 0;
      fixed_level[ch] = v & 0x10 ? 0 : (v & 15) * 2u + 1;
      break;
    }
    case 11: case 12: env_period = regs[12] * 256u + regs[11]; break;
    case 13: restart_envelope(); env_written = 1; break;
    default: break;  // I/O ports: stored only
  }
}

void AyChip::restart_envelope() {
  env_count = 0;
  if (regs[13] & 4) {
    env_level = 0;
    env_step = 1;
  } else {
    env_level = 31;
    env_step = -1;
  }
}

uint8_t AyChip::read_register() const { return selected < 16 ? regs[selected] : 0xFF; }

void AyChip::reset(uint32_t t) {
  selected = 0;
  fm_mute = fm_read_regs = 0;
  for (unsigned r = 0; r < 14; r++) regs[r] = 0;
  if (chip_type == AY_TYPE_YM2203) fm.reset();
  set_registers(t);
  selected = 0;
}

void AyChip::set_registers(uint32_t t) {
  uint8_t saved = selected;
  for (unsigned r = 0; r < 16; r++) {
    uint8_t value = regs[r];
    // Force the effect: the write of a changed value, then of the real one.
    selected = uint8_t(r);
    write_register(t, value ^ 1);
    write_register(t, value);
  }
  selected = saved;
}

void AyChip::set_timings(uint32_t new_cpu_clock, uint32_t chip_clock, uint32_t new_rate) {
  if (chip_type == AY_TYPE_YM2203) {
    fm.clock = 2 * chip_clock;
    fm.rate = new_rate;
    fm.recompute_timing();
    chip_clock = fm.ssg_clock;
  }
  retime(new_cpu_clock, chip_clock, new_rate);
  set_registers(0);
}

void AyChip::retime(uint32_t new_cpu_clock, uint32_t chip_clock, uint32_t new_rate) {
  ticks_per_second = chip_clock / 8;
  cpu_clock = new_cpu_clock ? new_cpu_clock : 1;
  clock_ratio = uint32_t(uint64_t(ticks_per_second) * 16384 / cpu_clock);
  SoundRenderer::set_timings(ticks_per_second, new_rate);
  passed_cpu = passed_chip = 0;
  chip_t = 0;
  noise_shift = 0xFFFF;
  fm_time = 0;
  fm_next = 0;
  fm_step = float(ticks_per_second) / float(rate);
  fm_volume = uint16_t(float(volume) * (1.0f / 8192) * 0.1f * 65536.0f);
  retime_pending = 0;
}

void AyChip::set_volumes(uint32_t new_volume, const uint16_t table[32], const int stereo[6]) {
  volume = new_volume;
  for (unsigned s = 0; s < 6; s++)
    for (unsigned i = 0; i < 32; i++)
      level[s][i] = uint32_t(uint64_t(new_volume) * table[i] * uint32_t(stereo[s]) / 19660500);
  fm_volume = uint16_t(float(volume) * (1.0f / 8192) * 0.1f * 65536.0f);
}

void AyChip::frame_start() {
  env_written = 0;
  start_frame(dst_pos);
}

void AyChip::frame_end(uint32_t t) {
  uint64_t target = (passed_cpu + t) * ticks_per_second / cpu_clock - passed_chip;
  render_to(uint32_t(target));
  end_frame(chip_t);
  passed_cpu += t;
  passed_chip += chip_t;
  chip_t = 0;
  fm_time = 0;
  fm_next = 0;
  if (retime_pending) {
    uint32_t position = dst_pos;
    retime(cpu_clock, fm.ssg_clock, rate);
    dst_pos = dst_start = position;
  }
}

namespace {

// Advances a generator counter by `ticks` ticks and returns how often it reached its
// period (each time it restarts at 0), exactly as that many single ticks would.
uint32_t advance_counter(uint32_t& count, uint32_t period, uint32_t ticks) {
  if (!ticks) return 0;
  if (period == 0) {
    count = 0;
    return ticks;
  }
  uint32_t first = count < period ? period - count : 1;
  if (ticks < first) {
    count += ticks;
    return 0;
  }
  ticks -= first;
  count = ticks % period;
  return 1 + ticks / period;
}

// Ticks from now to the next time a counter reaches its period (at least 1).
inline uint32_t ticks_to_event(uint32_t count, uint32_t period) {
  return count < period ? period - count : 1;
}

}  // namespace

void AyChip::shift_noise() {
  uint32_t fresh = ((noise_shift * 2) + 1) ^ (((noise_shift >> 16) ^ (noise_shift >> 13)) & 1);
  noise_shift = fresh;
  noise_bit = (fresh >> 16) & 1 ? ~0u : 0;
}

void AyChip::shift_noise(uint32_t steps) {
  // The taps are bits 16 and 13, so up to 14 shifts only read bits of the state before
  // them: step i of k brings in 1 ^ bit (16 - i) ^ bit (13 - i).
  uint32_t s = noise_shift;
  while (steps) {
    uint32_t k = std::min(steps, 14u);
    uint32_t fresh = ~((s >> (17 - k)) ^ (s >> (14 - k))) & ((1u << k) - 1);
    s = (s << k) | fresh;
    steps -= k;
  }
  noise_shift = s;
  noise_bit = (s >> 16) & 1 ? ~0u : 0;
}

void AyChip::step_envelope() {
  env_level += uint32_t(env_step);
  if (env_level <= 31) return;
  switch (regs[13]) {
    case 8: case 12: env_level &= 31; break;
    case 10: case 14:
      env_step = -env_step;
      env_level += uint32_t(env_step);
      break;
    case 11: case 13: env_level = 31; env_step = 0; break;
    default: env_level = 0; env_step = 0; break;
  }
}

bool AyChip::amplitude_varies(unsigned ch) const {
  return env_mode[ch] || level[2 * ch][fixed_level[ch]] != level[2 * ch][0] ||
         level[2 * ch + 1][fixed_level[ch]] != level[2 * ch + 1][0];
}

void AyChip::render_to(uint32_t target) {
  const bool fm_on = chip_type == AY_TYPE_YM2203;
  // Only generators that can change the output bound the jumps to the next event;
  // the others are advanced in bulk, their state kept exact. Registers do not change
  // in here; an envelope that comes to hold stays counted, which is merely cautious.
  bool tone_heard[3], noise_heard = false, env_heard = false;
  for (unsigned ch = 0; ch < 3; ch++) {
    bool varies = amplitude_varies(ch);
    tone_heard[ch] = !tone_off[ch] && varies;
    noise_heard |= !noise_off[ch] && varies;
    env_heard |= env_mode[ch] && env_step;
  }
  while (chip_t < target) {
    uint32_t skip = target - chip_t;
    for (unsigned ch = 0; ch < 3; ch++)
      if (tone_heard[ch]) skip = std::min(skip, ticks_to_event(tone_count[ch], tone_period[ch]));
    if (noise_heard) skip = std::min(skip, ticks_to_event(noise_count, noise_period));
    if (env_heard) skip = std::min(skip, ticks_to_event(env_count, env_period));
    if (fm_on) skip = std::min(skip, fm_next > chip_t ? fm_next - chip_t : 1);
    if (--skip) {
      chip_t += skip;
      for (unsigned ch = 0; ch < 3; ch++)
        if (advance_counter(tone_count[ch], tone_period[ch], skip) & 1) tone_bit[ch] = ~tone_bit[ch];
      shift_noise(advance_counter(noise_count, noise_period, skip));
      uint32_t steps = advance_counter(env_count, env_period, skip);
      for (; steps && env_step; steps--) step_envelope();
    }
    chip_t++;
    for (unsigned ch = 0; ch < 3; ch++) {
      if (++tone_count[ch] >= tone_period[ch]) {
        tone_bit[ch] = ~tone_bit[ch];
        tone_count[ch] = 0;
      }
    }
    if (++noise_count >= noise_period) {
      noise_count = 0;
      shift_noise();
    }
    if (++env_count >= env_period) {
      env_count = 0;
      step_envelope();
    }
    uint32_t index[3];
    for (unsigned ch = 0; ch < 3; ch++)
      index[ch] = ((env_level & env_mode[ch]) | fixed_level[ch]) & (noise_bit | noise_off[ch]) &
                  (tone_bit[ch] | tone_off[ch]);
    uint32_t left = level[AY_A_LEFT][index[0]] + level[AY_B_LEFT][index[1]] +
                    level[AY_C_LEFT][index[2]];
    uint32_t right = level[AY_A_RIGHT][index[0]] + level[AY_B_RIGHT][index[1]] +
                     level[AY_C_RIGHT][index[2]];
    if (fm_on) {
      if (chip_t >= fm_next) {
        fm_time += fm_step;
        fm_next = uint32_t(fm_time);
        fm.generate(&fm_sample, 1);
        fm_level = fm_mute ? 0 : (int32_t(fm_sample) * fm_volume) >> 16;
      }
      left += uint32_t(fm_level);
      right += uint32_t(fm_level);
    }
    if (left != mix_l || right != mix_r) update(chip_t, left, right);
  }
}
