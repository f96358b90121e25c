// The band-limited step renderer every sound source owns, and the ring its
// finished samples are added into.
#pragma once
#include <cstdint>

constexpr uint32_t MIX_RING_SIZE = 16384;
constexpr uint32_t MIX_RING_MASK = MIX_RING_SIZE - 1;

// One stereo sample per word: left in bits 0-15, right in bits 16-31. Renderers add
// their completed samples; the mixer takes a word and clears it.
extern uint32_t mix_ring[MIX_RING_SIZE];

// Two-tap averaging of every emitted sample ([SOUND] SoundFilter).
extern uint8_t renderer_lowpass;

// Running integral of a Hamming-windowed sinc over two output samples, in 1/65536:
// entries 0-63 weigh the first sample interval, 64-127 the second; 128 stands for 65536.
extern const int32_t* const step_table;

// A source tells its renderer "from time t on the levels are l, r"; the renderer
// turns the steps into output samples at `rate`. Times are ticks of `clock`
// counted from the start of the current frame.
struct SoundRenderer {
  uint32_t mix_l = 0, mix_r = 0;
  uint32_t dst_pos = 0, dst_start = 0;
  uint32_t clock = 3500000, rate = 44100;
  uint32_t tick = 0, base_tick = 0;  // in 1/64 output samples; bits 0-5 the phase in the cell
  uint32_t s1_l = 0, s1_r = 0, s2_l = 0, s2_r = 0;
  uint32_t prev_l = 0, prev_r = 0;
  uint64_t passed_clock = 0, passed_sound = 0;

  // Restarts the time bookkeeping (at ring position 0); levels and accumulators stay.
  void set_timings(uint32_t clock, uint32_t rate);
  // Called at every frame start; `position` is where this frame's first sample goes.
  void start_frame(uint32_t position);
  // New levels from `t` on; `t` must not go back within a frame.
  void update(uint32_t t, uint32_t l, uint32_t r);
  // Closes the frame at `t` ticks and returns the number of samples it completed.
  uint32_t end_frame(uint32_t t);

 private:
  void flush(uint32_t end);
  void emit(uint32_t out_l, uint32_t out_r);
  // `count` samples of one settled level: the same word added `count` times.
  void add_steady(uint32_t out_l, uint32_t out_r, uint32_t count);
};
