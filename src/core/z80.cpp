/*
 * Acknowledges a maskable interrupt: picks the handler address by interrupt mode, pushes pc and
 * jumps there with interrupts disabled.
 */
#include "core/z80.h"

void accept_interrupt(Z80& z) {
  uint8_t bus = z.bus_value();
  uint32_t handler = 0x0038;
  if (z.im == 2) {
    // I = 0xFE with bus 0xFF gives 0xFEFF: handler low byte there, high byte at 0xFF00.
    uint32_t vector = uint32_t(z.i) * 256 + bus;
    uint8_t high = z.mem_if->read(vector + 1);
    handler = uint32_t(high) << 8 | z.mem_if->read(vector);
  }
  // A halted processor returns past its HALT.
  if (z.mem_if->read(z.pc) == 0x76) z.pc++;
  z.t += z.im == 2 ? 19 : 13;
  z.sp = (z.sp - 1) & 0xFFFF;
  z.mem_if->write(z.sp, uint8_t(z.pc >> 8));
  z.sp = (z.sp - 1) & 0xFFFF;
  z.mem_if->write(z.sp, uint8_t(z.pc));
  z.pc = z.memptr = handler;
  z.iff1 = z.iff2 = 0;
  z.halted = 0;
  z.int_pending = 0;
  // An SCF or CCF opening the handler must not see flags as just computed.
  z.q = 0;
}
