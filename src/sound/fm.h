// The FM half of the YM2203: three channels of four operators, eight connection
// algorithms, per-operator envelopes with the SSG modes, channel 3's special
// frequency mode, and the prescaler that also clocks the square-wave half.
#pragma once
#include <cstdint>

enum : uint8_t { FM_OFF = 0, FM_RELEASE = 1, FM_SUSTAIN = 2, FM_DECAY = 3, FM_ATTACK = 4 };

struct FmOperator {
  bool key = false;
  uint32_t phasecount = 0;
  int32_t slot_step = -1;   // phase step per sample; -1 = to be recomputed
  uint8_t dt = 0;           // detune row 0-7
  uint32_t mul = 1;         // 1, or 2 × the multiple
  uint8_t key_scale_shift = 3, key_scale = 0;
  uint32_t rate[4] = {};    // attack, decay (D1R), sustain (D2R), release
  int32_t sl = 0, tl = 0;
  uint8_t state = FM_OFF;
  int32_t volume = 1023, attenuation = 1023;
  uint8_t step_shift[4] = {}, step_row[4] = {};
  uint8_t ssg = 0, ssg_invert = 0;
};

// Where an operator's output goes inside its channel.
enum : uint8_t { FM_M2 = 0, FM_C1 = 1, FM_C2 = 2, FM_MEM = 3, FM_OUT = 4, FM_NONE = 5 };

struct FmChannel {
  uint8_t algorithm = 0;
  uint8_t fb_shift = 0;
  int32_t feedback[2] = {};
  uint8_t target[3] = {FM_C1, FM_C2, FM_MEM};  // operators 1, 3, 2 (operator 4 goes to out)
  uint8_t mem_target = FM_M2;                   // where the delayed sample is read into
  int32_t delayed_sample = 0;
  uint32_t phasestep = 0;
  uint8_t key_code = 0;
  uint32_t block_fnum = 0;
  FmOperator op[4];  // operators 1, 3, 2, 4
};

struct FmCore {
  uint8_t address = 0;
  uint8_t regs[256] = {};
  uint32_t clock = 0, rate = 0;
  uint8_t prescaler = 2;
  double freq_scale = 0;
  uint32_t ssg_clock = 0;
  uint8_t mode = 0;
  uint32_t fnum_steps[2048] = {};
  int32_t detune_steps[8][32] = {};
  uint32_t env_clock = 0, env_clock_step = 0, env_clock_period = 3 * 65536, env_ticks = 0;
  uint32_t slot3fc[3] = {};
  uint8_t slot3kc[3] = {}, slot3fh = 0;
  uint8_t freq_latch = 0;
  FmChannel channels[3];

  // Sets the master clock and output rate and resets.
  void create(uint32_t clock, uint32_t rate);
  void reset();
  // Port 0 latches the address, port 1 writes the value to it.
  void write(unsigned port, uint8_t value);
  // Re-derives the timing values from clock, rate and the prescaler.
  void recompute_timing();
  void generate(int16_t* out, unsigned count);

 private:
  void write_register(uint8_t reg, uint8_t value);
  void set_prescaler(uint8_t index);
  void key(FmOperator& op, bool on);
  void set_rate(FmOperator& op, unsigned which);
  void refresh(FmOperator& op, uint32_t step, uint8_t key_code);
  void envelope_step(FmChannel& ch);
  void compute(FmChannel& ch, int32_t& out);
  void set_algorithm(FmChannel& ch);
};
