/*
 * Computes the run-time flag and rotate tables by looping over each operand value and carry. The
 * compare tables are derived from the finished subtraction table, so that loop must come first.
 */
#include "core/z80_tables.h"

using z80_detail::sz53;
using z80_detail::sz53p;

uint8_t addition_flags[2 * 65536];
uint8_t subtract_flags[2 * 65536];
uint8_t cp_flags[65536];
uint8_t cpi_flags[65536];
uint8_t logic_flags[256];
uint8_t rlca_flags[256];
uint8_t rrca_flags[256];
uint8_t rol_table[256];
uint8_t ror_table[256];

void build_flag_tables() {
  for (unsigned c = 0; c < 2; c++) {
    for (unsigned a = 0; a < 256; a++) {
      for (unsigned n = 0; n < 256; n++) {
        unsigned sum = a + n + c;
        // Signed overflow shows only in the wider int: 0x7F + 0x01 gives 128, so P/V is set.
        int ssum = int8_t(a) + int8_t(n) + int(c);
        uint8_t f = sz53(uint8_t(sum));
        if (((a & 0x0F) + (n & 0x0F) + c) & 0x10) f |= FLAG_H;
        if (ssum < -128 || ssum > 127) f |= FLAG_PV;
        if (sum & 0x100) f |= FLAG_C;
        addition_flags[c * 65536 + n * 256 + a] = f;

        unsigned diff = a - n - c;
        int sdiff = int8_t(a) - int8_t(n) - int(c);
        f = uint8_t(sz53(uint8_t(diff)) | FLAG_N);
        // A borrow wraps the unsigned difference, which sets bit 4: 0 - 1 ends in 0xFF.
        if (((a & 0x0F) - (n & 0x0F) - c) & 0x10) f |= FLAG_H;
        if (sdiff < -128 || sdiff > 127) f |= FLAG_PV;
        if (diff & 0x100) f |= FLAG_C;
        // A is the high index byte here but the low one in addition_flags; swapping them would
        // give n - A.
        subtract_flags[c * 65536 + a * 256 + n] = f;
      }
    }
  }
  for (unsigned a = 0; a < 256; a++) {
    for (unsigned n = 0; n < 256; n++) {
      // Without a carry term the index stays in the carry-clear half.
      uint8_t sub = subtract_flags[a * 256 + n];
      cp_flags[a * 256 + n] = uint8_t((sub & ~(FLAG_5 | FLAG_3)) | (n & (FLAG_5 | FLAG_3)));
      unsigned h = (sub & FLAG_H) ? 1 : 0;
      // For A=0x10, n=0x01, H is 1 and k is 0x0E, so both F5 and F3 are set.
      uint8_t k = uint8_t(a - n - h);
      cpi_flags[a * 256 + n] = uint8_t((sub & (FLAG_S | FLAG_Z | FLAG_H | FLAG_N)) |
                                       ((k & 0x02) ? FLAG_5 : 0) | (k & FLAG_3));
    }
  }
  for (unsigned v = 0; v < 256; v++) {
    logic_flags[v] = sz53p(uint8_t(v));
    rol_table[v] = uint8_t(v << 1 | v >> 7);
    ror_table[v] = uint8_t(v >> 1 | v << 7);
    // Reads rol_table[v], so that entry must be stored first.
    rlca_flags[v] = uint8_t((v >> 7) | (rol_table[v] & (FLAG_5 | FLAG_3)));
    rrca_flags[v] = uint8_t((v & 1) | (ror_table[v] & (FLAG_5 | FLAG_3)));
  }
}
