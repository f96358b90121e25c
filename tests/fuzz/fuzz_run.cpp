// A fuzzed snapshot or tape (the first byte picks the loader) run on the machine for a few
// frames with the painter and the sound frame, the tape playing with the loader trap on:
// the default ROM when it is installed, else a blank one.
#include <vector>

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/z80.h"
#include "core/z80_tables.h"
#include "host/host.h"
#include "machine_setup.h"
#include "media/snapshot.h"
#include "media/tape.h"
#include "sound/sound.h"
#include "video/extmodes.h"
#include "video/filters.h"
#include "video/painter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host_use_headless();
  fuzz_machine_init();
  build_flag_tables();
  FILE* f = fopen("/usr/share/spectrum-roms/opense.rom", "rb");
  if (f) {
    std::vector<uint8_t> rom(PAGE_SIZE);
    if (fread(rom.data(), 1, rom.size(), f) == rom.size())
      for (unsigned page = 0; page < 4; page++) place_rom_page(page, rom.data());
    fclose(f);
  }
  conf.tape_traps = 1;
  conf.tape_auto_start = 1;
  conf.full_scr = 0;
  init_video_tables();
  plug_video_devices();
  apply_video_settings();
  apply_sound_settings();
  tape_attach_devices();
  tape_status = nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  reset(RT_BASIC48);
  tape_clear();
  const uint8_t* file = data + 1;
  size_t n = size - 1;
  // Snapshots of a fixed size take the input repeated to that size.
  std::vector<uint8_t> sized;
  auto stretched = [&](size_t length) {
    sized.resize(length);
    for (size_t i = 0; i < length; i++) sized[i] = n ? file[i % n] : 0;
    return sized.data();
  };
  int loaded = 0;
  switch (data[0] % 7) {
    case 0: loaded = load_z80(file, n); break;
    case 1: loaded = load_sp(file, n); break;
    case 2: loaded = load_sna48(stretched(SNA48_SIZE), SNA48_SIZE); break;
    case 3: loaded = load_sna128(stretched(SNA128_SIZE), SNA128_SIZE); break;
    case 4: load_tap(file, n); break;
    case 5: load_tzx(file, n); break;
    case 6: load_csw(file, n); break;
  }
  if (loaded) set_banks();
  if (tape_image_loaded) tape_start(tape_now());
  for (int frame = 0; frame < 3; frame++) {
    sound_frame_start();
    video_frame_start();
    cpu.mem_if = main_memory_interface();
    run_frame();
    sound_frame_end();
    video_frame_end();
    wrap_frame();
  }
  return 0;
}
