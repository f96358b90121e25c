/*
 * Loads a .COM image into flat RAM and runs it, with the console output calls served on the host.
 * cpm_load comes first and plants a RET at 0x0005; once bdos_call has sent the text, the Z80
 * executes that RET itself. Between chains cpm_run checks pc for the exit and the BDOS entry.
 */
#include "core/cpm_z80.h"

#include <cstring>

#include "core/z80_ops.h"

namespace {
constexpr uint32_t BDOS = 0x0005;
constexpr uint32_t TPA = 0x0100;
constexpr uint32_t STACK_TOP = 0xF000;
constexpr uint32_t PERIOD = TCpmZ80::CHAIN_END;  // t is folded into t_total at this count
}  // namespace

TCpmZ80::TCpmZ80() : ram{} { tpi = PERIOD; }

void TCpmZ80::check_frame_end() {
  if (t >= tpi) {
    t_total += tpi;
    t -= tpi;
    // Moved back with t, to stay on the same time scale.
    eipos -= tpi;
    int_pending = 1;
  }
}

int cpm_load(TCpmZ80& z, const uint8_t* image, size_t size) {
  // Keeps 256 bytes for the stack: at most 0xEE00 bytes fit.
  if (size > STACK_TOP - 0x100 - TPA) return 0;
  static_cast<TZ80State&>(z) = TZ80State{};
  z.t_total = 0;
  memset(z.ram, 0, sizeof z.ram);
  memcpy(z.ram + TPA, image, size);
  z.ram[BDOS] = 0xC9;  // RET, after the call has been served
  z.ram[6] = uint8_t(STACK_TOP);
  z.ram[7] = uint8_t(STACK_TOP >> 8);
  z.sp = STACK_TOP - 2;  // a RET from the program returns to 0x0000
  z.pc = TPA;
  z.eipos = 0xFFFFFFFFu;
  return 1;
}

static void bdos_call(TCpmZ80& z, CpmOutput output, void* context) {
  uint8_t function = uint8_t(z.bc);
  if (function == 2) {
    char c = char(z.de);
    output(&c, 1, context);
  } else if (function == 9) {
    // Without a '$' the text ends at the top of memory.
    uint32_t start = z.de & 0xFFFF, end = start;
    while (end < 0x10000 && z.ram[end] != '$') end++;
    output(reinterpret_cast<const char*>(z.ram + start), end - start, context);
  }
}

uint64_t cpm_run(TCpmZ80& z, CpmOutput output, void* context) {
  for (;;) {
    while (z.t < PERIOD) {
      uint32_t pc = z.pc & 0xFFFF;
      if (pc <= BDOS) {
        if (pc == 0) return z.t_total + z.t;
        if (pc == BDOS) bdos_call(z, output, context);
      }
      z80_run_chain(z);
    }
    z.check_frame_end();
  }
}
