// General Sound on guest bytes: pairs of (operation, value). Operations 0-3 drive the
// high-level card's host ports (command, data, the two reads); others write (or read) the
// low-level card's port `operation` with `value` as its program would.
#include "config/config.h"
#include "core/z80_tables.h"
#include "machine_setup.h"
#include "sound/gs.h"
#include "sound/gs_hle.h"
#include "sound/sound.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_machine_init();
  build_flag_tables();
  plug_sound_devices();
  conf.gs_type = GS_BASS;
  apply_sound_settings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gs_hle_reset();
  gs_reset();
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint8_t op = data[i], value = data[i + 1];
    switch (op) {
      case 0: gs_hle_out(0xBB, value); break;
      case 1: gs_hle_out(0xB3, value); break;
      case 2: gs_hle_in(0xB3); break;
      case 3: gs_hle_in(0xBB); break;
      default:
        if (op & 0x80) gs_cpu.port_in(op & 0x3F);
        else gs_cpu.port_out(op & 0x3F, value);
        gs_cpu.mem_if->write(uint32_t(value) << 8 | op, value);
        break;
    }
  }
  gs_hle_list();
  return 0;
}
