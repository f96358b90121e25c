// Per-model ROM set-up data: RAM sizes and where the four standard ROMs sit in the ROM area.
// (The paging code keeps its own per-model rows; these are the ones the ROM set-up reads.)
#pragma once
#include <cstdint>

#include "core/machine.h"

// Index of each standard ROM in a model's page layout.
enum StandardRom : uint8_t { ROM_SOS = 0, ROM_DOS = 1, ROM_128 = 2, ROM_SYS = 3 };

struct ModelRomRow {
  const char* key;        // the "HIMEM" value
  const char* full_name;  // shown in messages and the settings page
  uint32_t default_ram;   // KiB
  uint32_t allowed_ram;   // bit set of the allowed sizes in KiB (128 | 256 | ...)
  uint8_t rom_page[4];    // 16 KiB page index of sos, dos, 128 and sys in the ROM area
};

extern const ModelRomRow model_rom_rows[N_MEMORY_MODELS];

// "HIMEM" decoding: the last model whose key begins the value; PENTAGON when none does.
MemoryModel memory_model_from_key(const char* value);
