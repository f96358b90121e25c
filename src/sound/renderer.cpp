/*
 * Turns level changes at arbitrary clock times into band-limited samples, added to a ring that the
 * sources share. update and end_frame convert a time to 1/64-sample ticks and call flush, which
 * weighs the level held since the last call with the step table and emits finished samples. Two
 * accumulators per side carry the samples still open across calls and frames. Per frame the order
 * is start_frame, updates with times that do not fall, then end_frame.
 */
#include "sound/renderer.h"

#include <algorithm>
#include <cmath>

uint32_t mix_ring[MIX_RING_SIZE];
uint8_t renderer_lowpass;

namespace {

// t[i] is the sum of the first i kernel values, scaled to 65536. The offsets end in .5, so x is
// never 0 and the sinc needs no special case.
struct StepTable {
  int32_t t[129];
  StepTable() {
    double kernel[128];
    double sum = 0;
    for (int j = 0; j < 128; j++) {
      double x = (j - 63.5) / 128.0;
      double sinc = std::sin(M_PI * x) / (M_PI * x);
      kernel[j] = sinc * (0.54 - 0.46 * std::cos(2 * M_PI * j / 127.0));
      sum += kernel[j];
    }
    double acc = 0;
    for (int i = 0; i < 128; i++) {
      t[i] = static_cast<int32_t>(65536.0 * acc);
      acc += kernel[i] / sum;
    }
    // flush uses 32768 as the weight of the midpoint, so an entry truncated to 32767 would not
    // match it.
    if (t[64] == 32767) t[64] = 32768;
    t[128] = 65536;
  }
};

const StepTable table;

}  // namespace

const int32_t* const step_table = table.t;

void SoundRenderer::set_timings(uint32_t new_clock, uint32_t new_rate) {
  // A zero clock or rate from the configuration would divide by zero below.
  clock = new_clock ? new_clock : 1;
  rate = new_rate ? new_rate : 1;
  dst_pos = dst_start = 0;
  tick = 0;
  passed_clock = passed_sound = 0;
}

void SoundRenderer::start_frame(uint32_t position) {
  dst_pos = dst_start = position & MIX_RING_MASK;
  base_tick = tick;
}

void SoundRenderer::update(uint32_t t, uint32_t l, uint32_t r) {
  if (l == mix_l && r == mix_r) return;
  // The old levels hold up to t, so they are flushed before being replaced. With clock 3500000 and
  // rate 44100, t = 3500 gives 2822 ticks: 44 samples and phase 6.
  uint32_t end = static_cast<uint32_t>(uint64_t(t) * rate * 64 / clock) + base_tick;
  flush(end);
  mix_l = l;
  mix_r = r;
}

uint32_t SoundRenderer::end_frame(uint32_t t) {
  // 128-bit product: the totals run for days without overflowing.
  unsigned __int128 total = (unsigned __int128)(passed_clock + t) * rate * 64 / clock;
  // Taken from running totals, so that the rounding of single frames does not add up to drift.
  uint32_t end = static_cast<uint32_t>(static_cast<uint64_t>(total) - passed_sound);
  flush(end);
  uint32_t count = (dst_pos - dst_start) & MIX_RING_MASK;
  tick -= 64 * count;
  passed_sound += 64ull * count;
  passed_clock += t;
  return count;
}

void SoundRenderer::emit(uint32_t out_l, uint32_t out_r) {
  if (renderer_lowpass) {
    // Averaged as signed values so that levels below zero (SAA1099) stay intact.
    uint32_t f_l = static_cast<uint32_t>((int64_t(int32_t(prev_l)) + int32_t(out_l)) / 2);
    uint32_t f_r = static_cast<uint32_t>((int64_t(int32_t(prev_r)) + int32_t(out_r)) / 2);
    prev_l = out_l;
    prev_r = out_r;
    out_l = f_l;
    out_r = f_r;
  }
  mix_ring[dst_pos] += (out_l >> 16) + (out_r & 0xFFFF0000u);
  dst_pos = (dst_pos + 1) & MIX_RING_MASK;
}

void SoundRenderer::add_steady(uint32_t out_l, uint32_t out_r, uint32_t count) {
  uint32_t word = (out_l >> 16) + (out_r & 0xFFFF0000u);
  uint32_t pos = dst_pos;
  dst_pos = (dst_pos + count) & MIX_RING_MASK;
  if (!word) return;
  while (count) {
    uint32_t run = std::min(count, MIX_RING_SIZE - pos);
    for (uint32_t i = 0; i < run; i++) mix_ring[pos + i] += word;
    count -= run;
    pos = (pos + run) & MIX_RING_MASK;
  }
}

void SoundRenderer::flush(uint32_t end) {
  const int32_t* T = step_table;
  if (int32_t(end - tick) < 0) end = tick;  // never step back in time
  uint32_t c = tick & 63, e = end & 63;
  // Start and end lie in the same sample cell, so no sample is finished. s2 is the sample that
  // closes with this cell, s1 the one after it.
  if ((end ^ tick) < 64) {
    s2_l += mix_l * uint32_t(T[64 + e] - T[64 + c]);
    s1_l += mix_l * uint32_t(T[e] - T[c]);
    s2_r += mix_r * uint32_t(T[64 + e] - T[64 + c]);
    s1_r += mix_r * uint32_t(T[e] - T[c]);
    tick = end;
    return;
  }
  // Reaching the cell's end completes s2, and s1 takes its place as the oldest open sample.
  emit(s2_l + mix_l * uint32_t(65536 - T[64 + c]), s2_r + mix_r * uint32_t(65536 - T[64 + c]));
  s2_l = s1_l + mix_l * uint32_t(32768 - T[c]);
  s2_r = s1_r + mix_r * uint32_t(32768 - T[c]);
  tick = (tick | 63) + 1;
  uint32_t half_l = mix_l * 32768u, half_r = mix_r * 32768u;
  while ((tick ^ end) >= 64) {
    if (s2_l == half_l && s2_r == half_r &&
        (!renderer_lowpass || (prev_l == 2 * half_l && prev_r == 2 * half_r))) {
      // Every further sample is the same word (the low-pass too has settled).
      add_steady(2 * half_l, 2 * half_r, (end - tick) >> 6);
      tick = end & ~63u;
      break;
    }
    emit(s2_l + half_l, s2_r + half_r);
    s2_l = half_l;
    s2_r = half_r;
    tick += 64;
  }
  s2_l += mix_l * uint32_t(T[64 + e] - 32768);
  s2_r += mix_r * uint32_t(T[64 + e] - 32768);
  s1_l = mix_l * uint32_t(T[e]);
  s1_r = mix_r * uint32_t(T[e]);
  tick = end;
}
