#include "video/atm_lines.h"

#include "core/machine.h"
#include "core/z80.h"

AtmLine atm_lines[256];

namespace {

void fill_atm_lines(unsigned from, unsigned mode) {
  for (unsigned i = from; i < 256; i++) {
    uint32_t offset = mode == 6 || mode == 4 ? (i / 8) * (mode == 6 ? 64 : 80)
                                            : (i >= ATM_FIRST_LINE ? 40 * (i - ATM_FIRST_LINE) : 0);
    atm_lines[i] = {offset, uint8_t(mode)};
  }
}

}  // namespace

unsigned atm_mode() {
  if (current_model().video_modes == MODES_ATM450) return (machine.atm450_fe >> 5) & 3;
  return machine.pFF77 & 7;
}

bool atm_shows_zx_screen() { return atm_mode() == 3; }

void atm_prepare_lines() { fill_atm_lines(0, atm_mode()); }

void atm_video_mode_changed() {
  // A write late in a line (past its first 32 t-states) takes effect from the next line.
  unsigned line = cpu.t / 224 + (cpu.t % 224 >= 32 ? 1 : 0);
  if (line < 256) fill_atm_lines(line, atm_mode());
}

