// The starting point of the tests that use the machine: the global records as a fresh
// process has them, whatever earlier tests in the same process changed.
#pragma once
#include <cstdint>
#include <cstring>

#include "app/emul.h"
#include "config/config.h"
#include "config/status.h"
#include "core/devices.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/z80.h"

// A machine of the given model and RAM size with a `rom_kb` ROM set: the default
// configuration otherwise, no latches, no port devices or step hooks, the processor as it
// starts (outside the interrupt window), no access marks, keys released, RAM and ROM
// cleared, no NMI due and no status line.
inline void setup_machine(MemoryModel model = PENTAGON, uint32_t ram_kb = 128, uint32_t rom_kb = 64) {
  conf = EmulatorConfig{};
  conf.memory_model = model;
  conf.ram_size = ram_kb;
  machine = MachineState{};
  frame_tstates = conf.frame_tstates;
  nmi_delay = 0;
  cpu = TMainZ80();  // its constructor plugs a port device: the devices are cleared below
  cpu.eipos = 0xFFFFFFFFu;
  cpu.tpi = frame_tstates;
  break_request = 0;
  std::memset(main_access_marks, 0, sizeof main_access_marks);
  devices = PortDevices{};
  main_z80_hooks = MainZ80Hooks{};
  debug_check_hook = nullptr;
  port_state = PortState{};
  std::memset(zx_keys, 0xFF, sizeof zx_keys);
  std::memset(zx_keys2, 0xFF, sizeof zx_keys2);
  std::memset(memory_array, 0, size_t(GS_ROM_PAGE_INDEX) * PAGE_SIZE);
  status_text[0] = 0;
  status_timer = 0;
  validate_ram_size();
  set_rom_size(rom_kb);
  service_rom_loaded = 1;
}

