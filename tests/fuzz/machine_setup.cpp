/*
 * Builds the machine the loaders write into, and plays a loaded tape by jumping from edge to edge
 * without running the processor.
 */
#include "machine_setup.h"

#include <vector>

#include "app/emul.h"
#include "config/config.h"
#include "core/memory.h"
#include "core/z80.h"
#include "media/tape.h"

void fuzz_machine_init() {
  conf.memory_model = PENTAGON;
  conf.ram_size = 128;
  validate_ram_size();
  std::vector<uint8_t> rom(PAGE_SIZE, 0xC9);
  for (unsigned page = 0; page < 4; page++) place_rom_page(page, rom.data());
  set_rom_size(64);
  reset(RT_BASIC48);
  cpu.mem_if = &main_fast_mem;
}

void fuzz_play_tape() {
  uint64_t now = 0;
  long edges = 0;
  for (int starts = 0; starts < 8 && tape_image_loaded && edges < 200000; starts++) {
    tape_start(now);
    // Time moves one tick past each edge, and all eight starts share the one edge budget.
    for (; tape.playing && edges < 200000; edges++) now = tape.edge_time + 1, tape_level_at(now);
    tape_stop();
  }
}
