/*
 * Turns register writes into 16-bit samples by looking up logarithmic sines, adding envelope
 * attenuation on the same log scale and converting back through an exponent table. create() has to
 * come first: it builds the shared tables and, through reset(), the timing tables that frequency
 * writes read. write() decodes a register at once into operator and channel fields, but phase
 * steps are only marked stale, by slot_step = -1 in a channel's first operator. generate() settles
 * those marks before its loop, then for each sample advances the envelope clock and computes the
 * channels.
 */
#include "sound/fm.h"

#include <cmath>

namespace {

// Tables shared by every core; plain arrays, so they exist before any constructor runs.
int16_t exp_table[13 * 2 * 256];
uint16_t log_sine[1024];
uint8_t env_steps[19 * 8];
uint8_t rate_row[128];
uint8_t rate_shift[128];
bool tables_built;

const uint8_t detune_base[4][32] = {
    {},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22}};
const uint8_t key_code_table[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};
const uint8_t fm_divider[4] = {24, 24, 72, 36};
const uint8_t ssg_divider[4] = {1, 1, 4, 2};
constexpr int32_t EXP_TABLE_SIZE = 13 * 2 * 256;
constexpr int32_t ATTENUATION_SILENT = 832;

void build_tables() {
  for (int x = 0; x < 256; x++) {
    // For x = 0, m is 65358 and n goes 4084, 2042, 8168, the largest amplitude one operator can
    // give.
    int m = int(std::floor(65536.0 / std::pow(2.0, (x + 1) / 256.0)));
    int n = m >> 4;
    n = (n >> 1) + (n & 1);
    n <<= 2;
    // Each further block of 512 entries halves the amplitude; even entries are positive and odd
    // ones negative, so bit 0 of an index is the sign.
    for (int i = 0; i < 13; i++) {
      exp_table[2 * x + 512 * i] = int16_t(n >> i);
      exp_table[2 * x + 1 + 512 * i] = int16_t(-(n >> i));
    }
  }
  for (int i = 0; i < 1024; i++) {
    // The half-step offset keeps the angle off 0 and pi, where the sine would be zero and the
    // logarithm infinite.
    double s = std::sin((2 * i + 1) * M_PI / 1024);
    int n = int(512 * std::log2(1 / std::fabs(s)));
    log_sine[i] = uint16_t(((n >> 1) + (n & 1)) * 2 + (s < 0 ? 1 : 0));
  }
  static const uint8_t low_rows[8][8] = {
      {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1},
      {0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2},
      {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};
  for (int r = 0; r < 8; r++)
    for (int j = 0; j < 8; j++) env_steps[r * 8 + j] = low_rows[r][j];
  for (int r = 4; r < 8; r++)
    for (int j = 0; j < 8; j++) {
      env_steps[(r + 4) * 8 + j] = uint8_t(low_rows[r][j] * 2);
      env_steps[(r + 8) * 8 + j] = uint8_t(low_rows[r][j] * 4);
    }
  for (int j = 0; j < 8; j++) {
    env_steps[16 * 8 + j] = 8;
    env_steps[17 * 8 + j] = 16;
    env_steps[18 * 8 + j] = 0;
  }
  // Rates below 32 select the zero row, so a rate register of 0 stays frozen even with the largest
  // key scale, 31. From 32 on, each group of four halves the interval: rate 32 steps every 2048
  // ticks, rate 75 every 2. From 76 up every tick counts and only the row adds speed.
  for (int i = 0; i < 128; i++) {
    if (i < 32) rate_row[i] = 18 * 8;
    else if (i < 80) rate_row[i] = uint8_t(((i - 32) & 3) * 8);
    else if (i < 92) rate_row[i] = uint8_t((4 + i - 80) * 8);
    else rate_row[i] = 16 * 8;
    if (i < 32 || i >= 76) rate_shift[i] = 0;
    else rate_shift[i] = uint8_t(11 - (i - 32) / 4);
  }
  tables_built = true;
}

// An attenuation of 832 times 8 is 6656, exactly the table size, so anything from there up is
// silent; 64 units of attenuation halve the amplitude. The modulation is halved and added in
// 1024ths of a cycle, and the mask wraps negative sums.
inline int32_t op_output(uint32_t phase, int32_t modulation, int32_t attenuation) {
  if (attenuation >= ATTENUATION_SILENT) return 0;
  int32_t index = attenuation * 8 + log_sine[((phase >> 16) + uint32_t(modulation >> 1)) & 1023];
  return index < EXP_TABLE_SIZE ? exp_table[index] : 0;
}

// Operator registers address the operators in the stored order 1, 3, 2, 4.
inline unsigned channel_of(uint8_t reg) { return reg & 3; }

}  // namespace

void FmCore::create(uint32_t new_clock, uint32_t new_rate) {
  if (!tables_built) build_tables();
  clock = new_clock;
  rate = new_rate;
  reset();
}

void FmCore::reset() {
  set_prescaler(2);
  mode = 0;
  env_clock = 0;
  env_ticks = 0;
  for (FmChannel& ch : channels) {
    ch.phasestep = 0;
    for (FmOperator& op : ch.op) {
      // Keys go up too: a key held over a reset would otherwise ignore the next key-on.
      op.key = false;
      op.state = FM_OFF;
      op.volume = op.attenuation = 1023;
      op.ssg = op.ssg_invert = 0;
    }
  }
  // Descending order clears the frequency latches at 0xA4-0xA6 and 0xAC-0xAE before the low-byte
  // registers that consume them; ascending, a stale block would end up in the key codes.
  for (int reg = 0xB2; reg >= 0x30; reg--)
    if ((reg & 3) != 3) write_register(uint8_t(reg), 0);
}

void FmCore::write(unsigned port, uint8_t value) {
  if (port == 0) {
    address = value;
    return;
  }
  if (address >= 0x2D && address <= 0x2F) {
    // The index bits accumulate until 0x2F clears them: 0x2F then 0x2E gives 1 (divide by 24), and
    // a following 0x2D gives 3 (divide by 36).
    if (address == 0x2D) set_prescaler(prescaler | 2);
    else if (address == 0x2E) set_prescaler(prescaler | 1);
    else set_prescaler(0);
    return;
  }
  regs[address] = value;
  if (address >= 0x20) write_register(address, value);
}

void FmCore::set_prescaler(uint8_t index) {
  prescaler = index & 3;
  recompute_timing();
}

void FmCore::recompute_timing() {
  freq_scale = rate ? double(clock) / rate / fm_divider[prescaler] : 0;
  env_clock_step = uint32_t(freq_scale * 65536);
  env_clock_period = 3 * 65536;
  ssg_clock = clock * 2 / ssg_divider[prescaler];
  for (int d = 0; d < 4; d++)
    for (int k = 0; k < 32; k++) {
      detune_steps[d][k] = int32_t(detune_base[d][k] * 1024 * freq_scale * 65536 / 1048576.0);
      detune_steps[d + 4][k] = -detune_steps[d][k];
    }
  for (int i = 0; i < 2048; i++) fnum_steps[i] = uint32_t(i * 4096 * freq_scale);
  for (FmChannel& ch : channels) ch.op[0].slot_step = -1;
}

// Only a change of key state acts, so repeating key-on does not restart a note. A silent operator
// starts its attack from 511 rather than 1023, and key-off leaves an operator that is already off
// alone.
void FmCore::key(FmOperator& op, bool on) {
  if (on && !op.key) {
    op.key = true;
    op.phasecount = 0;
    op.state = FM_ATTACK;
    if (op.volume > 1022) op.volume = 511;
  } else if (!on && op.key) {
    op.key = false;
    if (op.state > FM_RELEASE) op.state = FM_RELEASE;
  }
}

void FmCore::set_rate(FmOperator& op, unsigned which) {
  unsigned i = op.rate[which] + op.key_scale;
  if (i > 127) i = 127;
  op.step_shift[which] = rate_shift[i];
  op.step_row[which] = rate_row[i];
  // An increment of 16 makes the attack formula add ~volume, giving -1, which envelope_step clamps
  // to 0: the attack completes in one step.
  if (which == 0 && i >= 94) {
    op.step_shift[0] = 0;
    op.step_row[0] = 17 * 8;
  }
}

void FmCore::refresh(FmOperator& op, uint32_t step, uint8_t code) {
  // mul holds twice the multiple, so the final shift yields a half for mul = 1. Detune is added
  // before multiplying and so scales with it.
  op.slot_step = int32_t((int32_t(step) + detune_steps[op.dt][code]) * int32_t(op.mul)) >> 1;
  uint8_t q = uint8_t(code >> op.key_scale_shift);
  if (q != op.key_scale) {
    op.key_scale = q;
    for (unsigned r = 0; r < 4; r++) set_rate(op, r);
  }
}

// compute runs operator 3 before operator 2, so operator 2 reaches operator 3 through FM_MEM, one
// sample late. Algorithm 5 is handled in compute itself, which ignores its first entry here.
void FmCore::set_algorithm(FmChannel& ch) {
  // Targets of operators 1, 3, 2 and the sum the delayed sample is read into.
  static const uint8_t table[8][4] = {
      {FM_C1, FM_C2, FM_MEM, FM_M2},  {FM_MEM, FM_C2, FM_MEM, FM_M2},
      {FM_C2, FM_C2, FM_MEM, FM_M2},  {FM_C1, FM_C2, FM_MEM, FM_C2},
      {FM_C1, FM_C2, FM_OUT, FM_NONE}, {FM_MEM, FM_OUT, FM_OUT, FM_M2},
      {FM_C1, FM_OUT, FM_OUT, FM_NONE}, {FM_OUT, FM_OUT, FM_OUT, FM_NONE}};
  for (int i = 0; i < 3; i++) ch.target[i] = table[ch.algorithm][i];
  ch.mem_target = table[ch.algorithm][3];
}

void FmCore::write_register(uint8_t reg, uint8_t v) {
  if (reg < 0x30) {
    if (reg == 0x27) {
      mode = v;
    } else if (reg == 0x28) {
      unsigned c = v & 3;
      if (c == 3) return;
      FmChannel& ch = channels[c];
      key(ch.op[0], v & 0x10);
      key(ch.op[2], v & 0x20);
      key(ch.op[1], v & 0x40);
      key(ch.op[3], v & 0x80);
    }
    return;
  }
  unsigned c = channel_of(reg);
  if (c == 3) return;
  FmChannel& ch = channels[c];
  FmOperator& op = ch.op[(reg >> 2) & 3];
  switch (reg & 0xF0) {
    case 0x30:
      op.mul = (v & 15) ? (v & 15) * 2u : 1;
      op.dt = (v >> 4) & 7;
      ch.op[0].slot_step = -1;
      break;
    case 0x40: op.tl = (v & 0x7F) << 3; break;
    case 0x50: {
      op.rate[0] = (v & 31) ? 32 + 2u * (v & 31) : 0;
      uint8_t shift = uint8_t(3 - (v >> 6));
      if (shift != op.key_scale_shift) {
        op.key_scale_shift = shift;
        ch.op[0].slot_step = -1;
      }
      // Recomputed at once as well: the refresh only redoes the rates when the scaled key changes.
      set_rate(op, 0);
      break;
    }
    case 0x60: op.rate[1] = (v & 31) ? 32 + 2u * (v & 31) : 0; set_rate(op, 1); break;
    case 0x70: op.rate[2] = (v & 31) ? 32 + 2u * (v & 31) : 0; set_rate(op, 2); break;
    case 0x80:
      op.sl = (v >> 4) == 15 ? 992 : (v >> 4) * 32;
      op.rate[3] = 34 + 4u * (v & 15);
      set_rate(op, 3);
      break;
    case 0x90:
      op.ssg = v & 15;
      op.ssg_invert = (v >> 1) & 2;
      break;
    case 0xA0: {
      unsigned slot = reg & 0x0F;
      if (slot < 3) {
        // The low byte commits the latched high bits: latch 0x22 with 0x69 gives block 4, number
        // 617, key code 16 and a step of fnum_steps[617] >> 3. The latch must therefore be written
        // first; one latch serves all three channels.
        uint32_t fn = ((freq_latch & 7u) << 8) + v;
        uint32_t block = freq_latch >> 3;
        ch.key_code = uint8_t((block << 2) | key_code_table[fn >> 7]);
        ch.phasestep = fnum_steps[fn] >> (7 - block);
        ch.block_fnum = (block << 11) | fn;
        ch.op[0].slot_step = -1;
      } else if (slot >= 4 && slot < 7) {
        freq_latch = v & 0x3F;
      } else if (slot >= 8 && slot < 11) {
        unsigned s = slot - 8;
        uint32_t fn = ((slot3fh & 7u) << 8) + v;
        uint32_t block = slot3fh >> 3;
        slot3kc[s] = uint8_t((block << 2) | key_code_table[fn >> 7]);
        slot3fc[s] = fnum_steps[fn] >> (7 - block);
        channels[2].op[0].slot_step = -1;
      } else if (slot >= 12 && slot < 15) {
        slot3fh = v & 0x3F;
      }
      break;
    }
    case 0xB0:
      if ((reg & 0x0F) < 3) {
        ch.algorithm = v & 7;
        unsigned fb = (v >> 3) & 7;
        ch.fb_shift = fb ? uint8_t(fb + 6) : 0;
        set_algorithm(ch);
      }
      break;
    default: break;
  }
}

void FmCore::envelope_step(FmChannel& ch) {
  uint8_t swap = 0;
  for (FmOperator& op : ch.op) {
    auto due = [&](unsigned r) { return (env_ticks & ((1u << op.step_shift[r]) - 1)) == 0; };
    auto inc = [&](unsigned r) {
      return int32_t(env_steps[op.step_row[r] + ((env_ticks >> op.step_shift[r]) & 7)]);
    };
    switch (op.state) {
      case FM_ATTACK:
        if (due(0)) {
          // The drop is proportional to the distance left: 511 with an increment of 1 becomes 479.
          // The shift rounds down, so a volume of 1 still reaches 0.
          op.volume += (~op.volume * inc(0)) >> 4;
          if (op.volume <= 0) {
            op.volume = 0;
            op.state = FM_DECAY;
          }
        }
        break;
      case FM_DECAY:
        if (due(1)) {
          op.volume += (op.ssg & 8) ? 4 * inc(1) : inc(1);
          if (op.volume >= op.sl) op.state = FM_SUSTAIN;
        }
        break;
      case FM_SUSTAIN:
        if (op.ssg & 8) {
          if (due(2)) {
            op.volume += 4 * inc(2);
            if (op.volume >= 512) {
              op.volume = 1023;
              if (op.ssg & 1) {
                if (!(op.ssg_invert & 1)) swap = (op.ssg & 2) | 1;
              } else {
                op.phasecount = 0;
                op.volume = 511;
                op.state = FM_ATTACK;
                swap = op.ssg & 2;
              }
            }
          }
        } else if (due(2)) {
          op.volume += inc(2);
          if (op.volume > 1023) op.volume = 1023;
        }
        break;
      case FM_RELEASE:
        if (due(3)) {
          op.volume += inc(3);
          if (op.volume > 1022) {
            op.volume = 1023;
            op.state = FM_OFF;
          }
        }
        break;
      default: break;
    }
    // The sum may pass 1023, which is harmless because compute takes 832 and above as silence.
    op.attenuation = op.tl + op.volume;
    if ((op.ssg & 8) && (op.ssg_invert & 2) && op.state != FM_OFF) op.attenuation ^= 0x1FF;
    op.ssg_invert ^= swap;
  }
}

void FmCore::compute(FmChannel& ch, int32_t& out) {
  int32_t sum[6] = {};
  sum[ch.mem_target] += ch.delayed_sample;
  FmOperator& op1 = ch.op[0];
  // Operator 1 is modulated by the sum of its last two outputs. The other operators receive its
  // previous output, so its new value is passed on one sample later.
  int32_t s = ch.feedback[0] + ch.feedback[1];
  ch.feedback[0] = ch.feedback[1];
  if (ch.algorithm == 5) sum[FM_MEM] = sum[FM_C1] = sum[FM_C2] = ch.feedback[0];
  else sum[ch.target[0]] += ch.feedback[0];
  ch.feedback[1] = 0;
  if (op1.attenuation < ATTENUATION_SILENT) {
    // At the strongest setting, shift 13, two peak outputs add to 16336 and give 2042, almost two
    // full cycles.
    int32_t modulation = ch.fb_shift ? (s * (1 << ch.fb_shift)) >> 16 : 0;
    int32_t index = op1.attenuation * 8 + log_sine[((op1.phasecount >> 16) + uint32_t(modulation)) & 1023];
    ch.feedback[1] = index < EXP_TABLE_SIZE ? exp_table[index] : 0;
  }
  sum[ch.target[1]] += op_output(ch.op[1].phasecount, sum[FM_M2], ch.op[1].attenuation);
  sum[ch.target[2]] += op_output(ch.op[2].phasecount, sum[FM_C1], ch.op[2].attenuation);
  sum[FM_OUT] += op_output(ch.op[3].phasecount, sum[FM_C2], ch.op[3].attenuation);
  ch.delayed_sample = sum[FM_MEM];
  for (FmOperator& op : ch.op) op.phasecount += uint32_t(op.slot_step);
  out = sum[FM_OUT];
}

void FmCore::generate(int16_t* out, unsigned count) {
  for (unsigned c = 0; c < 3; c++) {
    FmChannel& ch = channels[c];
    // One mark in the first operator stands for all four, and refresh overwrites it. In the
    // special mode operators 1 to 3 take the slot 3 frequencies and operator 4 keeps the channel's
    // own.
    if (ch.op[0].slot_step != -1) continue;
    if (c == 2 && (mode & 0xC0) == 0x40) {
      refresh(ch.op[0], slot3fc[1], slot3kc[1]);
      refresh(ch.op[2], slot3fc[2], slot3kc[2]);
      refresh(ch.op[1], slot3fc[0], slot3kc[0]);
      refresh(ch.op[3], ch.phasestep, ch.key_code);
    } else {
      for (FmOperator& op : ch.op) refresh(op, ch.phasestep, ch.key_code);
    }
  }
  for (unsigned n = 0; n < count; n++) {
    env_clock += env_clock_step;
    // At a scale of 1 one tick falls on every third sample; above 3 a sample needs more than one,
    // hence the loop.
    while (env_clock >= env_clock_period) {
      env_clock -= env_clock_period;
      env_ticks++;
      for (FmChannel& ch : channels) envelope_step(ch);
    }
    int32_t sample = 0;
    for (FmChannel& ch : channels) {
      int32_t channel_out;
      compute(ch, channel_out);
      sample += channel_out;
    }
    // One channel reaches at most 4 x 8168 = 32672, but three together can exceed 16 bits, so the
    // mix is clamped.
    out[n] = int16_t(sample > 32767 ? 32767 : sample < -32768 ? -32768 : sample);
  }
}
