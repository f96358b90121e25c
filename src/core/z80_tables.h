// Flag look-up tables of the Z80 instruction handlers.
#pragma once
#include <array>
#include <cstdint>

enum : uint8_t {
  FLAG_C = 0x01, FLAG_N = 0x02, FLAG_PV = 0x04, FLAG_3 = 0x08,
  FLAG_H = 0x10, FLAG_5 = 0x20, FLAG_Z = 0x40, FLAG_S = 0x80,
};

// Built by build_flag_tables() at start-up.
extern uint8_t addition_flags[2 * 65536];  // [c * 65536 + n * 256 + A]: F after A + n + c
extern uint8_t subtract_flags[2 * 65536];  // [c * 65536 + A * 256 + n]: F after A - n - c
extern uint8_t cp_flags[65536];            // [A * 256 + n]: CP, F5/F3 from n
extern uint8_t cpi_flags[65536];           // [A * 256 + n]: CPI/CPD without P/V and C
extern uint8_t logic_flags[256];           // SZ53 and parity of the result
extern uint8_t rlca_flags[256];            // C, F5, F3 of a left accumulator rotate
extern uint8_t rrca_flags[256];            // the same for a right rotate
extern uint8_t rol_table[256];             // the operand rotated left by one bit
extern uint8_t ror_table[256];             // the operand rotated right by one bit

void build_flag_tables();

namespace z80_detail {
constexpr uint8_t sz53(uint8_t v) {
  return uint8_t((v & (FLAG_S | FLAG_5 | FLAG_3)) | (v ? 0 : FLAG_Z));
}
constexpr uint8_t parity(uint8_t v) {
  v ^= v >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  return (v & 1) ? 0 : FLAG_PV;
}
constexpr uint8_t sz53p(uint8_t v) { return uint8_t(sz53(v) | parity(v)); }

template <class F>
constexpr std::array<uint8_t, 256> table256(F rule) {
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; v++) t[v] = rule(uint8_t(v));
  return t;
}

// The result of a shift or rotate and the bit shifted out give the CB-group flags.
constexpr uint8_t shift_flags(unsigned result, unsigned carry) {
  return uint8_t(sz53p(uint8_t(result)) | (carry & 1));
}

constexpr std::array<uint16_t, 2048> make_daa_table() {
  std::array<uint16_t, 2048> t{};
  for (unsigned idx = 0; idx < 2048; idx++) {
    unsigned a = idx & 0xFF, c = (idx >> 8) & 1, n = (idx >> 9) & 1, h = (idx >> 10) & 1;
    unsigned corr = 0, c_out = c;
    if (h || (a & 0x0F) > 9) corr |= 0x06;
    if (c || a > 0x99) { corr |= 0x60; c_out = 1; }
    uint8_t res = uint8_t(n ? a - corr : a + corr);
    unsigned h_out = n ? (h && (a & 0x0F) < 6) : ((a & 0x0F) > 9);
    uint8_t f = uint8_t(sz53p(res) | (h_out ? FLAG_H : 0) | (n ? FLAG_N : 0) | c_out);
    t[idx] = uint16_t(res << 8 | f);
  }
  return t;
}
}  // namespace z80_detail

// Fixed tables, computed by the compiler from their rules.
inline constexpr auto inc_flags = z80_detail::table256([](uint8_t v) {
  return uint8_t(z80_detail::sz53(uint8_t(v + 1)) | ((v & 0x0F) == 0x0F ? FLAG_H : 0) |
                 (v == 0x7F ? FLAG_PV : 0));
});
inline constexpr auto dec_flags = z80_detail::table256([](uint8_t v) {
  return uint8_t(z80_detail::sz53(uint8_t(v - 1)) | ((v & 0x0F) == 0 ? FLAG_H : 0) |
                 (v == 0x80 ? FLAG_PV : 0) | FLAG_N);
});
inline constexpr auto rlc_flags =
    z80_detail::table256([](uint8_t v) { return z80_detail::shift_flags(v << 1 | v >> 7, v >> 7); });
inline constexpr auto rrc_flags =
    z80_detail::table256([](uint8_t v) { return z80_detail::shift_flags(v >> 1 | v << 7, v); });
inline constexpr auto sra_flags =
    z80_detail::table256([](uint8_t v) { return z80_detail::shift_flags(v >> 1 | (v & 0x80), v); });
inline constexpr auto rl0_flags =
    z80_detail::table256([](uint8_t v) { return z80_detail::shift_flags(v << 1, v >> 7); });
inline constexpr auto rl1_flags =
    z80_detail::table256([](uint8_t v) { return z80_detail::shift_flags(v << 1 | 1, v >> 7); });
inline constexpr auto rr0_flags =
    z80_detail::table256([](uint8_t v) { return z80_detail::shift_flags(v >> 1, v); });
inline constexpr auto rr1_flags =
    z80_detail::table256([](uint8_t v) { return z80_detail::shift_flags(v >> 1 | 0x80, v); });
// [(H << 10) | (N << 9) | (C << 8) | A]: A after DAA in the high byte, F in the low byte.
inline constexpr auto daa_table = z80_detail::make_daa_table();
