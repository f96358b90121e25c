// Register access, operand fetch and the arithmetic kernels of the Z80 instruction handlers.
#pragma once
#include <cstdint>

#include "core/z80.h"
#include "core/z80_tables.h"

namespace z80_ops {

inline uint8_t& lo(uint32_t& r) { return reinterpret_cast<uint8_t*>(&r)[0]; }
inline uint8_t& hi(uint32_t& r) { return reinterpret_cast<uint8_t*>(&r)[1]; }
inline uint8_t& reg_a(TZ80State& z) { return hi(z.af); }
inline uint8_t& reg_f(TZ80State& z) { return lo(z.af); }

// X selects the register that takes HL's place: 0 HL, 1 IX, 2 IY.
template <int X>
inline uint32_t& hlx(TZ80State& z) {
  if constexpr (X == 0) return z.hl;
  else if constexpr (X == 1) return z.ix;
  else return z.iy;
}

// Register R of the opcode encoding (B C D E H L - A); with X, H and L are the index halves.
template <int R, int X>
inline uint8_t& reg(TZ80State& z) {
  static_assert(R != 6, "(HL) is a memory operand");
  if constexpr (R == 0) return hi(z.bc);
  else if constexpr (R == 1) return lo(z.bc);
  else if constexpr (R == 2) return hi(z.de);
  else if constexpr (R == 3) return lo(z.de);
  else if constexpr (R == 4) return hi(hlx<X>(z));
  else if constexpr (R == 5) return lo(hlx<X>(z));
  else return hi(z.af);
}

// Register pair P of the encoding: BC DE HL SP (or AF instead of SP for PUSH/POP).
template <int PAIR, int X, bool AF = false>
inline uint32_t& pair(TZ80State& z) {
  if constexpr (PAIR == 0) return z.bc;
  else if constexpr (PAIR == 1) return z.de;
  else if constexpr (PAIR == 2) return hlx<X>(z);
  else if constexpr (AF) return z.af;
  else return z.sp;
}

template <class P>
inline uint8_t imm8(P& z) {
  uint8_t v = z.rd(z.pc);
  z.pc++;
  return v;
}

template <class P>
inline uint32_t imm16(P& z) {
  uint32_t v = imm8(z);
  return v | uint32_t(imm8(z)) << 8;
}

// (IX+d) / (IY+d): reads the displacement.
template <class P, int X>
inline uint32_t index_address(P& z) {
  int8_t d = int8_t(imm8(z));
  return (hlx<X>(z) + uint32_t(int32_t(d))) & 0xFFFF;
}

template <class P>
inline void push16(P& z, uint32_t v) {
  z.sp = (z.sp - 1) & 0xFFFF;
  z.wr(z.sp, uint8_t(v >> 8));
  z.sp = (z.sp - 1) & 0xFFFF;
  z.wr(z.sp, uint8_t(v));
}

template <class P>
inline uint32_t pop16(P& z) {
  uint32_t v = z.rd(z.sp);
  z.sp = (z.sp + 1) & 0xFFFF;
  v |= uint32_t(z.rd(z.sp)) << 8;
  z.sp = (z.sp + 1) & 0xFFFF;
  return v;
}

// NZ Z NC C PO PE P M
template <int CC>
inline bool condition(const TZ80State& z) {
  constexpr uint8_t masks[4] = {FLAG_Z, FLAG_C, FLAG_PV, FLAG_S};
  bool set = (z.af & masks[CC >> 1]) != 0;
  return (CC & 1) ? set : !set;
}

// ADD ADC SUB SBC AND XOR OR CP
template <int K>
inline void alu(TZ80State& z, uint8_t v) {
  uint8_t& a = reg_a(z);
  uint8_t& f = reg_f(z);
  if constexpr (K == 0) {
    f = addition_flags[v * 256 + a];
    a = uint8_t(a + v);
  } else if constexpr (K == 1) {
    unsigned c = f & FLAG_C;
    f = addition_flags[c * 65536 + v * 256 + a];
    a = uint8_t(a + v + c);
  } else if constexpr (K == 2) {
    f = subtract_flags[a * 256 + v];
    a = uint8_t(a - v);
  } else if constexpr (K == 3) {
    unsigned c = f & FLAG_C;
    f = subtract_flags[c * 65536 + a * 256 + v];
    a = uint8_t(a - v - c);
  } else if constexpr (K == 4) {
    a &= v;
    f = uint8_t(logic_flags[a] | FLAG_H);
  } else if constexpr (K == 5) {
    a ^= v;
    f = logic_flags[a];
  } else if constexpr (K == 6) {
    a |= v;
    f = logic_flags[a];
  } else {
    f = cp_flags[a * 256 + v];
  }
}

// RLC RRC RL RR SLA SRA SLL SRL: sets F, returns the result.
template <int K>
inline uint8_t shift(TZ80State& z, uint8_t v) {
  uint8_t& f = reg_f(z);
  unsigned c = f & FLAG_C;
  if constexpr (K == 0) {
    f = rlc_flags[v];
    return rol_table[v];
  } else if constexpr (K == 1) {
    f = rrc_flags[v];
    return ror_table[v];
  } else if constexpr (K == 2) {
    f = c ? rl1_flags[v] : rl0_flags[v];
    return uint8_t(v << 1 | c);
  } else if constexpr (K == 3) {
    f = c ? rr1_flags[v] : rr0_flags[v];
    return uint8_t(v >> 1 | c << 7);
  } else if constexpr (K == 4) {
    f = rl0_flags[v];
    return uint8_t(v << 1);
  } else if constexpr (K == 5) {
    f = sra_flags[v];
    return uint8_t(v >> 1 | (v & 0x80));
  } else if constexpr (K == 6) {
    f = rl1_flags[v];
    return uint8_t(v << 1 | 1);
  } else {
    f = rr0_flags[v];
    return uint8_t(v >> 1);
  }
}

// BIT b: F5/F3 come from `src53` (the register, or MEMPTR's high byte for memory).
template <int B>
inline void bit_test(TZ80State& z, uint8_t v, uint8_t src53) {
  uint8_t f = uint8_t((reg_f(z) & FLAG_C) | FLAG_H | (src53 & (FLAG_5 | FLAG_3)));
  if (!(v & (1 << B))) f |= FLAG_Z | FLAG_PV;
  else if (B == 7) f |= FLAG_S;
  reg_f(z) = f;
}

inline void add16(TZ80State& z, uint32_t& dst, uint32_t v) {
  uint32_t a = dst & 0xFFFF, r = a + (v & 0xFFFF);
  z.memptr = (a + 1) & 0xFFFF;
  reg_f(z) = uint8_t((reg_f(z) & (FLAG_S | FLAG_Z | FLAG_PV)) | ((r >> 16) & FLAG_C) |
                     ((r >> 8) & (FLAG_5 | FLAG_3)) | (((a ^ v ^ r) >> 8) & FLAG_H));
  dst = r & 0xFFFF;
}

template <bool SUB>
inline void adc16(TZ80State& z, uint32_t v) {
  uint32_t a = z.hl & 0xFFFF, c = z.af & FLAG_C;
  v &= 0xFFFF;
  uint32_t r = SUB ? a - v - c : a + v + c;
  uint32_t overflow = SUB ? ((a ^ v) & (a ^ r)) : (~(a ^ v) & (a ^ r));
  z.memptr = (a + 1) & 0xFFFF;
  reg_f(z) = uint8_t(((r >> 16) & FLAG_C) | ((r >> 8) & (FLAG_S | FLAG_5 | FLAG_3)) |
                     (((a ^ v ^ r) >> 8) & FLAG_H) | ((overflow >> 13) & FLAG_PV) |
                     ((r & 0xFFFF) ? 0 : FLAG_Z) | (SUB ? FLAG_N : 0));
  z.hl = r & 0xFFFF;
}

}  // namespace z80_ops
