// Shortcuts through the TR-DOS ROM's delay routines and sector transfer loops. Each is taken
// only when the mapped ROM holds the expected instruction bytes, and a transfer moves no more
// than the loop's counter B allows, so a program with its own loop there stays intact.
#include <algorithm>

#include "config/config.h"
#include "core/memory.h"
#include "core/z80.h"
#include "media/disk.h"
#include "media/wd1793.h"

namespace {
constexpr uint32_t DELAY = 0x3DFD;       // LD A,n; LD C,n: a delay routine
constexpr uint32_t DELAY_LOOP = 0x3E01;  // its DEC C
constexpr uint32_t PAUSE = 0x3EA0;       // LD B,n; LD A,n: another delay
constexpr uint32_t OUTI_LOOP = 0x3FD1;   // the OUTI of the sector write loop
constexpr uint32_t INI_LOOP = 0x3FEC;    // the INI of the sector read loop

uint8_t rom(uint32_t address) { return bank_read[address >> 14][address & 0x3FFF]; }

uint8_t reg_b() { return uint8_t(cpu.bc >> 8); }
void set_a(uint8_t v) { cpu.af = (cpu.af & 0xFF) | uint32_t(v) << 8; }
void set_b(uint8_t v) { cpu.bc = (cpu.bc & 0xFF) | uint32_t(v) << 8; }
void set_c(uint8_t v) { cpu.bc = (cpu.bc & 0xFF00) | v; }

void ret() {
  uint32_t sp = cpu.sp & 0xFFFF;
  cpu.pc = cpu.mem_if->read(sp) | uint32_t(cpu.mem_if->read((sp + 1) & 0xFFFF)) << 8;
  cpu.sp = (sp + 2) & 0xFFFF;
}

bool in_state(uint8_t state) { return wd.state == state || (wd.state == WD_WAIT && wd.next_state == state); }
bool drq_pending() { return wd.rqs & WD_DRQ; }

// Bytes the loop moves before B runs out (B = 0 counts 256).
unsigned loop_count() { return reg_b() ? reg_b() : 256; }

// HL and B as one OUTI or INI leaves them.
void next_hl_b() {
  cpu.hl = (cpu.hl + 1) & 0xFFFF;
  set_b(uint8_t(reg_b() - 1));
}

// All but the last byte of a sector being written go from memory to the track; the last
// goes through the real OUTI, after which the controller writes the CRC.
void write_loop() {
  if (!drq_pending() || wd.remaining <= 1 || !in_state(WD_WRITE_BYTES)) return;
  unsigned n = std::min<unsigned>(unsigned(wd.remaining) - 1, loop_count() - 1);
  if (!n) return;
  disk_write_count = 16;
  for (unsigned k = 0; k < n; k++, next_hl_b()) wd_transfer_write(cpu.mem_if->read(cpu.hl & 0xFFFF));
  cpu.pc = (cpu.pc + 2) & 0xFFFF;
}

// The bytes of a sector being read go from the track to memory, the one waiting in the data
// register first.
void read_loop() {
  if (!in_state(WD_READ_BYTES) || (wd.cmd & 0xE0) != 0x80) return;
  unsigned n = loop_count(), moved = 0;
  if (drq_pending()) {
    cpu.mem_if->write(cpu.hl & 0xFFFF, wd.data);
    wd.rqs &= uint8_t(~WD_DRQ);
    wd.status &= uint8_t(~WDS_DRQ);
    next_hl_b();
    moved++;
  }
  for (; moved < n && wd.remaining > 0; moved++, next_hl_b()) cpu.mem_if->write(cpu.hl & 0xFFFF, wd_transfer_read());
  if (!moved) return;
  disk_read_count = 16;
  cpu.pc = (cpu.pc + 2) & 0xFFFF;
}
}  // namespace

void wd_trap() {
  if (!conf.beta_traps) return;
  switch (cpu.pc & 0xFFFF) {
    case DELAY:
      if (rom(DELAY) == 0x3E && rom(DELAY + 2) == 0x0E) {
        ret();
        set_a(0);
        set_c(0);
      }
      break;
    case DELAY_LOOP:
      if (rom(DELAY_LOOP) == 0x0D) {
        set_a(1);
        set_c(1);
      }
      break;
    case PAUSE:
      if (rom(PAUSE) == 0x06 && rom(PAUSE + 2) == 0x3E) {
        ret();
        set_a(0);
        set_b(0);
      }
      break;
    case OUTI_LOOP:
      if (rom(OUTI_LOOP) == 0xED && rom(OUTI_LOOP + 1) == 0xA3) write_loop();
      break;
    case INI_LOOP:
      if (rom(INI_LOOP) == 0xED && rom(INI_LOOP + 1) == 0xA2) read_loop();
      break;
  }
}
