// The Z80 instruction handlers and their six dispatch tables.
//
// Handlers are templates over the final processor class P, so that its memory
// cycles (`rd`, `wr`) and virtual operations (`m1_cycle`, `port_in`, `port_out`,
// `retn_hook`) are called directly. The compiler builds each opcode's handler from
// the opcode's bit fields; a processor's tables are `Z80Ops<P>`, and `z80_execute(p)`
// runs one instruction of any processor (the main step adds the machine's hooks).
//
// Every handler runs after the opcode's M1 (t += 4, R += 1, pc past the opcode) and
// adds the remaining t-states; writes and port cycles see `t` at their bus cycle.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/z80.h"
#include "core/z80_alu.h"
#include "core/z80_tables.h"

template <class P>
struct Z80Ops;

namespace z80_ops {

// Opcodes whose meaning changes under a DD/FD prefix (they name H, L, (HL) or HL).
constexpr bool uses_hl(int op) {
  int x = op >> 6, y = (op >> 3) & 7, zz = op & 7;
  if (x == 1) return op != 0x76 && (y == 4 || y == 5 || y == 6 || zz == 4 || zz == 5 || zz == 6);
  if (x == 2) return zz == 4 || zz == 5 || zz == 6;
  if (x == 0) {
    if (zz == 1) return y == 4 || (y & 1);
    if (zz == 2 || zz == 3) return y == 4 || y == 5;
    if (zz >= 4 && zz <= 6) return y == 4 || y == 5 || y == 6;
    return false;
  }
  return op == 0xE1 || op == 0xE3 || op == 0xE5 || op == 0xE9 || op == 0xF9;
}

constexpr bool ed_defined(int op) {
  int x = op >> 6, y = (op >> 3) & 7, zz = op & 7;
  if (x == 1) return !(zz == 7 && y >= 6);
  if (x == 2) return zz <= 3 && y >= 4;
  return false;
}

template <class P>
void index_prefix(P& z, uint8_t prefix);

// LD R,A's write of the refresh counter (a chained view keeps it packed with its code window).
template <class P>
inline void set_refresh(P& z, uint8_t value) {
  if constexpr (requires { z.set_refresh(value); }) z.set_refresh(value);
  else z.r_low = value;
}

// Memory operand of the x=1/x=2 groups: (HL), or (IX+d) with its 8 extra t-states.
template <class P, int X>
inline uint8_t read_hl_operand(P& z) {
  if constexpr (X == 0) {
    z.t += 3;
    return z.rd(z.hl & 0xFFFF);
  } else {
    uint32_t addr = index_address<P, X>(z);
    z.t += 11;
    return z.rd(addr);
  }
}

// Address of the instruction's first byte, for the monitor's last-branch record.
template <class P, int X>
inline uint16_t start_of(const P& z, unsigned operand_bytes) {
  return uint16_t(z.pc - operand_bytes - (X ? 2 : 1));
}

template <class P>
inline void jump_relative(P& z, uint16_t start) {
  int8_t d = int8_t(imm8(z));
  z.pc = (z.pc + uint32_t(int32_t(d))) & 0xFFFF;
  z.memptr = z.pc;
  z.last_branch = start;
}

// A register pair's value read a byte at a time: a wider load would span the byte stores of
// the instructions before (LD B,n and the like) and wait for them to retire.
inline uint32_t pair_bytes(const uint32_t& r) {
  const volatile uint8_t* bytes = reinterpret_cast<const volatile uint8_t*>(&r);
  return bytes[0] | uint32_t(bytes[1]) << 8;
}

// Exchanges two register pairs; the values keep their low 16 bits only.
inline void swap_pair(uint32_t& a, uint32_t& b) {
  uint32_t x = pair_bytes(a), y = pair_bytes(b);
  a = y;
  b = x;
}

// Whether an opcode's handler computes the flags (the next SCF or CCF takes F5/F3 from A
// alone then). The prefixes leave it to the handler of the prefixed opcode.
constexpr bool is_prefix(int OP) { return OP == 0xCB || OP == 0xDD || OP == 0xED || OP == 0xFD; }
constexpr bool main_sets_flags(int OP) {
  const int x = OP >> 6, y = (OP >> 3) & 7, zz = OP & 7;
  if (x == 0) return (zz == 1 && (y & 1)) || zz == 4 || zz == 5 || zz == 7;
  return x == 2 || (x == 3 && zz == 6);
}
constexpr bool ed_sets_flags(int OP) {
  const int x = OP >> 6, y = (OP >> 3) & 7, zz = OP & 7;
  if (x == 2) return true;
  return x == 1 && (zz == 0 || zz == 2 || zz == 4 || (zz == 7 && y >= 2 && y <= 5));
}

// The unprefixed (X = 0) and DD/FD (X = 1, 2) handler of one opcode.
template <class P, int X, int OP>
void op(P& z) {
  constexpr int x = OP >> 6, y = (OP >> 3) & 7, zz = OP & 7, p = y >> 1, q = y & 1;
  uint8_t& a = reg_a(z);
  uint8_t& f = reg_f(z);
  if constexpr (x == 1) {
    if constexpr (OP == 0x76) {  // HALT: refetched until an interrupt moves pc past it
      if (!z.halted) z.haltpos = z.t;
      z.halted = 1;
      z.pc--;
    } else if constexpr (y == 6) {  // LD (HL),r: r is the real register under DD/FD
      uint8_t v = reg<zz, 0>(z);
      if constexpr (X == 0) {
        z.t += 3;
        z.wr(z.hl & 0xFFFF, v);
      } else {
        uint32_t addr = index_address<P, X>(z);
        z.wr(addr, v);
        z.t += 11;
      }
    } else if constexpr (zz == 6) {
      reg<y, 0>(z) = read_hl_operand<P, X>(z);
    } else {
      reg<y, X>(z) = reg<zz, X>(z);
    }
  } else if constexpr (x == 2) {
    if constexpr (zz == 6) alu<y>(z, read_hl_operand<P, X>(z));
    else alu<y>(z, reg<zz, X>(z));
  } else if constexpr (x == 0) {
    if constexpr (zz == 0) {
      if constexpr (y == 0) {
      } else if constexpr (y == 1) {
        std::swap(z.af, z.alt_af);
      } else if constexpr (y == 2) {  // DJNZ
        z.t += 1;
        uint8_t& b = hi(z.bc);
        b--;
        if (b) {
          jump_relative(z, start_of<P, X>(z, 0));
          z.t += 8;
        } else {
          imm8(z);
          z.t += 3;
        }
      } else if constexpr (y == 3) {
        jump_relative(z, start_of<P, X>(z, 0));
        z.t += 8;
      } else {
        if (condition<y - 4>(z)) {
          jump_relative(z, start_of<P, X>(z, 0));
          z.t += 8;
        } else {
          imm8(z);
          z.t += 3;
        }
      }
    } else if constexpr (zz == 1) {
      if constexpr (q == 0) {
        pair<p, X>(z) = imm16(z);
        z.t += 6;
      } else {
        add16(z, hlx<X>(z), pair<p, X>(z));
        z.t += 7;
      }
    } else if constexpr (zz == 2) {
      if constexpr (OP == 0x02 || OP == 0x12) {
        z.t += 3;
        z.wr(pair<p, X>(z) & 0xFFFF, a);
        z.memptr = (z.memptr & 0xFF) | uint32_t(a) << 8;
      } else if constexpr (OP == 0x0A || OP == 0x1A) {
        uint32_t addr = pair<p, X>(z) & 0xFFFF;
        a = z.rd(addr);
        z.memptr = (addr + 1) & 0xFFFF;
        z.t += 3;
      } else if constexpr (OP == 0x22) {
        uint32_t nn = imm16(z);
        uint32_t& rr = hlx<X>(z);
        if constexpr (X == 0) {
          z.t += 9;
          z.wr(nn, lo(rr));
          z.t += 3;
          z.wr((nn + 1) & 0xFFFF, hi(rr));
        } else {
          z.wr(nn, lo(rr));
          z.wr((nn + 1) & 0xFFFF, hi(rr));
          z.t += 12;
        }
        z.memptr = (nn + 1) & 0xFFFF;
      } else if constexpr (OP == 0x2A) {
        uint32_t nn = imm16(z);
        uint32_t& rr = hlx<X>(z);
        rr = z.rd(nn) | uint32_t(z.rd((nn + 1) & 0xFFFF)) << 8;
        z.memptr = (nn + 1) & 0xFFFF;
        z.t += 12;
      } else if constexpr (OP == 0x32) {
        uint32_t nn = imm16(z);
        z.t += 9;
        z.wr(nn, a);
        z.memptr = uint32_t(a) << 8 | ((nn + 1) & 0xFF);
      } else {  // LD A,(nn)
        uint32_t nn = imm16(z);
        a = z.rd(nn);
        z.memptr = (nn + 1) & 0xFFFF;
        z.t += 9;
      }
    } else if constexpr (zz == 3) {
      uint32_t& rr = pair<p, X>(z);
      rr = (q ? pair_bytes(rr) - 1 : pair_bytes(rr) + 1) & 0xFFFF;
      z.t += 2;
    } else if constexpr (zz == 4 || zz == 5) {
      constexpr bool dec = zz == 5;
      if constexpr (y == 6) {
        if constexpr (X == 0) {
          uint32_t addr = z.hl & 0xFFFF;
          uint8_t v = z.rd(addr);
          f = uint8_t((f & FLAG_C) | (dec ? dec_flags[v] : inc_flags[v]));
          z.t += 7;
          z.wr(addr, uint8_t(dec ? v - 1 : v + 1));
        } else {
          uint32_t addr = index_address<P, X>(z);
          uint8_t v = z.rd(addr);
          f = uint8_t((f & FLAG_C) | (dec ? dec_flags[v] : inc_flags[v]));
          z.wr(addr, uint8_t(dec ? v - 1 : v + 1));
          z.t += 15;
        }
      } else {
        uint8_t& r = reg<y, X>(z);
        f = uint8_t((f & FLAG_C) | (dec ? dec_flags[r] : inc_flags[r]));
        r = uint8_t(dec ? r - 1 : r + 1);
      }
    } else if constexpr (zz == 6) {
      if constexpr (y == 6) {
        if constexpr (X == 0) {
          z.t += 6;
          uint8_t n = imm8(z);
          z.wr(z.hl & 0xFFFF, n);
        } else {
          uint32_t addr = index_address<P, X>(z);
          uint8_t n = imm8(z);
          z.wr(addr, n);
          z.t += 11;
        }
      } else {
        reg<y, X>(z) = imm8(z);
        z.t += 3;
      }
    } else {  // zz == 7: accumulator and flag operations
      if constexpr (y == 0) {
        f = uint8_t((f & (FLAG_S | FLAG_Z | FLAG_PV)) | rlca_flags[a]);
        a = rol_table[a];
      } else if constexpr (y == 1) {
        f = uint8_t((f & (FLAG_S | FLAG_Z | FLAG_PV)) | rrca_flags[a]);
        a = ror_table[a];
      } else if constexpr (y == 2) {
        unsigned c = f & FLAG_C;
        f = uint8_t((f & (FLAG_S | FLAG_Z | FLAG_PV)) | rlca_flags[a]);
        a = uint8_t(a << 1 | c);
      } else if constexpr (y == 3) {
        unsigned c = f & FLAG_C;
        f = uint8_t((f & (FLAG_S | FLAG_Z | FLAG_PV)) | rrca_flags[a]);
        a = uint8_t(a >> 1 | c << 7);
      } else if constexpr (y == 4) {
        uint16_t af = daa_table[(f & FLAG_H ? 1024 : 0) | (f & FLAG_N ? 512 : 0) | (f & FLAG_C ? 256 : 0) | a];
        a = uint8_t(af >> 8);
        f = uint8_t(af);
      } else if constexpr (y == 5) {
        a = uint8_t(~a);
        f = uint8_t((f & (FLAG_S | FLAG_Z | FLAG_PV | FLAG_C)) | FLAG_H | FLAG_N | (a & (FLAG_5 | FLAG_3)));
      } else if constexpr (y == 6) {  // SCF: F5/F3 from A, and from F unless flags were just computed
        f = uint8_t((f & (FLAG_S | FLAG_Z | FLAG_PV)) | FLAG_C | (((z.q ^ f) | a) & (FLAG_5 | FLAG_3)));
      } else {  // CCF
        f = uint8_t((f & (FLAG_S | FLAG_Z | FLAG_PV)) | ((f & FLAG_C) ? FLAG_H : FLAG_C) |
                    (((z.q ^ f) | a) & (FLAG_5 | FLAG_3)));
      }
    }
  } else {  // x == 3
    if constexpr (zz == 0) {  // RET cc
      z.t += 1;
      if (condition<y>(z)) {
        z.last_branch = start_of<P, X>(z, 0);
        z.pc = pop16(z);
        z.memptr = z.pc;
        z.t += 6;
      }
    } else if constexpr (zz == 1) {
      if constexpr (q == 0) {
        pair<p, X, true>(z) = pop16(z);
        z.t += 6;
      } else if constexpr (p == 0) {
        z.last_branch = start_of<P, X>(z, 0);
        z.pc = pop16(z);
        z.memptr = z.pc;
        z.t += 6;
      } else if constexpr (p == 1) {
        swap_pair(z.bc, z.alt_bc);
        swap_pair(z.de, z.alt_de);
        swap_pair(z.hl, z.alt_hl);
      } else if constexpr (p == 2) {
        z.last_branch = start_of<P, X>(z, 0);
        z.pc = hlx<X>(z) & 0xFFFF;
      } else {
        z.sp = hlx<X>(z) & 0xFFFF;
        z.t += 2;
      }
    } else if constexpr (zz == 2) {  // JP cc,nn
      uint32_t nn = imm16(z);
      z.memptr = nn;
      if (condition<y>(z)) {
        z.last_branch = start_of<P, X>(z, 2);
        z.pc = nn;
      }
      z.t += 6;
    } else if constexpr (zz == 3) {
      if constexpr (y == 0) {
        uint32_t nn = imm16(z);
        z.last_branch = start_of<P, X>(z, 2);
        z.memptr = z.pc = nn;
        z.t += 6;
      } else if constexpr (y == 1) {
        Z80Ops<P>::cb[z.m1_cycle()](z);
      } else if constexpr (y == 2) {
        uint8_t n = imm8(z);
        z.t += 7;
        z.port_out(uint32_t(a) << 8 | n, a);
        z.memptr = uint32_t(a) << 8 | ((n + 1) & 0xFF);
      } else if constexpr (y == 3) {
        uint32_t port = uint32_t(a) << 8 | imm8(z);
        z.t += 7;
        a = z.port_in(port);
        z.memptr = (port + 1) & 0xFFFF;
      } else if constexpr (y == 4) {  // EX (SP),HL
        uint32_t& rr = hlx<X>(z);
        uint32_t sp1 = (z.sp + 1) & 0xFFFF;
        uint32_t v = z.rd(z.sp) | uint32_t(z.rd(sp1)) << 8;
        z.wr(z.sp, lo(rr));
        z.wr(sp1, hi(rr));
        rr = v;
        z.memptr = v;
        z.t += 15;
      } else if constexpr (y == 5) {
        swap_pair(z.de, z.hl);
      } else if constexpr (y == 6) {
        z.iff1 = z.iff2 = 0;
      } else {
        z.iff1 = z.iff2 = 1;
        z.eipos = z.t;
      }
    } else if constexpr (zz == 4) {  // CALL cc,nn
      uint32_t nn = imm16(z);
      z.memptr = nn;
      if (condition<y>(z)) {
        z.last_branch = start_of<P, X>(z, 2);
        push16(z, z.pc);
        z.pc = nn;
        z.t += 13;
      } else {
        z.t += 6;
      }
    } else if constexpr (zz == 5) {
      if constexpr (q == 0) {
        uint32_t v = pair_bytes(pair<p, X, true>(z));
        if constexpr (X == 0) {
          z.t += 7;
          push16(z, v);
        } else {
          push16(z, v);
          z.t += 7;
        }
      } else if constexpr (p == 0) {
        uint32_t nn = imm16(z);
        z.last_branch = start_of<P, X>(z, 2);
        z.memptr = nn;
        push16(z, z.pc);
        z.pc = nn;
        z.t += 13;
      } else if constexpr (p == 2) {
        Z80Ops<P>::ed[z.m1_cycle()](z);
      } else {
        index_prefix(z, uint8_t(OP));
      }
    } else if constexpr (zz == 6) {
      alu<y>(z, imm8(z));
      z.t += 3;
    } else {  // RST
      z.last_branch = start_of<P, X>(z, 0);
      push16(z, z.pc);
      z.memptr = z.pc = uint32_t(y * 8);
      z.t += 7;
    }
  }
  if constexpr (!is_prefix(OP)) z.q = main_sets_flags(OP) ? f : 0;
}

// The flags of INI/IND/OUTI/OUTD: S, Z, F5, F3 from the decremented B; N from bit 7 of the
// byte moved; H and C from the carry of k, the byte plus C +/- 1 (IN) or the new L (OUT);
// P/V the parity of (k & 7) XOR B.
inline uint8_t io_block_flags(uint8_t b, uint8_t v, unsigned k) {
  return uint8_t((logic_flags[b] & (FLAG_S | FLAG_Z | FLAG_5 | FLAG_3)) | (v & 0x80 ? FLAG_N : 0) |
                 (k > 0xFF ? FLAG_H | FLAG_C : 0) | (logic_flags[(k & 7) ^ b] & FLAG_PV));
}

// INIR/INDR/OTIR/OTDR going round again: P/V also takes the parity of the low three bits of
// B's next count, up or down by N after a carry; H then says whether that count crosses a
// nibble.
inline uint8_t io_repeat_flags(uint8_t f, uint8_t b) {
  uint8_t next = b, h = 0;
  if (f & FLAG_C) {
    next = uint8_t(f & FLAG_N ? b - 1 : b + 1);
    h = (f & FLAG_N ? (b & 0x0F) == 0x00 : (b & 0x0F) == 0x0F) ? FLAG_H : 0;
  }
  uint8_t pv = uint8_t((f ^ logic_flags[next & 7] ^ FLAG_PV) & FLAG_PV);
  return uint8_t((f & ~(FLAG_PV | (f & FLAG_C ? FLAG_H : 0))) | pv | h);
}

// Block instructions: K 0 LD, 1 CP, 2 IN, 3 OUT; DIR +1/-1; REP the repeating form.
template <class P, int K, int DIR, bool REP>
inline void block(P& z) {
  uint8_t& a = reg_a(z);
  uint8_t& f = reg_f(z);
  uint8_t& b = hi(z.bc);
  z.t += 8;
  bool repeat;
  if constexpr (K == 0) {
    uint8_t v = z.rd(z.hl & 0xFFFF);
    z.wr(z.de & 0xFFFF, v);
    z.hl = (z.hl + DIR) & 0xFFFF;
    z.de = (z.de + DIR) & 0xFFFF;
    z.bc = (z.bc - 1) & 0xFFFF;
    uint8_t n = uint8_t(a + v);
    f = uint8_t((f & (FLAG_S | FLAG_Z | FLAG_C)) | ((n & 0x02) ? FLAG_5 : 0) | (n & FLAG_3) |
                (z.bc ? FLAG_PV : 0));
    repeat = z.bc != 0;
  } else if constexpr (K == 1) {
    uint8_t v = z.rd(z.hl & 0xFFFF);
    z.hl = (z.hl + DIR) & 0xFFFF;
    z.bc = (z.bc - 1) & 0xFFFF;
    f = uint8_t(cpi_flags[a * 256 + v] | (f & FLAG_C) | (z.bc ? FLAG_PV : 0));
    z.memptr = (z.memptr + DIR) & 0xFFFF;
    repeat = z.bc != 0 && !(f & FLAG_Z);
  } else if constexpr (K == 2) {
    uint32_t bc = z.bc & 0xFFFF;
    z.memptr = (bc + DIR) & 0xFFFF;
    uint8_t v = z.port_in(bc);
    z.wr(z.hl & 0xFFFF, v);
    z.hl = (z.hl + DIR) & 0xFFFF;
    b--;
    f = io_block_flags(b, v, unsigned(uint8_t(lo(z.bc) + DIR)) + v);
    repeat = b != 0;
  } else {
    b--;
    uint8_t v = z.rd(z.hl & 0xFFFF);
    z.hl = (z.hl + DIR) & 0xFFFF;
    z.port_out(z.bc & 0xFFFF, v);
    f = io_block_flags(b, v, unsigned(lo(z.hl)) + v);
    z.memptr = ((z.bc & 0xFFFF) + DIR) & 0xFFFF;
    repeat = b != 0;
  }
  if constexpr (REP) {
    if (repeat) {
      z.pc = (z.pc - 2) & 0xFFFF;
      z.memptr = (z.pc + 1) & 0xFFFF;
      z.t += 5;
      // The extra cycles take F5/F3 from the high byte of PC.
      f = uint8_t((f & ~(FLAG_5 | FLAG_3)) | ((z.pc >> 8) & (FLAG_5 | FLAG_3)));
      if constexpr (K >= 2) f = io_repeat_flags(f, b);
    }
  }
}

template <class P, int OP>
void ed(P& z) {
  constexpr int x = OP >> 6, y = (OP >> 3) & 7, zz = OP & 7, p = y >> 1, q = y & 1;
  uint8_t& a = reg_a(z);
  uint8_t& f = reg_f(z);
  if constexpr (x == 2) {
    block<P, zz, (y & 1) ? -1 : 1, (y >= 6)>(z);
  } else if constexpr (zz == 0) {  // IN r,(C); IN F,(C)
    uint32_t bc = z.bc & 0xFFFF;
    z.t += 4;
    uint8_t v = z.port_in(bc);
    z.memptr = (bc + 1) & 0xFFFF;
    f = uint8_t((f & FLAG_C) | logic_flags[v]);
    if constexpr (y != 6) reg<y, 0>(z) = v;
  } else if constexpr (zz == 1) {  // OUT (C),r; OUT (C),0
    uint32_t bc = z.bc & 0xFFFF;
    z.t += 4;
    if constexpr (y == 6) z.port_out(bc, 0);
    else z.port_out(bc, reg<y, 0>(z));
    z.memptr = (bc + 1) & 0xFFFF;
  } else if constexpr (zz == 2) {
    adc16<q == 0>(z, pair<p, 0>(z));
    z.t += 7;
  } else if constexpr (zz == 3) {
    uint32_t nn = imm16(z);
    uint32_t& rr = pair<p, 0>(z);
    if constexpr (q == 0) {
      if constexpr (p == 2) {
        z.t += 9;
        z.wr(nn, lo(rr));
        z.t += 3;
        z.wr((nn + 1) & 0xFFFF, hi(rr));
      } else {
        z.wr(nn, lo(rr));
        z.wr((nn + 1) & 0xFFFF, hi(rr));
        z.t += 12;
      }
    } else {
      rr = z.rd(nn) | uint32_t(z.rd((nn + 1) & 0xFFFF)) << 8;
      z.t += 12;
    }
    z.memptr = (nn + 1) & 0xFFFF;
  } else if constexpr (zz == 4) {  // NEG
    f = subtract_flags[a];
    a = uint8_t(0 - a);
  } else if constexpr (zz == 5) {  // RETN (q 0), RETI (q 1)
    z.last_branch = uint16_t(z.pc - 2);
    z.iff1 = z.iff2;
    z.pc = pop16(z);
    z.memptr = z.pc;
    z.t += 6;
    if constexpr (q == 0) z.retn_hook();
  } else if constexpr (zz == 6) {
    constexpr uint8_t modes[8] = {0, 1, 1, 2, 0, 1, 1, 2};
    z.im = modes[y];
  } else {  // zz == 7
    if constexpr (y == 0) {
      z.i = a;
      z.t += 1;
    } else if constexpr (y == 1) {
      set_refresh(z, a);
      z.r_hi = a & 0x80;
      z.t += 1;
    } else if constexpr (y == 2 || y == 3) {
      a = y == 2 ? z.i : z.r();
      bool pv = z.iff2;
      // At the frame end the next interrupt is taken right after this instruction.
      if (z.t + 10 >= z.tpi && !(y == 3 && z.eipos + 8 == z.t)) pv = false;
      f = uint8_t((f & FLAG_C) | (logic_flags[a] & ~FLAG_PV) | (pv ? FLAG_PV : 0));
      z.t += 1;
    } else {  // RRD (y 4), RLD (y 5)
      uint32_t addr = z.hl & 0xFFFF;
      uint8_t v = z.rd(addr);
      uint8_t m = y == 4 ? uint8_t(a << 4 | v >> 4) : uint8_t(v << 4 | (a & 0x0F));
      a = uint8_t((a & 0xF0) | (y == 4 ? v & 0x0F : v >> 4));
      z.wr(addr, m);
      z.t += 10;
      z.memptr = (addr + 1) & 0xFFFF;
      f = uint8_t((f & FLAG_C) | logic_flags[a]);
    }
  }
  z.q = ed_sets_flags(OP) ? f : 0;
}

template <class P, int OP>
void cb(P& z) {
  constexpr int x = OP >> 6, y = (OP >> 3) & 7, zz = OP & 7;
  if constexpr (zz == 6) {
    uint32_t addr = z.hl & 0xFFFF;
    uint8_t v = z.rd(addr);
    if constexpr (x == 1) {
      bit_test<y>(z, v, uint8_t(z.memptr >> 8));
      z.t += 4;
    } else {
      if constexpr (x == 0) v = shift<y>(z, v);
      else if constexpr (x == 2) v &= uint8_t(~(1 << y));
      else v |= uint8_t(1 << y);
      z.wr(addr, v);
      z.t += 7;
    }
  } else {
    uint8_t& r = reg<zz, 0>(z);
    if constexpr (x == 0) r = shift<y>(z, r);
    else if constexpr (x == 1) bit_test<y>(z, r, r);
    else if constexpr (x == 2) r &= uint8_t(~(1 << y));
    else r |= uint8_t(1 << y);
  }
  z.q = x < 2 ? reg_f(z) : 0;  // RES and SET leave the flags
}

// DDCB/FDCB group G (the opcode with its copy-register bits clear): byte in, byte out.
template <class P, int G>
uint8_t index_cb_op(P& z, uint8_t v) {
  constexpr int x = G >> 6, y = (G >> 3) & 7;
  if constexpr (x == 0) return shift<y>(z, v);
  else if constexpr (x == 1) {
    bit_test<y>(z, v, uint8_t(z.memptr >> 8));
    return v;
  } else if constexpr (x == 2) return uint8_t(v & ~(1 << y));
  else return uint8_t(v | (1 << y));
}

// Byte offsets of B C D E H L (scratch) A in the register record: the DDCB copy target.
inline constexpr size_t copy_register_offset[8] = {
    offsetof(TZ80State, bc) + 1, offsetof(TZ80State, bc),     offsetof(TZ80State, de) + 1,
    offsetof(TZ80State, de),     offsetof(TZ80State, hl) + 1, offsetof(TZ80State, hl),
    offsetof(TZ80State, bc) + 2, offsetof(TZ80State, af) + 1};

template <class P>
inline void index_cb(P& z, uint32_t index) {
  int8_t d = int8_t(imm8(z));
  uint32_t addr = (index + uint32_t(int32_t(d))) & 0xFFFF;
  z.memptr = addr;
  uint8_t op2 = z.m1_cycle();
  z.r_low--;  // the fourth byte is read by an M1 cycle without refresh
  uint8_t v = z.rd(addr);
  uint8_t r = Z80Ops<P>::ddcb[op2](z, v);
  z.q = op2 < 0x80 ? reg_f(z) : 0;  // RES and SET leave the flags
  if ((op2 & 0xC0) == 0x40) {
    z.t += 8;
    return;
  }
  TZ80State& state = z;
  reinterpret_cast<uint8_t*>(&state)[copy_register_offset[op2 & 7]] = r;
  z.wr(addr, r);
  z.t += 11;
}

// Prefix chains longer than this end the step before the next prefix, so that memory
// filled with DD/FD cannot hold the processor inside one step for ever.
inline constexpr unsigned MAX_PREFIX_CHAIN = 256;

// DD and FD, `op` the byte fetched after the first prefix: extra prefixes each cost an M1;
// the last one decides between IX and IY.
template <class P>
void index_prefix_from(P& z, uint8_t prefix, uint8_t op) {
  for (unsigned chain = 1; op == 0xDD || op == 0xFD; chain++) {
    if (chain == MAX_PREFIX_CHAIN) {  // give the fetched prefix back to the next step
      z.pc--;
      z.r_low--;
      z.t -= 4;
      return;
    }
    prefix = op;
    op = z.m1_cycle();
  }
  if (op == 0xCB) index_cb(z, prefix == 0xDD ? z.ix : z.iy);
  else if (op == 0xED) Z80Ops<P>::ed[z.m1_cycle()](z);
  else if (prefix == 0xDD) Z80Ops<P>::dd[op](z);
  else Z80Ops<P>::fd[op](z);
}

template <class P>
void index_prefix(P& z, uint8_t prefix) {
  index_prefix_from(z, prefix, z.m1_cycle());
}

template <class P, int X, int OP>
constexpr void (*index_entry())(P&) {
  if constexpr (uses_hl(OP)) return &op<P, X, OP>;
  else return &op<P, 0, OP>;
}

template <class P, int OP>
constexpr void (*ed_entry())(P&) {
  if constexpr (ed_defined(OP)) return &ed<P, OP>;
  else return &op<P, 0, 0x00>;
}

template <class P, size_t... I>
constexpr std::array<void (*)(P&), 256> main_table(std::index_sequence<I...>) {
  return {{&op<P, 0, int(I)>...}};
}
template <class P, int X, size_t... I>
constexpr std::array<void (*)(P&), 256> index_table(std::index_sequence<I...>) {
  return {{index_entry<P, X, int(I)>()...}};
}
template <class P, size_t... I>
constexpr std::array<void (*)(P&), 256> cb_table(std::index_sequence<I...>) {
  return {{&cb<P, int(I)>...}};
}
template <class P, size_t... I>
constexpr std::array<void (*)(P&), 256> ed_table(std::index_sequence<I...>) {
  return {{ed_entry<P, int(I)>()...}};
}
template <class P, size_t... I>
constexpr std::array<uint8_t (*)(P&, uint8_t), 256> ddcb_table(std::index_sequence<I...>) {
  return {{&index_cb_op<P, int(I & 0xF8)>...}};
}

}  // namespace z80_ops

// The six dispatch tables of processor class P.
template <class P>
struct Z80Ops {
  using Handler = void (*)(P&);
  using ByteHandler = uint8_t (*)(P&, uint8_t);
  static constexpr std::array<Handler, 256> main = z80_ops::main_table<P>(std::make_index_sequence<256>{});
  static constexpr std::array<Handler, 256> cb = z80_ops::cb_table<P>(std::make_index_sequence<256>{});
  static constexpr std::array<Handler, 256> ed = z80_ops::ed_table<P>(std::make_index_sequence<256>{});
  static constexpr std::array<Handler, 256> dd = z80_ops::index_table<P, 1>(std::make_index_sequence<256>{});
  static constexpr std::array<Handler, 256> fd = z80_ops::index_table<P, 2>(std::make_index_sequence<256>{});
  static constexpr std::array<ByteHandler, 256> ddcb = z80_ops::ddcb_table<P>(std::make_index_sequence<256>{});
};

// Chained execution: each opcode's handler fetches and dispatches the next instruction
// itself while the chain goes on, so every opcode has its own indirect jump and the branch
// predictor learns the program's opcode sequences. The handlers pass pc, t, the refresh
// counter, the chain's t limit and the code page from one to the next as arguments, so that
// they stay in host registers instead of making every instruction wait for its
// predecessor's store, and an opcode is one load away from pc. A chain ends at most
// CHAIN_TSTATES after its start, so at most 1024 instructions run in one (each takes 4 or
// more), which bounds the stack should a dispatch not compile to a jump.
//
// Processor class C gives the chain its hooks: `chain_end()`, the t at which chains end,
// read at the start and after every call out of the handlers; `chain_goes_on(pc)` after each
// instruction but HALT, which always ends its chain; `fetch_steps_due(pc)` and `before_fetch()` (which
// reads and may change the stored registers) before every fetch after the first;
// `code_page(window)`, the memory of a 16 KB window as reads see it, valid until something
// outside the handlers runs.

inline constexpr uint32_t CHAIN_TSTATES = 4096;

// Processor C as a chained handler sees it: pc, t and R's counter as values, the other
// registers in the object. Everything that reaches outside the handlers (ports, RETN's hook,
// the pre-fetch steps, the painter behind a memory write) sees them stored first.
template <class C>
struct ChainView {
  C& c;
  uint32_t pc, t;
  uint32_t limit;  // the chain ends once t reaches this
  // The refresh counter in bits 0-7 (its carries reach bits 8-13, which nothing reads), the
  // code page's 16 KB window in bits 14-15, and NO_PAGE while there is no code page: pc is in
  // the window while bits 14-16 of pc's low 16 bits XOR this are clear.
  uint32_t rw;
  const uint8_t* page;  // the memory that window shows: opcodes come from it directly
  static constexpr uint32_t NO_PAGE = 1u << 16;
  static constexpr uint32_t WINDOW_BITS = 0x1C000;
  uint32_t &sp, &bc, &de, &hl, &af, &ix, &iy, &alt_bc, &alt_de, &alt_hl, &alt_af, &memptr, &eipos, &haltpos,
      &tpi;
  uint8_t &i, &r_hi, &iff1, &iff2, &halted, &im, &q;
  uint16_t& last_branch;

  // `r` is `rw` as the previous handler left it.
  ChainView(C& cpu, uint32_t pc_, uint32_t t_, uint32_t r, uint32_t limit_, const uint8_t* page_)
      : c(cpu), pc(pc_), t(t_), limit(limit_), rw(r), page(page_), sp(cpu.sp), bc(cpu.bc),
        de(cpu.de), hl(cpu.hl), af(cpu.af), ix(cpu.ix), iy(cpu.iy), alt_bc(cpu.alt_bc), alt_de(cpu.alt_de), alt_hl(cpu.alt_hl),
        alt_af(cpu.alt_af), memptr(cpu.memptr), eipos(cpu.eipos), haltpos(cpu.haltpos), tpi(cpu.tpi),
        i(cpu.i), r_hi(cpu.r_hi), iff1(cpu.iff1), iff2(cpu.iff2), halted(cpu.halted), im(cpu.im), q(cpu.q),
        last_branch(cpu.last_branch) {}
  operator TZ80State&() { return c; }
  operator const TZ80State&() const { return c; }

  void store() {
    c.pc = pc;
    c.t = t;
    c.r_low = uint8_t(rw);
  }
  void load() {
    pc = c.pc;
    t = c.t;
    rw = c.r_low | NO_PAGE;  // the call may have paged
    if (c.chain_end() < limit) limit = c.chain_end();  // or asked for the chain to end
  }
  // The byte at pc, through the code page while pc stays in its window.
  uint8_t code_byte() {
    if ((uint16_t(pc) ^ rw) & WINDOW_BITS) {
      uint32_t window = (pc & 0xFFFF) >> 14;
      rw = (rw & 0x3FFF) | window << 14;
      page = c.code_page(window);
    }
    return page[pc & 0x3FFF];
  }
  uint8_t r() const { return uint8_t((rw & 0x7F) | r_hi); }
  void set_refresh(uint8_t value) { rw = (rw & ~0xFFu) | value; }
  uint8_t rd(uint32_t address) { return c.rd(address); }
  void wr(uint32_t address, uint8_t value) {
    c.t = t;  // a write into the shown screen brings the painter up to t
    c.wr(address, value);
  }
  uint8_t m1_cycle() {
    t += 4;
    rw++;
    uint8_t op = code_byte();
    pc++;
    return op;
  }
  uint8_t port_in(uint32_t port) {
    store();
    uint8_t v = c.port_in(port);
    load();
    return v;
  }
  void port_out(uint32_t port, uint8_t value) {
    store();
    c.port_out(port, value);
    load();
  }
  void retn_hook() {
    store();
    c.retn_hook();
    load();
  }
};

// A chained handler: the instruction's arguments are the processor, pc, t, the refresh
// counter with the code page's window, the chain's t limit, and the code page.
template <class C>
using ChainHandler = void (*)(C&, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*);

template <class C, int OP>
void chained(C& c, uint32_t pc, uint32_t t, uint32_t r, uint32_t limit, const uint8_t* page);
template <class C, int OP>
void chained_cb(C& c, uint32_t pc, uint32_t t, uint32_t r, uint32_t limit, const uint8_t* page);
template <class C, int OP>
void chained_ed(C& c, uint32_t pc, uint32_t t, uint32_t r, uint32_t limit, const uint8_t* page);
template <class C, int X, int OP>
void chained_index(C& c, uint32_t pc, uint32_t t, uint32_t r, uint32_t limit, const uint8_t* page);

// The tables of the unprefixed opcodes, of the bytes after CB and ED, and after DD (X 1)
// and FD (X 2).
template <class C>
struct ChainTables {
  template <size_t... I>
  static constexpr std::array<ChainHandler<C>, 256> main_table(std::index_sequence<I...>) {
    return {{&chained<C, int(I)>...}};
  }
  template <size_t... I>
  static constexpr std::array<ChainHandler<C>, 256> cb_table(std::index_sequence<I...>) {
    return {{&chained_cb<C, int(I)>...}};
  }
  template <size_t... I>
  static constexpr std::array<ChainHandler<C>, 256> ed_table(std::index_sequence<I...>) {
    return {{&chained_ed<C, int(I)>...}};
  }
  template <int X, size_t... I>
  static constexpr std::array<ChainHandler<C>, 256> index_table(std::index_sequence<I...>) {
    return {{&chained_index<C, X, int(I)>...}};
  }
  static constexpr std::array<ChainHandler<C>, 256> main = main_table(std::make_index_sequence<256>{});
  static constexpr std::array<ChainHandler<C>, 256> cb = cb_table(std::make_index_sequence<256>{});
  static constexpr std::array<ChainHandler<C>, 256> ed = ed_table(std::make_index_sequence<256>{});
  static constexpr std::array<ChainHandler<C>, 256> dd = index_table<1>(std::make_index_sequence<256>{});
  static constexpr std::array<ChainHandler<C>, 256> fd = index_table<2>(std::make_index_sequence<256>{});
};

// The chain's next instruction after its pre-fetch steps, from the stored registers. Out of
// line and reached by a jump, so that the handlers need no stack frame for the rare call.
template <class C>
[[gnu::noinline]] void chain_after_steps(C& c, uint32_t limit) {
  c.before_fetch();
  ChainView<C> z(c, c.pc, c.t, c.r_low | ChainView<C>::NO_PAGE, std::min(limit, c.chain_end()), nullptr);
  uint8_t op = z.m1_cycle();
  return ChainTables<C>::main[op](c, z.pc, z.t, z.rw, z.limit, z.page);
}

// After an instruction: the next one, unless the chain ends here.
template <class C>
[[gnu::always_inline]] inline void chain_on(C& c, ChainView<C>& z) {
  if (z.t >= z.limit || !c.chain_goes_on(z.pc)) {
    z.store();
    return;
  }
  if (c.fetch_steps_due(z.pc)) {
    z.store();
    return chain_after_steps(c, z.limit);
  }
  uint8_t op = z.m1_cycle();
  return ChainTables<C>::main[op](c, z.pc, z.t, z.rw, z.limit, z.page);
}

// Fetches the byte after a prefix (an M1 cycle) and runs its handler from `table`.
template <class C>
[[gnu::always_inline]] inline void chain_prefixed(C& c, ChainView<C>& z,
                                                  const std::array<ChainHandler<C>, 256>& table) {
  uint8_t op = z.m1_cycle();
  return table[op](c, z.pc, z.t, z.rw, z.limit, z.page);
}

template <class C, int OP>
void chained(C& c, uint32_t pc, uint32_t t, uint32_t r, uint32_t limit, const uint8_t* page) {
  ChainView<C> z(c, pc, t, r, limit, page);
  if constexpr (OP == 0xCB) return chain_prefixed(c, z, ChainTables<C>::cb);
  else if constexpr (OP == 0xED) return chain_prefixed(c, z, ChainTables<C>::ed);
  else if constexpr (OP == 0xDD) return chain_prefixed(c, z, ChainTables<C>::dd);
  else if constexpr (OP == 0xFD) return chain_prefixed(c, z, ChainTables<C>::fd);
  else {
    z80_ops::op<ChainView<C>, 0, OP>(z);
    if constexpr (OP == 0x76) return z.store();  // HALT: the runner takes over
    return chain_on(c, z);
  }
}

template <class C, int OP>
void chained_cb(C& c, uint32_t pc, uint32_t t, uint32_t r, uint32_t limit, const uint8_t* page) {
  ChainView<C> z(c, pc, t, r, limit, page);
  z80_ops::cb<ChainView<C>, OP>(z);
  return chain_on(c, z);
}

template <class C, int OP>
void chained_ed(C& c, uint32_t pc, uint32_t t, uint32_t r, uint32_t limit, const uint8_t* page) {
  ChainView<C> z(c, pc, t, r, limit, page);
  if constexpr (z80_ops::ed_defined(OP)) z80_ops::ed<ChainView<C>, OP>(z);
  else z80_ops::op<ChainView<C>, 0, 0x00>(z);
  return chain_on(c, z);
}

// The byte after DD (X 1) or FD (X 2). DD CB d op and further prefixes run on the object.
template <class C, int X, int OP>
void chained_index(C& c, uint32_t pc, uint32_t t, uint32_t r, uint32_t limit, const uint8_t* page) {
  ChainView<C> z(c, pc, t, r, limit, page);
  if constexpr (OP == 0xED) {
    return chain_prefixed(c, z, ChainTables<C>::ed);
  } else if constexpr (OP == 0xCB || OP == 0xDD || OP == 0xFD) {
    z.store();
    z80_ops::index_prefix_from(c, uint8_t(X == 1 ? 0xDD : 0xFD), uint8_t(OP));
    z.load();
  } else if constexpr (z80_ops::uses_hl(OP)) {
    z80_ops::op<ChainView<C>, X, OP>(z);
  } else {
    z80_ops::op<ChainView<C>, 0, OP>(z);
    if constexpr (OP == 0x76) return z.store();  // HALT
  }
  return chain_on(c, z);
}

// Runs a chain from the instruction at pc (whose pre-fetch steps the caller has done).
template <class C>
inline void z80_run_chain(C& c) {
  uint8_t op = c.rd(c.pc);
  uint32_t r = uint8_t(c.r_low + 1) | ChainView<C>::NO_PAGE;
  uint32_t limit = std::min(c.chain_end(), c.t + CHAIN_TSTATES);
  ChainTables<C>::main[op](c, c.pc + 1, c.t + 4, r, limit, nullptr);
}

// One instruction: the M1 of its first byte, then its handler.
template <class P>
inline void z80_execute(P& z) {
  z.r_low++;
  z.t += 4;
  uint8_t op = z.rd(z.pc);
  z.pc++;
  Z80Ops<P>::main[op](z);
}
