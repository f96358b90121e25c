/*
 * Holds the per-model table of RAM sizes and ROM pages, and finds a model by its key in it.
 */
#include "config/models.h"

#include "config/ini.h"

// The table is indexed by MemoryModel, so the rows must stay in the order of that enum. PENTAGON's
// {1, 3, 0, 2} puts sos in page 1, dos in 3, 128 in 0 and sys in 2.
const ModelRomRow model_rom_rows[N_MEMORY_MODELS] = {
    {"PENTAGON", "PENTAGON", 128, 128 | 256 | 512 | 1024, {1, 3, 0, 2}},
    {"SCORPION", "ZS SCORPION", 256, 256 | 1024, {1, 3, 0, 2}},
    {"PROFSCORP", "ZS SCORPION + PROF ROM", 256, 256 | 1024, {1, 3, 0, 2}},
    {"PROFI", "PROFI", 1024, 1024, {3, 1, 2, 0}},
    {"ATM450", "ATM-TURBO v4.50", 512, 512 | 1024, {3, 1, 2, 0}},
    {"ATM710", "ATM-TURBO 2+ v7.10", 1024, 128 | 256 | 512 | 1024, {0, 1, 2, 3}},
    {"ATM3", "ATM-TURBO 3", 4096, 4096, {0, 1, 2, 3}},
    {"KAY", "Nemo's KAY", 256, 256 | 1024, {1, 3, 0, 2}},
    {"PLUS3", "ZX-Spectrum +3", 128, 128, {3, 2, 0, 1}},
    {"QUORUM", "QUORUM", 1024, 128 | 1024, {3, 1, 2, 0}},
};

MemoryModel memory_model_from_key(const char* value) {
  const char* keys[N_MEMORY_MODELS];
  for (unsigned i = 0; i < N_MEMORY_MODELS; i++) keys[i] = model_rom_rows[i].key;
  int found = keyword_last(value, keys, N_MEMORY_MODELS);
  return found < 0 ? PENTAGON : (MemoryModel)found;
}
