// Shared set-up of the paging and port-map tests: a machine of a given model with
// a 64 KB ROM set, all latches clear and no devices plugged in.
#pragma once
#include <cstdint>
#include <cstring>

#include "config/config.h"
#include "core/devices.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/z80.h"

// MemoryArray page indices of the regions, for expectations.
constexpr uint32_t RAM(uint32_t n) { return n; }
constexpr uint32_t CACHE(uint32_t n) { return CACHE_PAGE_INDEX + n; }
constexpr uint32_t ROM(uint32_t n) { return ROM_PAGE_INDEX + n; }

inline void setup_machine(MemoryModel model, uint32_t ram_kb, uint32_t rom_kb = 64) {
  conf = EmulatorConfig{};
  conf.memory_model = model;
  conf.ram_size = ram_kb;
  machine = MachineState{};
  devices = PortDevices{};
  // Keys, RAM and ROM as earlier tests may have left them: released and cleared.
  std::memset(zx_keys, 0xFF, sizeof zx_keys);
  std::memset(zx_keys2, 0xFF, sizeof zx_keys2);
  std::memset(memory_array, 0, size_t(GS_ROM_PAGE_INDEX) * PAGE_SIZE);
  port_state = PortState{};
  cpu.t = 0;
  cpu.pc = 0;
  cpu.nmi_in_progress = 0;
  cpu.int_gate = 1;
  cpu.tpi = 71680;
  validate_ram_size();
  set_rom_size(rom_kb);
}

inline uint32_t window_page(int window) { return page_index(bank_read[window]); }
